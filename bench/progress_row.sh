#!/bin/sh
# Runs the progress row benchmark three times and reports the median CPU seconds.
# Usage: bench/progress_row.sh [build directory]
set -e
build=${1:-build}
runs=$(for run in 1 2 3; do "$build/progress_row_bench"; done)
echo "$runs"
echo "$runs" | awk '{ print $4 }' | sort -n | sed -n 2p |
  awk '{ printf "progress_row: median %s CPU seconds for 1,000,000 updates (goal: under 1)\n", $1 }'

#!/usr/bin/env bash
# Runs every benchmark against one build: the progress row through a real terminal, the
# whole update beside a sort/join pipeline, and the two reports beside awk.
#   bench/run_all.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" -j "$(nproc)" >/dev/null
"$here/progress_row.sh" "$build"
"$here/update_bench.sh" "$build"
"$here/reports_bench.sh" "$build"

#!/usr/bin/env bash
# Runs every benchmark against one build: the progress row through a real terminal, the
# whole update beside a find/sort/join pipeline, the update's goals and its step-by-step
# table, the two reports beside awk, and the web page beside the list. The update
# benchmarks share one WORK directory, so each library is made once. The 4,000,000-line
# rows take long and are apart: bench/update_goals_huge.sh.
#   bench/run_all.sh [BUILD_DIR]
#   BEFORE=/tmp/qex-before/build bench/run_all.sh build   (an earlier build beside it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" -j "$(nproc)" >/dev/null
WORK=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/qexbench.XXXXXX")}
export WORK
"$here/progress_row.sh" "$build"
"$here/update_bench.sh" "$build"
"$here/update_goals.sh" "$build"
"$here/steps_table.sh" "$build"
"$here/reports_bench.sh" "$build"
"$here/page_bench.sh" "$build"

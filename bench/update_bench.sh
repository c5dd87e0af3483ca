#!/usr/bin/env bash
# Times whole updates of generated libraries in a real pseudo-terminal, for index types 1
# and 2 (memory type 1, and 2 for the sorted listings) with the extra-file search, against a
# plain find/sort/join pipeline that does the same matching on the same data. Prints medians
# of RUNS runs and the ratio to the pipeline; then checks, on the smallest library, that the
# merge and the search write the same bytes and leave the same screen as a literal version
# that opens and scans a bucket for every lookup.
#
#   bench/update_bench.sh [BUILD_DIR] [N ...]      (default: build, 10000 100000)
#   RUNS=5 WORK=/some/dir bench/update_bench.sh build 10000
#
# The goals (real library, folders, lines, memory, same files as an earlier build) are
# bench/update_goals.sh; the step-by-step table is bench/steps_table.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/update_common.sh"
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000)
runs=${RUNS:-3}
work=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/qexbench.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
generator=$build/update_bench
require_programs "$build" qexupdate doscmd update_bench lookup_bench

# The median of the sum of seconds columns FROM to TO over the runs. Listing: capture,
# filter, sort and index build (1-4); search: name list, its index and the walk (6-8).
columns() {
  awk -v from="$1" -v to="$2" '$1 == "seconds" { s = 0; for (i = from + 1; i <= to + 1; ++i) s += $i; print s }' \
    "$work/seconds.txt" | median
}

printf '%-8s %-6s %9s %9s %9s %9s %9s %7s\n' N types listing merge search total pipeline ratio
for n in "${sizes[@]}"; do
  library=$(library_for "$work" "lines:$n")
  pipeline=$(pipeline_seconds "$library" "$runs")
  for types in "1 1" "2 1" "2 2"; do
    read -r index memory <<< "$types"
    : > "$work/seconds.txt"
    for ((run = 1; run <= runs; ++run)); do
      run_update "$build" "$library" "$index" "$memory" "$library.out" >> "$work/seconds.txt"
    done
    total=$(field seconds 10 < "$work/seconds.txt" | median)
    printf '%-8s %-6s %9.3f %9.3f %9.3f %9.3f %9.3f %7s\n' "$n" "$index/$memory" \
      "$(columns 1 4)" "$(columns 5 5)" "$(columns 6 8)" "$total" "$pipeline" "$(ratio "$total" "$pipeline")"
  done
  rm -rf "$library.out"
done
echo "(seconds, medians of $runs runs; types = index type/memory type; listing = listing,"
echo " filter, sort and index build; search = name list, its index and the walk; total = from"
echo " the listing to the end of the search; work in $work)"

smallest=$(printf '%s\n' "${sizes[@]}" | sort -n | head -1)
for types in "1 1" "2 1" "2 2"; do
  read -r index memory <<< "$types"
  echo "N=$smallest types $index/$memory: $("$build/lookup_bench" "$(library_for "$work" "lines:$smallest")" "$index" "$memory" "$build/doscmd")"
done

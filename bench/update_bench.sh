#!/usr/bin/env bash
# Times whole updates of generated libraries in a real pseudo-terminal, for index types 1
# and 2 (memory type 1, and 2 for the sorted listings) with the extra-file search, against a
# plain sort/join pipeline that does the same matching on the same data. Prints medians of
# RUNS runs and the ratio to the pipeline; then checks, on the smallest library, that the
# merge and the search write the same bytes and leave the same screen as a literal version
# that opens and scans a bucket for every lookup.
#
#   bench/update_bench.sh [BUILD_DIR] [N ...]      (default: build, 10000 100000)
#   RUNS=5 WORK=/some/dir bench/update_bench.sh build 10000
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000)
runs=${RUNS:-3}
work=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/qexbench.XXXXXX")}
mkdir -p "$work"
real_library="$here/../../shared/data/real-library.tsv"
[ -f "$real_library" ] || real_library=""

for program in qexupdate doscmd update_bench lookup_bench; do
  [ -x "$build/$program" ] || { echo "build $program first (cmake --build $build)" >&2; exit 1; }
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The same matching with standard tools: every catalogue entry looked up among the files
# on disk (first directory wins), the catalogue rewritten with the sizes found or marked,
# and the files the catalogue lacks listed.
shell_pipeline() {
  local library=$1 out=$2
  mkdir -p "$out"
  (
    cd "$library"
    export LC_ALL=C
    tr -d '\r' < DIRLIST | while read -r directory; do
      find "$directory" -maxdepth 1 -type f -printf '%f\t%s\n'
    done | awk -F'\t' '{ name = toupper($1); if (!(name in seen)) { seen[name] = 1; print name "\t" $2 } }' |
      sort -t$'\t' -k1,1 > "$out/disk.tsv"
    tr -d '\r' < MASTER.DIR |
      awk '{ if (substr($0, length($0)) == ".") next; name = substr($0, 1, 13); sub(/ +$/, "", name); print name "\t" NR }' |
      sort -t$'\t' -k1,1 > "$out/master.tsv"
    join -t$'\t' -a1 -e '' -o 1.2,2.2 "$out/master.tsv" "$out/disk.tsv" > "$out/sizes.tsv"
    tr -d '\r' < MASTER.DIR | awk -F'\t' -v sizes="$out/sizes.tsv" '
      BEGIN { while ((getline line < sizes) > 0) { split(line, f, "\t"); size[f[1]] = f[2]; known[f[1]] = 1 } }
      {
        if (!(NR in known)) { print $0 "\r"; next }
        key = sprintf("%-13s", substr($0, 1, 13))
        if (size[NR] == "") print substr(key sprintf("%8s", substr($0, 14, 8)) "  07-04-90  /***** was not found", 1, 79) "\r"
        else print key sprintf("%8s", size[NR]) substr($0, 22) "\r"
      }' > "$out/MASTER.NEW"
    join -t$'\t' -v2 "$out/master.tsv" "$out/disk.tsv" |
      awk -F'\t' '{ printf "%-13s%7s   %s  %-43sUPL\r\n", $1, $2, "01-01-91", "<description unavailable>" }' >> "$out/MASTER.NEW"
  )
}

printf '%-8s %-6s %9s %9s %9s %9s %9s %7s\n' N types listing merge search total pipeline ratio
for n in "${sizes[@]}"; do
  library="$work/library-$n"
  [ -d "$library" ] || "$build/update_bench" make "$library" "$n" $real_library > /dev/null
  pipeline_times=()
  for ((run = 1; run <= runs; ++run)); do
    rm -rf "$work/pipeline"
    start=$(date +%s.%N)
    shell_pipeline "$library" "$work/pipeline"
    pipeline_times+=("$(echo "$(date +%s.%N) - $start" | bc)")
  done
  pipeline=$(printf '%s\n' "${pipeline_times[@]}" | median)
  for types in "1 1" "2 1" "2 2"; do
    read -r index memory <<< "$types"
    listing=(); merge=(); search=(); total=()
    for ((run = 1; run <= runs; ++run)); do
      rm -rf "$work/run" && cp -r "$library" "$work/run"
      read -r l m s t < <("$build/update_bench" run "$work/run" "$build/qexupdate" "$index" "$memory" y)
      listing+=("$l"); merge+=("$m"); search+=("$s"); total+=("$t")
    done
    t_median=$(printf '%s\n' "${total[@]}" | median)
    printf '%-8s %-6s %9.3f %9.3f %9.3f %9.3f %9.3f %7.1f\n' "$n" "$index/$memory" \
      "$(printf '%s\n' "${listing[@]}" | median)" "$(printf '%s\n' "${merge[@]}" | median)" \
      "$(printf '%s\n' "${search[@]}" | median)" "$t_median" "$pipeline" \
      "$(echo "$t_median / $pipeline" | bc -l)"
  done
done
echo "(seconds, medians of $runs runs; types = index type/memory type; listing = listing,"
echo " filter and index build; search = name list, its index and the walk; work in $work)"

smallest=$(printf '%s\n' "${sizes[@]}" | sort -n | head -1)
for types in "1 1" "2 1" "2 2"; do
  echo "N=$smallest types ${types/ //}: $("$build/lookup_bench" "$work/library-$smallest" $types "$build/doscmd")"
done

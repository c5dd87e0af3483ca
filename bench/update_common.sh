#!/usr/bin/env bash
# Shared by the update benchmarks (update_bench.sh, update_goals.sh, steps_table.sh): making
# and caching the benchmark libraries, one timed update, and the find/sort/join pipeline
# that does the update's matching with standard tools. Sourced, never run.
#
#   . bench/update_common.sh

bench_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The real library's listing: REAL_LIBRARY, or the shared data beside the repository (a
# worktree lies one folder deeper than the main checkout).
real_library=""
for candidate in ${REAL_LIBRARY:+"$REAL_LIBRARY"} "$bench_here/../../shared/data/real-library.tsv" \
  "$bench_here/../../../shared/data/real-library.tsv"; do
  [ -f "$candidate" ] && { real_library=$candidate; break; }
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ratio A B: A / B to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# require_programs BUILD PROGRAM...: every program built in BUILD.
require_programs() {
  local build=$1 program
  shift
  for program in "$@"; do
    [ -x "$build/$program" ] || { echo "build $program first (cmake --build $build)" >&2; exit 1; }
  done
}

# library_for WORK SHAPE: the directory of a benchmark library, made on first use with the
# generator in $generator. SHAPE is "lines:N" (N catalogue entries in 20 shared folders),
# "prefix:N" (the same, every name beginning with S: one bucket at index 1),
# "disks:D" (the first D disks of the real library, one folder per disk; D "all" for every
# disk) or "disks:D:K" (K folders per disk).
library_for() {
  local work=$1 shape=$2 dir
  dir="$work/library-${shape//:/-}"
  if [ ! -f "$dir.made.txt" ]; then
    rm -rf "$dir"
    local -a args
    case $shape in
      lines:*) args=("${shape#lines:}" ${real_library:+"$real_library"}) ;;
      prefix:*) args=("${shape#prefix:}" ${real_library:+"$real_library"} --first-letter S) ;;
      disks:*)
        local disks folders=1 rest=${shape#disks:}
        disks=${rest%%:*}
        [ "$rest" != "$disks" ] && folders=${rest#*:}
        args=(all ${real_library:+"$real_library"} --folders-per-disk "$folders")
        [ "$disks" != all ] && args+=(--disks "$disks")
        ;;
      *) echo "unknown library shape $shape" >&2; exit 2 ;;
    esac
    # The description is written last: it marks a library made to the end.
    local start
    start=$(date +%s.%N)
    "${generator:?the caller names the update_bench program}" make "$dir" "${args[@]}" > "$dir.making.txt"
    echo "made in $(echo "$(date +%s.%N) - $start" | bc) s" >> "$dir.making.txt"
    mv "$dir.making.txt" "$dir.made.txt"
  fi
  echo "$dir"
}

# describe_library DIR: what the generator said it made; making_seconds DIR: how long that took.
describe_library() { head -1 "$1.made.txt"; }
making_seconds() { awk '$1 == "made" { print $3 }' "$1.made.txt"; }

catalogue_lines() { wc -l < "$1/MASTER.DIR"; }
folder_count() { wc -l < "$1/DIRLIST"; }

# reset_library DIR: back to what the generator made (a run writes only at the top, and
# never changes the disk folders), so that runs need no copy of a million files.
reset_library() {
  find "$1" -mindepth 1 -maxdepth 1 ! -name DIRLIST ! -name MASTER.DIR ! -name disks -exec rm -rf {} +
}

# run_update BUILD DIR INDEX MEMORY OUT [OPTION...]: one whole update with the extra-file
# search in DIR; prints update_bench's lines ("seconds ...", and with options "syscalls ...",
# "maxrss-kb ..."), and keeps the new master directory and the not-found list in OUT.
run_update() {
  local build=$1 dir=$2 index=$3 memory=$4 out=$5 file
  shift 5
  reset_library "$dir"
  "$generator" run "$dir" "$build/qexupdate" "$index" "$memory" y "$@"
  rm -rf "$out" && mkdir -p "$out"
  for file in MASTER.NEW fnfound.lst; do
    if [ -f "$dir/$file" ]; then mv "$dir/$file" "$out/$file"; else : > "$out/$file.absent"; fi
  done
}

# run_unattended BUILD DIR INDEX MEMORY OUT: one whole `qexupdate update --extra` in DIR,
# timed from its start to its exit; prints "seconds S" and keeps the new master directory
# and the not-found list in OUT as run_update does.
run_unattended() {
  local build=$1 dir=$2 index=$3 memory=$4 out=$5 file start end status=0
  reset_library "$dir"
  start=$(date +%s.%N)
  (cd "$dir" && exec "$build/qexupdate" update --index "$index" --memory "$memory" --extra \
    > "$dir.summary.txt" 2>&1) || status=$?
  end=$(date +%s.%N)
  rm -rf "$out" && mkdir -p "$out"
  for file in MASTER.NEW fnfound.lst; do
    if [ -f "$dir/$file" ]; then mv "$dir/$file" "$out/$file"; else : > "$out/$file.absent"; fi
  done
  mv "$dir.summary.txt" "$out/summary.txt"
  if [ "$status" -ne 0 ]; then
    echo "qexupdate update ended with status $status in $dir" >&2
    return 1
  fi
  echo "seconds $(echo "$end - $start" | bc)"
}

# field LINE-NAME COLUMN: a column of one of run_update's lines read from stdin (column 1 is
# the first number). Seconds columns: 1 capture, 2 filter, 3 sort, 4 build, 5 merge,
# 6 names, 7 build2, 8 search, 9 cleanup, 10 total (capture to the end of the search),
# 11 whole (the start of qexupdate to its exit).
field() { awk -v name="$1" -v column="$2" '$1 == name { print $(column + 1) }'; }

# The same matching with standard tools: every catalogue entry looked up among the files
# on disk (first directory wins), the catalogue rewritten with the sizes found or marked,
# and the files the catalogue lacks listed. One find lists all the directories, in list
# order (xargs starts another only when the command line would be too long): a find per
# directory would measure process starts, not the disk, which is what the update is
# compared with. Everything streams: a stable unique sort keeps the first directory's file
# of a name, the sizes found are sorted back into catalogue order and read beside the
# catalogue, so no program holds a table of the whole library.
shell_pipeline() {
  local library=$1 out=$2
  mkdir -p "$out"
  (
    cd "$library" || exit 1
    export LC_ALL=C
    tr -d '\r' < DIRLIST |
      xargs -d '\n' sh -c 'exec find "$@" -maxdepth 1 -type f -printf "%f\t%s\n"' find |
      tr a-z A-Z | sort -s -u -t$'\t' -k1,1 > "$out/disk.tsv"
    tr -d '\r' < MASTER.DIR |
      awk '{ if (substr($0, length($0)) == ".") next; name = substr($0, 1, 13); sub(/ +$/, "", name); print name "\t" NR }' |
      sort -t$'\t' -k1,1 > "$out/master.tsv"
    join -t$'\t' -a1 -e '' -o 1.2,2.2 "$out/master.tsv" "$out/disk.tsv" |
      sort -t$'\t' -k1,1n > "$out/sizes.tsv"
    tr -d '\r' < MASTER.DIR | awk -F'\t' -v sizes="$out/sizes.tsv" '
      function next_size() {
        more = (getline line < sizes) > 0
        if (more) { split(line, f, "\t"); at = f[1] + 0; size = f[2] }
      }
      BEGIN { next_size() }
      {
        if (!more || NR != at) { print $0 "\r"; next }
        key = sprintf("%-13s", substr($0, 1, 13))
        if (size == "") print substr(key sprintf("%8s", substr($0, 14, 8)) "  07-04-90  /***** was not found", 1, 79) "\r"
        else print key sprintf("%8s", size) substr($0, 22) "\r"
        next_size()
      }' > "$out/MASTER.NEW"
    join -t$'\t' -v2 "$out/master.tsv" "$out/disk.tsv" |
      awk -F'\t' '{ printf "%-13s%7s   %s  %-43sUPL\r\n", $1, $2, "01-01-91", "<description unavailable>" }' >> "$out/MASTER.NEW"
  )
}

# pipeline_once DIR: one run of the pipeline on a library, its seconds start to end.
pipeline_once() {
  local library=$1 start out
  out=$(mktemp -d "${TMPDIR:-/tmp}/qexpipe.XXXXXX")
  start=$(date +%s.%N)
  shell_pipeline "$library" "$out/p"
  echo "$(date +%s.%N) - $start" | bc
  rm -rf "$out"
}

# pipeline_seconds DIR RUNS: the median time of the pipeline on a library.
pipeline_seconds() {
  local library=$1 runs=$2 run
  for ((run = 1; run <= runs; ++run)); do pipeline_once "$library"; done | median
}

# spread: the smallest and the largest of the figures on stdin, "min-max" to two places.
spread() { sort -g | awk 'NR == 1 { low = $1 } { high = $1 } END { printf "%.2f-%.2f", low, high }'; }

# same_outputs DIR_A DIR_B: whether two runs wrote the same new master directory and
# not-found list, byte for byte; prints what differs.
same_outputs() {
  local a=$1 b=$2 file same=0
  for file in MASTER.NEW fnfound.lst MASTER.NEW.absent fnfound.lst.absent; do
    if [ -e "$a/$file" ] || [ -e "$b/$file" ]; then
      cmp -s "$a/$file" "$b/$file" || { echo "  $file differs: $(cmp "$a/$file" "$b/$file" 2>&1 | head -1)"; same=1; }
    fi
  done
  return $same
}

#!/usr/bin/env bash
# The update's speed and memory goals, each a ratio of figures measured side by side in this
# one run. Every figure of the update is a whole run of `qexupdate update --extra`, from its
# start to its exit (the cleanup included); the find/sort/join pipeline that does the same
# matching runs in the same rounds, so that a slow spell of the shared machine falls on
# both. Peak memory is measured on the keeper's way, an update in an 80x25 pseudo-terminal
# (update_bench run --memory), which sees every command. Medians are shown with
# the spread (smallest to largest) of the ratios of single rounds. Beside index 2 against
# index 1 stands the file system's own part of the bucket files index 2 makes more
# (update_bench files): how close to index 1 index 2 can come while every bucket is a file.
#
#   bench/update_goals.sh [BUILD_DIR]
#   BEFORE=/tmp/qex-before/build RUNS=5 WORK=/some/dir bench/update_goals.sh build
#   LINES_HUGE=4000000 bench/update_goals.sh build    (the 4 million line rows as well)
#
# BEFORE      a build of an earlier version: its figures are shown beside, and its files
#             compared (it needs qexupdate and doscmd; this build's update_bench drives both)
# RUNS        rounds per figure (default 5; 3 for the huge library)
# LINES       the large generated library (default 1000000 catalogue entries)
# LINES_HUGE  the huge one (default none: its rows are left out), at all four settings; its
#             peak memory is shown for qexupdate and the largest doscmd at every setting
# PREFIX_LINES the one-prefix library (every name begins with the same letter: one bucket at
#             index 1), beside one of PREFIX_BASE entries (default 1660000) for the time per
#             line (default none: its rows are left out)
# HUGE_LIMIT  seconds a huge update may take before it is stopped (default 1200)
# WORK        where the libraries are made and kept for the next run (default a new
#             temporary directory); a library of a shape already there is used again
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/update_common.sh"
build=$(cd "${1:-$here/../build}" && pwd)
before=${BEFORE:+$(cd "$BEFORE" && pwd)}
runs=${RUNS:-5}
large=${LINES:-1000000}
huge=${LINES_HUGE:-}
prefix_lines=${PREFIX_LINES:-}
prefix_base=${PREFIX_BASE:-1660000}
huge_limit=${HUGE_LIMIT:-1200}
work=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/qexgoals.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
generator=$build/update_bench

require_programs "$build" qexupdate doscmd update_bench
labels=(AFTER)
builds=("$build")
if [ -n "$before" ]; then
  require_programs "$before" qexupdate doscmd
  labels+=(BEFORE)
  builds+=("$before")
fi
[ -n "$real_library" ] || echo "(no real library at hand: made-up disks stand in for it)"

real=$(library_for "$work" "disks:all:1")
big=$(library_for "$work" "lines:$large")
echo "libraries (in $work):"
printf '  %-16s %s (%s folders)\n' "real layout:" "$(describe_library "$real")" "$(folder_count "$real")"
printf '  %-16s %s, made in %s s\n' "$large lines:" "$(describe_library "$big")" "$(making_seconds "$big")"
if [ -n "$huge" ]; then
  giant=$(library_for "$work" "lines:$huge")
  printf '  %-16s %s, made in %s s\n' "$huge lines:" "$(describe_library "$giant")" \
    "$(making_seconds "$giant")"
  printf '  %-16s %s   (linear: about %s)\n' "making, ratio:" \
    "$(ratio "$(making_seconds "$giant")" "$(making_seconds "$big")")" "$(ratio "$huge" "$large")"
fi
if [ -n "$prefix_lines" ]; then
  onep=$(library_for "$work" "prefix:$prefix_lines")
  onep_base=$(library_for "$work" "prefix:$prefix_base")
  printf '  %-16s %s, made in %s s\n' "one prefix:" "$(describe_library "$onep")" \
    "$(making_seconds "$onep")"
  printf '  %-16s %s, made in %s s\n' "one prefix:" "$(describe_library "$onep_base")" \
    "$(making_seconds "$onep_base")"
fi

# rounds NAME DIR RUNS INDEX MEMORY [LIMIT]: RUNS rounds of the pipeline and one update of
# every build; appends "NAME pipeline SECONDS" and "NAME LABEL SECONDS" lines (seconds
# "-" for an update stopped at LIMIT) to the measurements, and keeps each build's files.
measured=$work/measured.txt
: > "$measured"
rounds() {
  local name=$1 dir=$2 count=$3 index=$4 memory=$5 limit=${6:-0} run b out line
  for ((run = 1; run <= count; ++run)); do
    echo "$name $run pipeline $(pipeline_once "$dir")" >> "$measured"
    for b in "${!builds[@]}"; do
      out="$dir.out.$name.${labels[b]}"
      if [ "$limit" -gt 0 ]; then
        line=$(timeout -k 10 "$limit" bash -c "$(declare -f reset_library run_unattended); \
          run_unattended '${builds[b]}' '$dir' $index $memory '$out'" || true)
      else
        line=$(run_unattended "${builds[b]}" "$dir" "$index" "$memory" "$out")
      fi
      line=$(field seconds 1 <<< "$line")
      echo "$name $run ${labels[b]} ${line:--}" >> "$measured"
    done
  done
}

# figure NAME LABEL: the median seconds; round_ratios NAME A B: A / B of each round.
figure() { awk -v n="$1" -v l="$2" '$1 == n && $3 == l && $4 != "-" { print $4 }' "$measured" | median; }
finished() { awk -v n="$1" -v l="$2" '$1 == n && $3 == l && $4 == "-" { bad = 1 } END { exit bad }' "$measured"; }
round_ratios() {
  awk -v a="$2" -v b="$3" -v n="$1" -v m="${4:-$1}" '
    $1 == n && $3 == a { x[$2] = $4 } $1 == m && $3 == b { y[$2] = $4 }
    END { for (r in x) if ((r in y) && x[r] != "-" && y[r] > 0) print x[r] / y[r] }' "$measured"
}
verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v != "-" && v <= goal) ? "met" : "MISSED" }'; }

# row NAME GOAL WHAT: one line per build, update / pipeline.
row() {
  local name=$1 goal=$2 label p u r
  p=$(figure "$name" pipeline)
  for label in "${labels[@]}"; do
    if ! finished "$name" "$label"; then
      printf '    %-6s did not finish within %s s   (goal <= %s: MISSED)\n' "$label" "$huge_limit" "$goal"
      continue
    fi
    u=$(figure "$name" "$label")
    r=$(ratio "$u" "$p")
    printf '    %-6s %8.3f s / %8.3f s = %5s  (rounds %s)   (goal <= %s: %s)\n' "$label" "$u" "$p" \
      "$r" "$(round_ratios "$name" "$label" pipeline | spread)" "$goal" "$(verdict "$r" "$goal")"
  done
}

settings=("2 2" "2 1" "1 2" "1 1")
for setting in "${settings[@]}"; do
  read -r index memory <<< "$setting"
  rounds "real-$index-$memory" "$real" "$runs" "$index" "$memory"
done
rounds "large" "$big" "$runs" 2 2
if [ -n "$huge" ]; then
  for setting in "${settings[@]}"; do
    read -r index memory <<< "$setting"
    rounds "huge-$index-$memory" "$giant" "${RUNS_HUGE:-3}" "$index" "$memory" "$huge_limit"
  done
fi
if [ -n "$prefix_lines" ]; then
  for index in 1 2; do
    rounds "onep-$index" "$onep" "${RUNS_HUGE:-3}" "$index" 2 "$huge_limit"
    rounds "onep-base-$index" "$onep_base" "${RUNS_HUGE:-3}" "$index" 2 "$huge_limit"
  done
fi

echo
echo "whole updates (start to exit) with the extra-file search / the pipeline; medians of $runs"
echo "rounds, the spread of the rounds' ratios in brackets"
for setting in "${settings[@]}"; do
  read -r index memory <<< "$setting"
  echo "1. the real layout, index $index, memory $memory"
  goal=2.2
  [ "$index" = 1 ] && goal=2.0
  row "real-$index-$memory" "$goal"
done
echo "2. index 2 against index 1 on the real layout (goal: never slower, <= 1)"
for memory in 2 1; do
  for label in "${labels[@]}"; do
    r=$(ratio "$(figure "real-2-$memory" "$label")" "$(figure "real-1-$memory" "$label")")
    printf '    %-6s memory %s: %5s  (rounds %s)   (%s)\n' "$label" "$memory" "$r" \
      "$(round_ratios "real-2-$memory" "$label" "$label" "real-1-$memory" | spread)" \
      "$(verdict "$r" 1)"
  done
done
# The file system's floor under that ratio: the bucket files index 2 makes beyond index 1's
# (counted as the deletions of the two builds' buckets, in one run of each), made, written,
# read back and deleted alone in the library's folder; index 1's time plus theirs is as
# close to index 1 as index 2 can come while every bucket is a file.
bucket_deletions() {
  run_update "$build" "$real" "$1" 2 "$work/count.out" --count-syscalls=unlink |
    awk '$1 == "syscalls:unlink" { print $7 + $10 }'
}
deletions_two=$(bucket_deletions 2 2> /dev/null || true)
deletions_one=$(bucket_deletions 1 2> /dev/null || true)
rm -rf "$work/count.out"
reset_library "$real"
if [ -n "$deletions_two" ] && [ -n "$deletions_one" ]; then
  extra_buckets=$((deletions_two - deletions_one))
  floor=$(for ((run = 1; run <= runs; ++run)); do
    "$generator" files "$real" "$extra_buckets" 1024 | field seconds 1
  done | median)
  echo "    the file system's part: index 2 makes $extra_buckets bucket files more than index 1;"
  echo "    making, writing, reading and deleting that many 1 KiB files alone takes $floor s"
  for memory in 2 1; do
    one=$(figure "real-1-$memory" AFTER)
    printf '    AFTER  memory %s: index 1 plus that time is %s of index 1\n' "$memory" \
      "$(awk -v a="$one" -v f="$floor" 'BEGIN { printf "%.2f", (a + f) / a }')"
  done
else
  echo "    (the file system's part left out: system calls cannot be counted here)"
fi
echo "3. $large lines, index 2, memory 2"
row large 1.3
if [ -n "$huge" ]; then
  for setting in "${settings[@]}"; do
    read -r index memory <<< "$setting"
    echo "4. $huge lines, index $index, memory $memory"
    goal=1.5
    [ "$setting" = "2 2" ] && goal=1.3
    row "huge-$index-$memory" "$goal"
  done
  for label in "${labels[@]}"; do
    finished huge-2-2 "$label" || continue
    r=$(ratio "$(figure huge-2-2 "$label")" "$(figure large "$label")")
    printf '    %-6s %s lines / %s lines at index 2, memory 2: %5s   (goal <= 4.4: %s)\n' \
      "$label" "$huge" "$large" "$r" "$(verdict "$r" 4.4)"
  done
fi
if [ -n "$prefix_lines" ]; then
  # The time per catalogue line of the one-prefix library against that of the smaller one,
  # of the same build and of the first build (the starting one when BEFORE is given).
  per_line() { awk -v s="$1" -v n="$2" 'BEGIN { if (s != "") printf "%.3f", s * 1e6 / n }'; }
  onep_lines=$(catalogue_lines "$onep") base_lines=$(catalogue_lines "$onep_base")
  for index in 1 2; do
    echo "4b. $prefix_lines entries of one first letter, index $index, memory 2: time per line"
    echo "    against $prefix_base such entries (goal: within 1.2x, linear)"
    base_last=""
    for b in $(printf '%s\n' "${!labels[@]}" | sort -rn); do
      label=${labels[b]}
      base_us=""
      finished "onep-base-$index" "$label" && base_us=$(per_line "$(figure "onep-base-$index" "$label")" "$base_lines")
      [ -z "$base_last" ] && base_last=$base_us
      if ! finished "onep-$index" "$label"; then
        printf '    %-6s did not finish within %s s (%s lines)   (MISSED)\n' "$label" "$huge_limit" \
          "$onep_lines"
        continue
      fi
      big_us=$(per_line "$(figure "onep-$index" "$label")" "$onep_lines")
      own=$(ratio "$big_us" "$base_us") first=$(ratio "$big_us" "$base_last")
      printf '    %-6s %8.3f s for %s lines: %s us a line (%s lines: %s us a line)\n' "$label" \
        "$(figure "onep-$index" "$label")" "$onep_lines" "$big_us" "$base_lines" "${base_us:--}"
      printf '           a line against its own smaller library %s, against %s'"'"'s %s   (goal <= 1.2: %s)\n' \
        "$own" "${labels[-1]}" "$first" "$(verdict "$first" 1.2)"
      printf '           against the pipeline: %s\n' "$(ratio "$(figure "onep-$index" "$label")" \
        "$(figure "onep-$index" pipeline)")"
    done
  done
fi

memory_dir=${giant:-$big}
memory_lines=${huge:-$large}
memory_settings=("2 2")
[ -n "$huge" ] && memory_settings=("${settings[@]}")
memory_runs=()
for setting in "${memory_settings[@]}"; do
  memory_runs+=("$memory_dir $setting huge-${setting// /-} $memory_lines lines")
done
if [ -n "$prefix_lines" ]; then
  for index in 1 2; do
    memory_runs+=("$onep $index 2 onep-$index $prefix_lines entries of one first letter")
  done
fi
echo "5. peak resident memory, in MB (one more run each, every command run through"
echo "   update_bench, which measures it)"
for run in "${memory_runs[@]}"; do
  read -r memory_dir index memory name what <<< "$run"
  echo "   $what, index $index, memory $memory"
  for b in "${!builds[@]}"; do
    if { [ -n "$huge" ] || [ "${name#onep}" != "$name" ]; } && ! finished "$name" "${labels[b]}"; then
      printf '    %-6s (did not finish above)\n' "${labels[b]}"
      continue
    fi
    out=$(run_update "${builds[b]}" "$memory_dir" "$index" "$memory" "$work/memory.out" \
      --memory "${builds[b]}/doscmd")
    qex=$(field maxrss-kb 1 <<< "$out") dos=$(field maxrss-kb 2 <<< "$out")
    qex_mb=$(awk -v k="$qex" 'BEGIN { printf "%.1f", k / 1024 }')
    dos_mb=$(awk -v k="$dos" 'BEGIN { printf "%.1f", k / 1024 }')
    printf '    %-6s qexupdate %7s   largest doscmd %7s   (goal <= 64: %s, %s)\n' "${labels[b]}" \
      "$qex_mb" "$dos_mb" "$(verdict "$qex_mb" 64)" "$(verdict "$dos_mb" 64)"
    printf '           (the largest command: %s)\n' "$(sed -n 's/^largest-command //p' <<< "$out")"
  done
done
rm -rf "$work/memory.out"

echo "6. the same new master directory and not-found list as the earlier build"
if [ -n "$before" ]; then
  names=("${settings[@]/#/real-}")
  names=("${names[@]// /-}" large)
  if [ -n "$huge" ]; then
    for setting in "${settings[@]}"; do names+=("huge-${setting// /-}"); done
  fi
  [ -n "$prefix_lines" ] && names+=(onep-1 onep-base-1 onep-2 onep-base-2)
  for name in "${names[@]}"; do
    case $name in
      large) dir=$big ;;
      huge-*) dir=$giant ;;
      onep-base-*) dir=$onep_base ;;
      onep-*) dir=$onep ;;
      *) dir=$real ;;
    esac
    if [ "$name" = onep-1 ] && ! finished onep-1 BEFORE && finished onep-1 AFTER &&
      finished onep-2 BEFORE; then
      # The index type changes no output: the starting build's own at index 2 stands in.
      if differences=$(same_outputs "$dir.out.onep-1.AFTER" "$dir.out.onep-2.BEFORE"); then
        printf '    %-12s byte-identical to BEFORE at index 2, which finished (%s lines)\n' \
          "$name:" "$(wc -l < "$dir.out.$name.AFTER/MASTER.NEW")"
      else
        printf '    %-12s DIFFERENT from BEFORE at index 2\n%s\n' "$name:" "$differences"
      fi
    elif ! finished "$name" BEFORE || ! finished "$name" AFTER; then
      printf '    %-12s (a build did not finish: nothing to compare)\n' "$name:"
    elif differences=$(same_outputs "$dir.out.$name.AFTER" "$dir.out.$name.BEFORE"); then
      printf '    %-12s byte-identical (%s lines)\n' "$name:" \
        "$(wc -l < "$dir.out.$name.AFTER/MASTER.NEW")"
    else
      printf '    %-12s DIFFERENT\n%s\n' "$name:" "$differences"
    fi
  done
else
  echo "    (no BEFORE build given)"
fi
echo "(the measurements: $measured)"

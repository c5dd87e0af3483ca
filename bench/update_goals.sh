#!/usr/bin/env bash
# The update's speed and memory goals, each a ratio of two figures measured side by side in
# this one run: the real library (one folder per disk) beside the find/sort/join pipeline,
# the same library over four times as many folders, 100,000 beside 1,000,000 catalogue
# entries, the peak memory of the largest update, and, given an earlier build, whether both
# builds write the same files byte for byte. Whole updates run in an 80x25 pseudo-terminal
# (update_bench run), index type 2 with the extra-file search; times run from the start of
# the listing to the end of the search.
#
#   bench/update_goals.sh [BUILD_DIR]
#   BEFORE=/tmp/qex-before/build RUNS=3 WORK=/some/dir bench/update_goals.sh build
#   LINES_SMALL=10000 LINES_LARGE=100000 DISKS=1000 bench/update_goals.sh build   (quicker)
#
# BEFORE   a build of an earlier version: its figures are shown beside, and its files
#          compared (it needs qexupdate and doscmd; this build's update_bench drives both)
# RUNS     runs per figure, the median shown (default 3)
# INDEX, MEMORY  the update's index and memory types (default 2 and 2: the sorted listing)
# DISKS    the real library's disks used for the folder goals (default all: 4,130 folders)
# WORK     where the libraries are made and kept for the next run (default a new temporary
#          directory); a library of a shape already there is used again
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/update_common.sh"
build=$(cd "${1:-$here/../build}" && pwd)
before=${BEFORE:+$(cd "$BEFORE" && pwd)}
runs=${RUNS:-3}
index=${INDEX:-2}
memory=${MEMORY:-2}
disks=${DISKS:-all}
small=${LINES_SMALL:-100000}
large=${LINES_LARGE:-1000000}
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

shapes=("disks:$disks" "disks:$disks:4" "lines:$small" "lines:$large")
names=("one folder per disk" "four folders per disk" "$small entries" "$large entries")
declare -A dir pipeline seconds capture
echo "libraries (in $work):"
for i in "${!shapes[@]}"; do
  shape=${shapes[i]}
  dir[$shape]=$(library_for "$work" "$shape")
  printf '  %-22s %s\n' "${names[i]}:" "$(describe_library "${dir[$shape]}")"
done

# Each figure is the median of RUNS runs; the builds take turns, so that a slow spell of
# the machine falls on both.
for shape in "${shapes[@]}"; do
  pipeline[$shape]=$(pipeline_seconds "${dir[$shape]}" "$runs")
  : > "$work/seconds.txt"
  for ((run = 1; run <= runs; ++run)); do
    for b in "${!builds[@]}"; do
      run_update "${builds[b]}" "${dir[$shape]}" "$index" "$memory" "${dir[$shape]}.out.${labels[b]}" |
        sed "s/^/${labels[b]} /" >> "$work/seconds.txt"
    done
  done
  for label in "${labels[@]}"; do
    seconds[$label,$shape]=$(awk -v l="$label" '$1 == l' "$work/seconds.txt" | cut -d' ' -f2- | field seconds 10 | median)
    capture[$label,$shape]=$(awk -v l="$label" '$1 == l' "$work/seconds.txt" | cut -d' ' -f2- | field seconds 1 | median)
  done
done

verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal) ? "met" : "MISSED" }'; }
real=disks:$disks
real4=disks:$disks:4
folders1=$(folder_count "${dir[$real]}")
folders4=$(folder_count "${dir[$real4]}")
echo
echo "index type $index, memory type $memory, extra-file search on; medians of $runs runs; seconds"
echo "from the start of the listing to the end of the extra-file search"
echo
echo "1. the real library, one folder per disk ($folders1 folders): update / pipeline"
for label in "${labels[@]}"; do
  r=$(ratio "${seconds[$label,$real]}" "${pipeline[$real]}")
  printf '    %-6s %8.3f s / %8.3f s = %6s   (goal <= 3: %s)\n' "$label" "${seconds[$label,$real]}" \
    "${pipeline[$real]}" "$r" "$(verdict "$r" 3)"
done

echo "2. the same files and lines over four times the folders ($folders4 beside $folders1)"
for label in "${labels[@]}"; do
  t1=${seconds[$label,$real]} t4=${seconds[$label,$real4]}
  r=$(ratio "$t4" "$t1")
  per=$(awk -v t1="$t1" -v t4="$t4" -v f1="$folders1" -v f4="$folders4" 'BEGIN { printf "%.2f", (t4 / f4) / (t1 / f1) }')
  printf '    %-6s whole update, 4x folders / 1x: %8.3f s / %8.3f s = %6s   (goal <= 4.4: %s)\n' \
    "$label" "$t4" "$t1" "$r" "$(verdict "$r" 4.4)"
  printf '    %-6s cost per folder, 4x / 1x:      %6s   (1 or less: linear in folders; 1.1 at the goal)\n' "" "$per"
  printf '    %-6s listing capture alone, 4x / 1x: %7.3f s / %8.3f s = %6s\n' "" \
    "${capture[$label,$real4]}" "${capture[$label,$real]}" \
    "$(ratio "${capture[$label,$real4]}" "${capture[$label,$real]}")"
done

small_shape=lines:$small large_shape=lines:$large
echo "3. catalogue entries: $large beside $small (20 folders)"
for label in "${labels[@]}"; do
  r=$(ratio "${seconds[$label,$large_shape]}" "${seconds[$label,$small_shape]}")
  p=$(ratio "${seconds[$label,$large_shape]}" "${pipeline[$large_shape]}")
  printf '    %-6s %s / %s: %8.3f s / %8.3f s = %6s   (goal <= 11: %s)\n' "$label" "$large" "$small" \
    "${seconds[$label,$large_shape]}" "${seconds[$label,$small_shape]}" "$r" "$(verdict "$r" 11)"
  printf '    %-6s %s, update / pipeline: %8.3f s / %8.3f s = %6s   (goal <= 5: %s)\n' "" "$large" \
    "${seconds[$label,$large_shape]}" "${pipeline[$large_shape]}" "$p" "$(verdict "$p" 5)"
done

echo "4. peak resident memory during the $large-entry update, in MB (one more run each, every"
echo "   command run through update_bench, which measures it)"
for b in "${!builds[@]}"; do
  out=$(run_update "${builds[b]}" "${dir[$large_shape]}" "$index" "$memory" "$work/memory.out" \
    --memory "${builds[b]}/doscmd")
  qex=$(field maxrss-kb 1 <<< "$out") dos=$(field maxrss-kb 2 <<< "$out")
  qex_mb=$(awk -v k="$qex" 'BEGIN { printf "%.1f", k / 1024 }')
  dos_mb=$(awk -v k="$dos" 'BEGIN { printf "%.1f", k / 1024 }')
  printf '    %-6s qexupdate %7s   largest doscmd %7s   (goal <= 64: %s, %s)\n' "${labels[b]}" \
    "$qex_mb" "$dos_mb" "$(verdict "$qex_mb" 64)" "$(verdict "$dos_mb" 64)"
  printf '           (the largest command: %s)\n' "$(sed -n 's/^largest-command //p' <<< "$out")"
done
rm -rf "$work/memory.out"

echo "5. the same new master directory and not-found list as the earlier build"
if [ -n "$before" ]; then
  for i in "${!shapes[@]}"; do
    shape=${shapes[i]}
    if differences=$(same_outputs "${dir[$shape]}.out.AFTER" "${dir[$shape]}.out.BEFORE"); then
      printf '    %-22s byte-identical (%s lines)\n' "${names[i]}:" \
        "$(wc -l < "${dir[$shape]}.out.AFTER/MASTER.NEW")"
    else
      printf '    %-22s DIFFERENT\n%s\n' "${names[i]}:" "$differences"
    fi
  done
else
  echo "    (no BEFORE build given)"
fi

echo "6. making the libraries (the generator's name search is linear: 10 times the entries"
echo "   should take about 10 times as long)"
printf '    %s entries %8.3f s, %s entries %8.3f s: ratio %s\n' "$small" \
  "$(making_seconds "${dir[$small_shape]}")" "$large" "$(making_seconds "${dir[$large_shape]}")" \
  "$(ratio "$(making_seconds "${dir[$large_shape]}")" "$(making_seconds "${dir[$small_shape]}")")"

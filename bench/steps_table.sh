#!/usr/bin/env bash
# The update step by step: for each library, the time and the system calls each step of
# one whole update costs per catalogue line, for one build and, given, an earlier one.
# Steps are told apart by their own screen captions and the work files they make
# (update_bench run); system calls are counted by the kernel for qexupdate and every
# command it starts, with no tracer in the way, so the times come from the same runs.
#
#   bench/steps_table.sh [BUILD_DIR] [SHAPE...]
#   BEFORE=/tmp/qex-before/build RUNS=3 WORK=/some/dir bench/steps_table.sh build
#   bench/steps_table.sh build disks:1000 lines:100000
#
# SHAPE    disks:D (the first D disks of the real library, a folder each; D "all" for all
#          4,130), disks:D:K (K folders per disk), lines:N (N entries in 20 folders);
#          default disks:1000 disks:all lines:100000 lines:1000000
# BEFORE   a build of an earlier version, tabled first (its qexupdate and doscmd)
# RUNS     runs per library and build; the median time of each step is shown (default 3)
# INDEX, MEMORY  index and memory types (default 2 and 2, so that the sort step runs)
# BREAKDOWN=0 leaves out the second table, which counts the calls by name (one run more)
# WORK     where the libraries are made and kept (default a new temporary directory)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/update_common.sh"
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
shapes=("$@")
[ ${#shapes[@]} -eq 0 ] && shapes=(disks:1000 disks:all lines:100000 lines:1000000)
before=${BEFORE:+$(cd "$BEFORE" && pwd)}
runs=${RUNS:-3}
index=${INDEX:-2}
memory=${MEMORY:-2}
breakdown=${BREAKDOWN:-1}
work=${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/qexsteps.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
generator=$build/update_bench
require_programs "$build" qexupdate doscmd update_bench
labels=() builds=()
if [ -n "$before" ]; then
  require_programs "$before" qexupdate doscmd
  labels+=(BEFORE) builds+=("$before")
fi
labels+=(AFTER) builds+=("$build")

# The columns of update_bench's lines, in order, and their short names for the second table.
steps=(capture filter sort build merge names build2 search cleanup total)
short=(capt filter sort build merge names build2 search clean total)
calls=(openat close read write writev pread64 newfstatat getdents64 unlink poll fcntl wait4)
calls_list=$(IFS=,; echo "${calls[*]}")

declare -A lines folders
for shape in "${shapes[@]}"; do
  dir=$(library_for "$work" "$shape")
  lines[$shape]=$(catalogue_lines "$dir")
  folders[$shape]=$(folder_count "$dir")
done

shape_title() {
  case $1 in
    lines:*) echo "${1#lines:} entries" ;;
    *) echo "${folders[$1]} folders" ;;
  esac
}

for b in "${!builds[@]}"; do
  label=${labels[b]}
  measured="$work/steps.$label.txt"
  : > "$measured"
  for shape in "${shapes[@]}"; do
    dir=$(library_for "$work" "$shape")
    for ((run = 1; run <= runs; ++run)); do
      run_update "${builds[b]}" "$dir" "$index" "$memory" "$dir.out.steps" --count-syscalls |
        sed "s|^|$shape |" >> "$measured"
    done
    if [ "$breakdown" = 1 ]; then
      run_update "${builds[b]}" "$dir" "$index" "$memory" "$dir.out.steps" \
        --count-syscalls="$calls_list" | sed -n "s|^syscalls |syscalls:all |; s|^syscalls:|$shape &|p" >> "$measured"
    fi
    rm -rf "$dir.out.steps"
  done

  echo
  echo "$label (${builds[b]}): index type $index, memory type $memory, extra-file search on"
  echo "per catalogue line: microseconds (median of $runs runs) and system calls of each step"
  printf '%-8s' ""
  for shape in "${shapes[@]}"; do printf '%16s' "$(shape_title "$shape")"; done
  printf '\n%-8s' ""
  for shape in "${shapes[@]}"; do printf '%16s' "${lines[$shape]} lines"; done
  printf '\n%-8s' step
  for shape in "${shapes[@]}"; do printf '%16s' "us   calls"; done
  echo
  for s in "${!steps[@]}"; do
    printf '%-8s' "${steps[s]}"
    for shape in "${shapes[@]}"; do
      t=$(awk -v s="$shape" '$1 == s' "$measured" | cut -d' ' -f2- | field seconds $((s + 1)) | median)
      c=$(awk -v s="$shape" '$1 == s' "$measured" | cut -d' ' -f2- | field syscalls $((s + 1)) | head -1)
      awk -v t="$t" -v c="$c" -v n="${lines[$shape]}" 'BEGIN { printf "%10.2f %5.1f", t * 1e6 / n, c / n }'
    done
    echo
  done
  printf '%-8s' seconds
  for shape in "${shapes[@]}"; do
    printf '%16.3f' "$(awk -v s="$shape" '$1 == s' "$measured" | cut -d' ' -f2- | field seconds 10 | median)"
  done
  echo
  echo "(total: capture to the end of the search; cleanup: deleting the work files after it)"

  [ "$breakdown" = 1 ] || continue
  for shape in "${shapes[@]}"; do
    echo
    echo "$label, $(shape_title "$shape") (${lines[$shape]} lines): system calls per catalogue line, by name"
    printf '%-10s' call
    for s in "${!short[@]}"; do printf '%7s' "${short[s]}"; done
    echo
    for name in "${calls[@]}" other; do
      printf '%-10s' "$name"
      for s in "${!steps[@]}"; do
        column=$((s + 2))
        awk -v s="$shape" -v name="$name" -v col="$column" -v n="${lines[$shape]}" '
          $1 != s { next }
          $2 == "syscalls:" name { v = $(col + 1) }
          $2 == "syscalls:all" { total = $(col + 1); next }
          $2 ~ /^syscalls:/ { named += $(col + 1) }
          END { if (name == "other") v = total - named; printf "%7.2f", v / n }' "$measured"
      done
      echo
    done
  done
done

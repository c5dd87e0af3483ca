#!/bin/sh
# The two reports on a large master directory, each timed beside an awk program that does
# the same work on the same file; the outputs are compared and the medians printed with
# their ratio (ours / awk, below 1 is faster).
#   bench/reports_bench.sh [BUILD_DIR] [LINES]      RUNS=5 by default
# The downloadable list is timed twice: the job alone, and a whole unattended run of
# `qexupdate list` (the program's start, the summary and its exit included).
# With `script` at hand the job runs in a pseudo-terminal, so that the screen goes to a
# real terminal as it does for a keeper; NO_TERMINAL=1 runs it without one.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
lines=${2:-1000000}
runs=${RUNS:-5}
library=${LIBRARY:-$here/../../shared/data/real-library.tsv}
[ -f "$library" ] || library=$here/../../../shared/data/real-library.tsv  # from a worktree
bench=$build/reports_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -f "$library" ]; then
  # No real listing at hand: a made-up one of the same columns will do.
  awk 'BEGIN { OFS = "\t"; print "disk", "title", "name", "size", "date"
    for (i = 0; i < 50000; i++)
      print int(i / 14), "Made-up disk " int(i / 14), sprintf("F%06d.%s", i % 37000, substr("ZIPTXTEXEDAT", 1 + 3 * (i % 4), 3)), 100 + (i * 7919) % 900000, "01-12-90" }' > "$work/library.tsv"
  library=$work/library.tsv
fi
awk -v lines="$lines" -f "$here/make_master.awk" "$library" > "$work/MASTER.DIR"
cd "$work"

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

runJob() {  # job output
  rm -f "$2"
  if [ -z "${NO_TERMINAL:-}" ] && command -v script >/dev/null 2>&1; then
    TERM=xterm script -qfec "'$bench' $1 MASTER.DIR $2 seconds.txt" /dev/null >/dev/null </dev/null
  else
    "$bench" "$1" MASTER.DIR "$2" seconds.txt
  fi
  cat seconds.txt
}

# The downloadable list as a keeper runs it unattended: a whole `qexupdate list`, start to
# exit, the count of lines written included.
runWhole() {  # job output
  rm -f "$2"
  start=$(now)
  "$build/qexupdate" "$1" --master MASTER.DIR --output "$2" > /dev/null
  end=$(now)
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

runAwk() {  # program output
  start=$(now)
  awk -f "$here/$1" MASTER.DIR > "$2"
  end=$(now)
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

compare() {  # name job awkProgram
  : > ours.txt
  : > theirs.txt
  i=0
  while [ "$i" -lt "$runs" ]; do
    ${RUNNER:-runJob} "$2" OURS.OUT >> ours.txt
    runAwk "$3" AWK.OUT >> theirs.txt
    i=$((i + 1))
  done
  cmp -s OURS.OUT AWK.OUT || { echo "$1: the outputs differ" >&2; exit 1; }
  ours=$(median < ours.txt)
  theirs=$(median < theirs.txt)
  printf '%-24s %9s lines  %6s out lines  ours %7s s  awk %7s s  ratio %s (%s)\n' "$1" "$lines" \
    "$(wc -l < OURS.OUT)" "$ours" "$theirs" "$(echo "$ours $theirs" | awk '{ printf "%.2f", $1 / $2 }')" \
    "$(paste -d' ' ours.txt theirs.txt | awk '{ r = $1 / $2; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
      END { printf "rounds %.2f-%.2f", lo, hi }')"
}

compare "duplicate search" duplicates duplicates.awk
compare "downloadable list" list downloadable_list.awk
RUNNER=runWhole compare "qexupdate list, whole" list downloadable_list.awk

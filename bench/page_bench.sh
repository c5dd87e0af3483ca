#!/bin/sh
# The page job beside the downloadable list on the same master directory: the median time
# of each over RUNS runs of the real program and their ratio (page / list, the goal is at
# most 2), and the page's size as written and compressed; then, where a headless browser is
# at hand, for each size: the time to the first screen of rows, each key, filter and sort
# until the list is drawn anew, and the renderer's memory (page_browser_bench.py). The
# 62,000 lines are the real library's listing once over.
#   bench/page_bench.sh [BUILD_DIR] [LINES...]      RUNS=5; LINES 62000, 1000000 and 1215000
# (1,215,000 lines hold a million entries: one line in seven or so is a description line).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
[ $# -gt 0 ] && shift
sizes=${*:-62000 1000000 1215000}
runs=${RUNS:-5}
# The shared data sit beside the repository (or beside the folder of its work trees).
library=${LIBRARY:-$here/../../shared/data/real-library.tsv}
[ -f "$library" ] || [ -n "${LIBRARY:-}" ] || library=$here/../../../shared/data/real-library.tsv
qexupdate=$build/qexupdate
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -f "$library" ] || { echo "no library listing at $library (set LIBRARY)" >&2; exit 1; }

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timed() {  # command...: its wall time in seconds
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

cd "$work"
for lines in $sizes; do
  # The real library's layout, as the reports benchmark makes it: each disk opens with its
  # title as a description line, every seventh file has a description line of its own.
  awk -v lines="$lines" -f "$here/make_master.awk" "$library" > MASTER.DIR
  : > list-seconds
  : > page-seconds
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -f LIST.TXT  # the list is appended to; each run starts from none
    timed "$qexupdate" list --master MASTER.DIR --output LIST.TXT >> list-seconds
    timed "$qexupdate" page --master MASTER.DIR --output page.html >> page-seconds
    i=$((i + 1))
  done
  list=$(median < list-seconds)
  page=$(median < page-seconds)
  printf '%8s lines  list %7s s  page %7s s  ratio %s  page %s bytes, %s compressed (master %s bytes)\n' \
    "$lines" "$list" "$page" "$(awk -v a="$page" -v b="$list" 'BEGIN { printf "%.2f", a / b }')" \
    "$(wc -c < page.html)" "$(gzip -9 -c page.html | wc -c)" "$(wc -c < MASTER.DIR)"
  cp page.html "page-$lines.html"
done

for python in /usr/bin/python3 python3; do
  if "$python" -c 'import selenium' 2>/dev/null; then
    for lines in $sizes; do
      echo "--- $lines lines in the browser"
      "$python" "$here/page_browser_bench.py" "$work/page-$lines.html" "${BROWSER_RUNS:-5}"
    done
    exit 0
  fi
done
echo "no python3 with selenium: the browser figures are left out"

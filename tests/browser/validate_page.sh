#!/bin/sh
# The page is valid HTML5: tidy (in its HTML5 mode, which the doctype selects) reports no
# error and no warning on the demo library's page, on a page of hostile descriptions, nor
# on the page of an empty master directory. The feed of each is valid RSS 2.0 (xmllint
# against the schema beside this script) and the JSON parses.
#   validate_page.sh QEXUPDATE SOURCE_DIR
set -eu
qexupdate=$1
source=$2
if ! command -v tidy >/dev/null 2>&1 || ! command -v xmllint >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    echo "tidy or xmllint is not installed; run scripts/install-deps.sh" >&2
    exit 1
  fi
  echo "SKIPPED: tidy or xmllint is not installed; install them as root: scripts/install-deps.sh"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/demo/MASTER.DIR" "$work/DEMO.DIR"
printf '%s\r\n' \
  '  <script>alert(1)</script> & "quotes" '"'"'too'"'"'.' \
  'EVIL.ZIP          10  01-01-90  <img src=x onerror=alert(1)> &amp;             <b>' \
  "$(printf 'ANSI.TXT          12  01-01-90  \033[31m\001\002 red')" \
  "$(printf '\311\315\315\273 art.')" \
  'GONE.ZIP       20311  07-04-90  /***** was not found on the hard drive. ******' \
  '  A run the end leaves waiting.' > "$work/EVIL.DIR"
: > "$work/EMPTY.DIR"
status=0
for master in DEMO.DIR EVIL.DIR EMPTY.DIR; do
  (cd "$work" && "$qexupdate" page --master "$master" --output "$master.html" \
     --title "A <title> & more" --new-days 36500 --feed "$master.xml" --json "$master.json" \
     >/dev/null)
  if ! report=$(tidy -q -e --show-warnings yes "$work/$master.html" 2>&1) || [ -n "$report" ]; then
    echo "$master: the page is not valid:" >&2
    echo "$report" >&2
    status=1
  fi
  if ! report=$(xmllint --noout --relaxng "$source/tests/browser/rss2.rng" "$work/$master.xml" 2>&1); then
    echo "$master: the feed is not valid:" >&2
    echo "$report" >&2
    status=1
  fi
  if ! python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' \
       "$work/$master.json"; then
    echo "$master: the JSON does not parse" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "the pages are valid HTML5, the feeds RSS 2.0 and the data JSON"
exit "$status"

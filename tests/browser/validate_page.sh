#!/bin/sh
# The page is valid HTML5: tidy (in its HTML5 mode, which the doctype selects) reports no
# error and no warning on the demo library's page, on a page of hostile descriptions, nor
# on the page of an empty master directory.
#   validate_page.sh QEXUPDATE SOURCE_DIR
set -eu
qexupdate=$1
source=$2
if ! command -v tidy >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    echo "tidy is not installed; run scripts/install-deps.sh" >&2
    exit 1
  fi
  echo "SKIPPED: tidy is not installed; install it as root: scripts/install-deps.sh"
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
     --title "A <title> & more" >/dev/null)
  if ! report=$(tidy -q -e --show-warnings yes "$work/$master.html" 2>&1) || [ -n "$report" ]; then
    echo "$master: the page is not valid:" >&2
    echo "$report" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "the pages are valid HTML5"
exit "$status"

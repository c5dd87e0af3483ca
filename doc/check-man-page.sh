#!/bin/sh
# Formats a manual page as man shows it, with the formatter's warnings on, and fails when
# there is any: a warning is a page that reads wrong somewhere.
# Usage: check-man-page.sh MAN PAGE
set -u
man_program=$1
page=$2
[ -r "$page" ] || { echo "no page $page" >&2; exit 1; }
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 "$man_program" --warnings -l "$page" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
  printf '%s\n' "$warnings" >&2
  echo "man --warnings -l $page: status $status" >&2
  exit 1
fi

#!/bin/sh
# Runs the page's browser tests with a python3 that has the Debian selenium module (the
# system's own, when another python3 comes first on PATH).
#   run_browser_tests.sh QEXUPDATE SOURCE_DIR WORK_DIR
here=$(dirname "$0")
for python in /usr/bin/python3 python3; do
  if "$python" -c 'import selenium' 2>/dev/null; then
    exec "$python" "$here/page_browser_test.py" "$@"
  fi
done
exec python3 "$here/page_browser_test.py" "$@"  # it says what is missing

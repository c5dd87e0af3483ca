#!/bin/sh
# Each library is compiled with a view of its own floor and the floors below it only: an
# include of a higher floor, or of a sibling job, must not compile, and one of a lower floor
# must. Each row: the library, a header it includes, whether that must compile.
# Usage: check-floors.sh CXX BUILD
set -u
cxx=$1
floors=$2/floors
failed=0
while read -r library header allowed; do
  if printf '#include "%s"\n' "$header" |
    "$cxx" -std=c++20 -fsyntax-only -x c++ -I "$floors/$library" - 2>/dev/null; then
    compiled=yes
  else
    compiled=no
  fi
  if [ "$compiled" != "$allowed" ]; then
    echo "check-floors: $library including $header: compiled=$compiled, expected $allowed" >&2
    failed=1
  fi
done <<'ROWS'
qexbase base/dos_names.h yes
qexbase shell/files.h no
qexshell base/failure.h yes
qexshell shell/console.h yes
qexshell update/run_update.h no
qexshell app/main_menu.h no
qexupdatejob shell/files.h yes
qexupdatejob reports/search_duplicates.h no
qexupdatejob page/write_page.h no
qexreports update/run_update.h no
qexpage update/run_update.h no
qexpage page/write_page.h yes
qexapp update/run_update.h yes
qexapp page/write_page.h yes
doscmd base/dos_names.h yes
doscmd shell/files.h no
doscmd update/work_files.h no
ROWS
[ $failed = 0 ] && echo "check-floors: every floor sees only itself and what is below it"
exit $failed

#!/usr/bin/env bash
# Keeps the tree as clean as it is: every C and C++ file formatted by .clang-format, and the
# program's own code free of what the checks in .clang-tidy find.
#   scripts/lint.sh [BUILD_DIR]     (a build configured with compile commands; default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
git ls-files '*.cc' '*.h' '*.c' | xargs clang-format --dry-run -Werror
[ -f "$build/compile_commands.json" ] || {
  echo "lint: $build/compile_commands.json is missing (configure with make configure)" >&2
  exit 1
}
# run-clang-tidy's own status is not the verdict (it fails for a file it could not check as
# well); what it printed is.
run-clang-tidy -p "$build" -quiet \
  '/(base|shell|dos|update|reports|page|app)/[a-z0-9_]*[a-z0-9](?<!_test)\.cc$' 2>&1 |
  grep -v 'warnings generated' >"$build/clang-tidy.log" || true
if grep -E 'error:|warning:' "$build/clang-tidy.log"; then
  echo "lint: clang-tidy found the above" >&2
  exit 1
fi
echo "lint: clean"

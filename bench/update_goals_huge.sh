#!/usr/bin/env bash
# The update's goals with the 4,000,000-line rows as well: the huge library beside the
# pipeline and beside the 1,000,000-line one, and the peak memory of qexupdate and of the
# largest command at that size. Making the library takes minutes and its updates longer,
# so this is apart from run_all.sh; keep WORK to make the libraries only once.
#   bench/update_goals_huge.sh [BUILD_DIR]
#   BEFORE=/tmp/qex-before/build HUGE_LIMIT=900 WORK=/some/dir bench/update_goals_huge.sh build
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
LINES_HUGE=${LINES_HUGE:-4000000} exec "$here/update_goals.sh" "$@"

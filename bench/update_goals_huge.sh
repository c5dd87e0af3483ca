#!/usr/bin/env bash
# The update's goals with the 4,000,000-line rows as well: the huge library at all four
# settings beside the pipeline and beside the 1,000,000-line one, the one-prefix library of
# 1,800,000 entries at both index types, and the peak memory of qexupdate and of the
# largest command at that size and every setting. Making the libraries takes minutes and
# their updates longer, so this is apart from run_all.sh; keep WORK to make the libraries
# only once.
#   bench/update_goals_huge.sh [BUILD_DIR]
#   BEFORE=/tmp/qex-before/build HUGE_LIMIT=900 WORK=/some/dir bench/update_goals_huge.sh build
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
LINES_HUGE=${LINES_HUGE:-4000000} PREFIX_LINES=${PREFIX_LINES:-1800000} exec "$here/update_goals.sh" "$@"

#!/bin/sh
# Brings debian/changelog to CMake's project version, the one place the version is typed:
# when its newest entry names another version, a new entry for this one goes on top.
# Usage: scripts/debian-changelog.sh [MESSAGE]
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(qexupdate VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "debian-changelog: no project version in CMakeLists.txt" >&2; exit 1; }
if [ -f debian/changelog ] && [ "$(dpkg-parsechangelog -SVersion)" = "$version" ]; then exit 0; fi
message=${1:-Release $version.}
{
  printf 'qexupdate (%s) unstable; urgency=medium\n\n  * %s\n\n' "$version" "$message"
  printf ' -- %s  %s\n' "$(sed -n 's/^Maintainer: //p' debian/control)" "$(date -R)"
  if [ -f debian/changelog ]; then printf '\n'; cat debian/changelog; fi
} > debian/changelog.new
mv debian/changelog.new debian/changelog
echo "debian/changelog: entry for $version added; say what changed in it and commit it"

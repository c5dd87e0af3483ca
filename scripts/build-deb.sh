#!/bin/sh
# make deb: builds the Debian package from a copy of the tree in BUILD/deb, so that nothing
# is written beside the source, and leaves qexupdate_VERSION_ARCH.deb there. Without root
# the build dependencies are only named. DEB_BUILD_OPTIONS=nocheck skips the tests.
# Usage: scripts/build-deb.sh BUILD
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
version=$(sed -n 's/^project(qexupdate VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
scripts/debian-changelog.sh
./scripts/install-deps.sh package
profiles=""
case " ${DEB_BUILD_OPTIONS:-} " in
  *" nocheck "*) profiles="-Pnocheck" ;;
  *) ./scripts/install-deps.sh tests ;;  # the tests run in the build: the browser too
esac
out="$build/deb"
rm -rf "$out"
mkdir -p "$out/qexupdate-$version"
# The files the tree holds (tracked, or new and not ignored), links kept as links.
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - |
    tar -xf - -C "$out/qexupdate-$version"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$out/qexupdate-$version"
fi
(cd "$out/qexupdate-$version" && dpkg-buildpackage -us -uc -b $profiles)
rm -rf "$out/qexupdate-$version"
ls "$out"/qexupdate_*.deb

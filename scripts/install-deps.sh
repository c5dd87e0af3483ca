#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -eu
# With the argument "fuzz": also clang and its libFuzzer runtime, for `make fuzz`.
packages="g++ cmake make pkg-config libgtest-dev libvterm-dev libarchive-dev clang-format clang-tidy"
if [ "${1:-}" = fuzz ]; then packages="$packages clang libclang-rt-14-dev"; fi
# With the argument "package" (make deb, scripts/check-package.sh): also what builds the
# Debian package and checks it installed, its nightly service started by systemd in a
# container.
if [ "${1:-}" = package ]; then
  packages="$packages build-essential debhelper dpkg-dev lintian systemd systemd-container"
fi
# With the argument "tests" (make check): also what the tests alone need, the page's browser
# tests and its HTML5 validator. Without root they are only named, and those tests are
# skipped with a message saying so; the demo and a build never need them.
test_packages=""
if [ "${1:-}" = tests ]; then test_packages="chromium chromium-driver python3-selenium tidy libxml2-utils"; fi
missing=""
for pkg in $packages; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
done
missing_tests=""
for pkg in $test_packages; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing_tests="$missing_tests $pkg"
done
[ -z "$missing$missing_tests" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq $missing $missing_tests
elif [ -n "$missing" ]; then
  echo "qexupdate needs these Debian packages:$missing" >&2
  echo "Install them as root:  apt-get install$missing$missing_tests" >&2
  exit 1
else
  echo "The browser tests of the page need:$missing_tests (they are skipped without them)" >&2
  echo "Install them as root:  apt-get install$missing_tests" >&2
fi

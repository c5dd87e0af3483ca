#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -eu
# With the argument "fuzz": also clang and its libFuzzer runtime, for `make fuzz`.
packages="g++ cmake make pkg-config libgtest-dev libvterm-dev libarchive-dev clang-format clang-tidy"
if [ "${1:-}" = fuzz ]; then packages="$packages clang libclang-rt-14-dev"; fi
missing=""
for pkg in $packages; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq $missing
else
  echo "qexupdate needs these Debian packages:$missing" >&2
  echo "Install them as root:  apt-get install$missing" >&2
  exit 1
fi

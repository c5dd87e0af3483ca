#!/bin/sh
# CI's package step, as root on a Debian machine: builds the Debian package (its tests
# skipped, make check ran them), checks it with lintian, installs it with apt-get, runs the
# installed qexupdate, runs nightly updates through the installed service unit, and purges
# the package; the files of the system before and after must be the same.
#
# The service runs under systemd: where systemd is not PID 1 (CI), in a container that
# boots this machine's own /usr with systemd as its PID 1, so the unit runs as it is
# installed, with its user, its hardening and its retry of a busy folder.
# Usage: scripts/check-package.sh [BUILD]
set -eu
cd "$(dirname "$0")/.."
source=$(pwd)
build=${1:-build-package}
[ "$(id -u)" = 0 ] || { echo "check-package: must run as root (it installs the package)" >&2; exit 1; }
./scripts/install-deps.sh package
scratch=$(mktemp -d /tmp/qexupdate-package.XXXXXX)
installed=no
user_before=no
nspawn_before=no  # the folder systemd-nspawn makes under /run at its first start
if [ -e /run/systemd/nspawn ]; then nspawn_before=yes; fi
if getent passwd qexupdate > /dev/null; then user_before=yes; fi
cleanup() {
  if [ "$installed" = yes ]; then apt-get purge -y -qq qexupdate > /dev/null 2>&1 || true; fi
  if [ "$user_before" = no ] && getent passwd qexupdate > /dev/null; then
    userdel qexupdate 2> /dev/null || true
  fi
  if [ "$user_before" = no ] && getent group qexupdate > /dev/null; then
    groupdel qexupdate 2> /dev/null || true
  fi
  if [ "$nspawn_before" = no ]; then rm -rf /run/systemd/nspawn; fi
  rm -rf "$scratch" "$source/$build"
}
trap cleanup EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}

# What is on the system outside the folders that change by themselves (logs, caches, the
# package database's own files), with the users and groups.
snapshot() {
  find /etc /usr /opt /srv /var/lib -xdev \
    \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/systemd/catalog \
    -o -path /etc/ld.so.cache \) -prune -o -print 2> /dev/null | sort
  ls /var/lib/dpkg/info | sort
  getent passwd | cut -d: -f1 | sort
  getent group | cut -d: -f1 | sort
}
snapshot > "$scratch/before"

echo "== building the package (tests skipped: make check ran them)"
DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" ./scripts/build-deb.sh "$build" \
  > "$scratch/build.log" 2>&1 || { tail -40 "$scratch/build.log" >&2; fail "the package build failed"; }
deb=$(ls "$build"/deb/qexupdate_*.deb)
version=$(sed -n 's/^project(qexupdate VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
case $deb in */qexupdate_"$version"_*.deb) ;; *) fail "$deb does not carry version $version" ;; esac

echo "== lintian $(basename "$deb")"
lintian --show-overrides "$deb" 2>&1 | grep -v 'with root privileges' || true  # what is overridden, and why
lintian --fail-on error,warning "$deb" > "$scratch/lintian.log" 2>&1 ||
  { grep -v 'with root privileges' "$scratch/lintian.log" >&2; fail "lintian found the above"; }
echo "lintian: no error and no warning"

echo "== apt-get install ./$(basename "$deb")"
cp "$deb" "$scratch/"
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$scratch/$(basename "$deb")" \
  > "$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; fail "apt-get install failed"; }
shown=$(echo "$version" | sed 's/\.0$//')  # as the banner shows it: 1.5 for 1.5.0
[ "$(qexupdate -V)" = "qexupdate $shown" ] || fail "qexupdate -V says: $(qexupdate -V)"
[ "$(/usr/libexec/qexupdate/doscmd --version)" = "doscmd $shown" ] || fail "doscmd --version"
man -w qexupdate > /dev/null || fail "no manual page for qexupdate"
getent passwd qexupdate > /dev/null || fail "the package made no user qexupdate"
for unit in qexupdate-update@.service qexupdate-update@.timer; do
  [ -f "/lib/systemd/system/$unit" ] || fail "no /lib/systemd/system/$unit"
done
systemd-analyze verify /lib/systemd/system/qexupdate-update@srv-catalogue.service \
  /lib/systemd/system/qexupdate-update@srv-catalogue.timer 2>&1 | grep -v '^$' &&
  fail "systemd-analyze verify found the above"
echo "qexupdate -V: $(qexupdate -V); units verified"

echo "== nightly updates through qexupdate-update@srv-catalogue.service under systemd"
# The catalogue folder: the demo library, given to the service's user.
mkdir -p "$scratch/catalogue"
cp -r demo/. "$scratch/catalogue/"
chown -R qexupdate:qexupdate "$scratch/catalogue"
# The container: this machine's /usr read-only, a copy of its /etc (with the user and the
# package's files), the catalogue folder as /srv/catalogue and this folder as /mnt.
root="$scratch/root"
mkdir -p "$root/usr/lib" "$root/srv/catalogue" "$root/mnt" "$root/var" "$root/tmp" "$root/root"
for dir in bin sbin lib lib32 lib64 libx32; do [ -L "/$dir" ] && ln -s "usr/$dir" "$root/$dir"; done
cp -a /etc "$root/etc"
: > "$root/etc/fstab"  # the host's mounts are not the container's
cp /usr/lib/os-release "$root/usr/lib/os-release"  # looked for before /usr is there
cp scripts/check-service-inside.sh "$scratch/inside.sh"
chmod 755 "$scratch/inside.sh"
timeout 240 systemd-nspawn --quiet --register=no --keep-unit -M qexupdate-check -D "$root" \
  --bind-ro=/usr --bind="$scratch/catalogue:/srv/catalogue" --bind="$scratch:/mnt" \
  --boot systemd.run=/mnt/inside.sh systemd.run_success_action=poweroff \
  systemd.run_failure_action=poweroff < /dev/null > "$scratch/boot.log" 2>&1 || true
if [ -f "$scratch/inside.done" ]; then
  cat "$scratch/inside.log"
  [ "$(cat "$scratch/inside.done")" = passed ] || fail "the service did not do what it should"
elif [ -f "$scratch/inside.log" ]; then
  tail -30 "$scratch/boot.log" >&2
  cat "$scratch/inside.log" >&2
  fail "the checks inside the container did not finish"
else
  # A machine that cannot start a container at all (no namespaces for us, say) still runs
  # the unit's own command line, as its user, in the catalogue folder, with its options file.
  tail -5 "$scratch/boot.log" >&2
  echo "no container with systemd could be started here: the unit's ExecStart line is run as its user instead"
  chmod 755 "$scratch"  # the way to the catalogue folder, for its user
  for night in 1 2; do
    runuser -u qexupdate -- env QEXUPDATE_OPTIONS=--extra sh -c \
      'cd "$1" && . /etc/qexupdate/update.conf && exec /usr/bin/qexupdate update --install-result $QEXUPDATE_OPTIONS' \
      sh "$scratch/catalogue" > "$scratch/night.log" 2>&1 ||
      { cat "$scratch/night.log" >&2; fail "night $night of the unit's command failed"; }
    [ -f "$scratch/catalogue/MASTER.DIR.$night" ] || fail "night $night kept no MASTER.DIR.$night"
  done
  [ ! -e "$scratch/catalogue/MASTER.NEW" ] || fail "the result was not installed"
  echo "two nights of the unit's command as qexupdate: the masters rotated"
fi

echo "== apt-get purge qexupdate"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq qexupdate > "$scratch/purge.log" 2>&1 ||
  { cat "$scratch/purge.log" >&2; fail "apt-get purge failed"; }
installed=no
# A system user outlives its package (files it owned may still be about); this check made
# it, so it removes it.
if [ "$user_before" = no ]; then
  userdel qexupdate
  if getent group qexupdate > /dev/null; then groupdel qexupdate; fi
fi
rm -rf "$source/$build"
snapshot > "$scratch/after"
diff "$scratch/before" "$scratch/after" > "$scratch/left" ||
  { cat "$scratch/left" >&2; fail "the system's files differ after the purge"; }
echo "package built, checked, installed, run through its service and purged: nothing left"

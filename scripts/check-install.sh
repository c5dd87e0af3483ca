#!/bin/sh
# make install into a scratch DESTDIR and make uninstall after it, as a keeper would run them:
# no package manager is started (a stand-in apt-get and dpkg-query first on the PATH say so
# if one is), qexupdate lands in bin and its helper doscmd in libexec/qexupdate, both
# stripped, the systemd service names the installed qexupdate, the installed qexupdate finds
# that helper and runs an update with it, and uninstall leaves nothing behind.
# Usage: check-install.sh SOURCE BUILD
set -u
source=$1
build=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "check-install: $*" >&2
  exit 1
}

# The prefix the build is configured with stays as it is.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ -n "$prefix" ] || prefix=/usr/local

mkdir -p "$scratch/fake-bin"
for tool in apt-get apt dpkg-query; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/package-manager-ran"\nexit 1\n' "$tool" "$scratch" \
    > "$scratch/fake-bin/$tool"
  chmod +x "$scratch/fake-bin/$tool"
done
root="$scratch/root"

PATH="$scratch/fake-bin:$PATH" make -s -C "$source" BUILD="$build" PREFIX="$prefix" \
  DESTDIR="$root" install > "$scratch/install.log" 2>&1
status=$?
[ ! -e "$scratch/package-manager-ran" ] ||
  fail "make install ran the package manager: $(cat "$scratch/package-manager-ran")"
[ "$status" -eq 0 ] || { cat "$scratch/install.log" >&2; fail "make install failed"; }

at="$root$prefix"
for file in bin/qexupdate libexec/qexupdate/doscmd share/man/man1/qexupdate.1 \
  share/man/man1/doscmd.1 share/bash-completion/completions/qexupdate; do
  [ -f "$at/$file" ] || fail "make install wrote no $prefix/$file"
done
[ ! -e "$at/bin/doscmd" ] || fail "doscmd is a helper, yet it was installed in $prefix/bin"
# The nightly service and timer, its user and its options file, the service naming the
# qexupdate and the options file of this prefix.
for file in lib/systemd/system/qexupdate-update@.service lib/systemd/system/qexupdate-update@.timer \
  lib/sysusers.d/qexupdate.conf; do
  [ -f "$at/$file" ] || fail "make install wrote no $prefix/$file"
done
unit="$at/lib/systemd/system/qexupdate-update@.service"
grep -qxF "ExecStart=$prefix/bin/qexupdate update --install-result \$QEXUPDATE_OPTIONS" "$unit" ||
  fail "the service runs: $(grep '^ExecStart=' "$unit")"
options=$(sed -n 's/^EnvironmentFile=-\(.*\/update\.conf\)$/\1/p' "$unit")
[ -n "$options" ] && [ -f "$root$options" ] || fail "make install wrote no ${options:-options file}"
for program in bin/qexupdate libexec/qexupdate/doscmd; do
  [ -x "$at/$program" ] || fail "$prefix/$program cannot be run"
  if command -v readelf > /dev/null && readelf -S "$at/$program" | grep -q '\.symtab'; then
    fail "$prefix/$program is not stripped"
  fi
done

# The installed qexupdate finds its helper: an update lists a folder through it.
library="$scratch/library"
mkdir -p "$library/files"
printf 'x' > "$library/files/GAME.ZIP"
printf '%s\r\n' "$library/files" > "$library/DIRLIST"
printf 'GAME.ZIP            9  01-12-90  A game\r\n' > "$library/MASTER.DIR"
(cd "$library" && env -u COMSPEC "$at/bin/qexupdate" update > "$scratch/update.log" 2>&1) ||
  { cat "$scratch/update.log" >&2; fail "the installed qexupdate could not update"; }
grep -q '^GAME.ZIP            1  01-12-90  A game' "$library/MASTER.NEW" ||
  fail "the installed update did not write the current size: $(cat "$library/MASTER.NEW")"

# The bash completion offers the jobs and a job's options.
if command -v bash > /dev/null; then
  words=$(bash -c '. "$1"; COMP_WORDS=(qexupdate du); COMP_CWORD=1; _qexupdate;
    echo "${COMPREPLY[*]}"; COMP_WORDS=(qexupdate list --); COMP_CWORD=2; _qexupdate;
    echo "${COMPREPLY[*]}"' sh "$at/share/bash-completion/completions/qexupdate")
  [ "$words" = "duplicates
--master --output --append --help" ] || fail "the completion offers: $words"
fi

PATH="$scratch/fake-bin:$PATH" make -s -C "$source" BUILD="$build" DESTDIR="$root" uninstall \
  > "$scratch/uninstall.log" 2>&1 || { cat "$scratch/uninstall.log" >&2; fail "make uninstall failed"; }
left=$(find "$root" -type f -o -type l)
[ -z "$left" ] || fail "make uninstall left: $left"
[ ! -e "$at/libexec/qexupdate" ] || fail "make uninstall left the helper's folder"
echo "installed and uninstalled under $prefix"

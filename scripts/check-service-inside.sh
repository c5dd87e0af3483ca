#!/bin/sh
# Run by scripts/check-package.sh in a container whose PID 1 is systemd, with the package
# installed and the demo library as /srv/catalogue: nights of the update through the
# installed qexupdate-update@srv-catalogue.service, a night the folder is busy, and a night
# that fails. Writes what it saw to /mnt/inside.log and "passed" or "failed" to
# /mnt/inside.done.
exec > /mnt/inside.log 2>&1
result=failed
trap 'echo "$result" > /mnt/inside.done' EXIT
unit=qexupdate-update@srv-catalogue.service
folder=/srv/catalogue
fail() {
  echo "inside: $*"
  systemctl status --no-pager "$unit"
  journalctl --no-pager -u "$unit" -o cat
  exit 1
}
state() {
  systemctl show -P "$1" "$unit"
}
# Starts a night and waits until it has ended, done or failed (not while it waits to be
# tried again); false when it failed.
night() {
  systemctl start "$unit"
  for i in $(seq 300); do
    case $(state ActiveState)/$(state SubState) in
      inactive/dead) return 0 ;;
      failed/*) return 1 ;;
    esac
    sleep 0.1
  done
  fail "the night did not end"
}

echo "systemd $(systemctl --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p') is PID 1: $(ps -p 1 -o comm=)"
# Installed, not enabled.
[ -z "$(systemctl list-units --all --no-legend 'qexupdate-update@*')" ] ||
  fail "a unit of the package was started at install: $(systemctl list-units --all 'qexupdate-update@*')"

for night in 1 2; do
  night || fail "night $night failed"
  [ "$(state Result)" = success ] || fail "night $night: Result=$(state Result)"
  [ -f "$folder/MASTER.DIR.$night" ] || fail "night $night kept no MASTER.DIR.$night"
done
[ "$(stat -c %U "$folder/MASTER.DIR")" = qexupdate ] || fail "the master is not the service user's"
[ ! -e "$folder/MASTER.NEW" ] || fail "MASTER.NEW is still there"
journalctl --no-pager -u "$unit" -o cat | grep -q '^MASTER.NEW installed as MASTER.DIR; ' ||
  fail "the journal lacks the update's summary"
echo "two nights: $(ls "$folder" | tr '\n' ' ')"

# A folder another job holds: refused with 75, which is no failure, and tried again.
mkdir -p "/run/systemd/system/$unit.d"
printf '[Service]\nRestartSec=1s\n' > "/run/systemd/system/$unit.d/soon.conf"
systemctl daemon-reload
(exec 9< "$folder" && flock 9 && exec sleep 600) &  # the sleep itself holds the lock
holder=$!
sleep 0.5
systemctl start --no-block "$unit"
for i in $(seq 100); do
  [ "$(state NRestarts)" -ge 1 ] 2> /dev/null && break
  sleep 0.2
done
restarts=$(state NRestarts)
[ "$restarts" -ge 1 ] || fail "a busy folder was not tried again"
! systemctl is-failed --quiet "$unit" || fail "a busy folder counts as a failure"
journalctl --no-pager -u "$unit" -o cat |
  grep -q '^qexupdate: Another update is running in this folder at the start of the update$' ||
  fail "the journal lacks the refusal"
kill "$holder"
for i in $(seq 150); do
  [ -f "$folder/MASTER.DIR.3" ] && [ "$(state ActiveState)" = inactive ] && break
  sleep 0.2
done
[ -f "$folder/MASTER.DIR.3" ] && [ "$(state Result)" = success ] ||
  fail "the night retried did not install its result"
echo "a busy folder: refused with 75, not failed, tried again and done once free"
rm -r "/run/systemd/system/$unit.d"
systemctl daemon-reload

# A night that fails: the unit is failed, and status and the journal say why.
mv "$folder/MASTER.DIR" "$folder/MASTER.OUT"
night && fail "a night without its master did not fail"
systemctl is-failed --quiet "$unit" || fail "the failed night is not failed: $(state ActiveState)"
message='qexupdate: the master directory MASTER.DIR is not there'
systemctl status --no-pager -n 5 "$unit" | grep -qF "$message" || fail "status lacks: $message"
journalctl --no-pager -u "$unit" -o cat | grep -qxF "$message" || fail "the journal lacks it"
echo "a failed night: $(state ActiveState), '$message' in status and journal"
echo "the service's exposure: $(systemd-analyze security "$unit" 2> /dev/null | tail -1)"
result=passed

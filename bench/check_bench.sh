#!/bin/sh
# The check of the archives beside the two usual archive testers over the same files: each
# reads every byte and decompresses every entry (`bsdtar -xOf FILE >/dev/null`,
# `unzip -tq FILE`, and `bsdtar -tf` for what a listing costs). The files are in the page
# cache, so the figures are the decompressors' and the programs' own. Medians of RUNS runs
# and the ratio to the faster tester (below 1 is faster); then the peak memory of the check
# (the job and its reader together) over the same files and over one large archive.
#   bench/check_bench.sh [BUILD_DIR] [ARCHIVES]      RUNS=5 by default
# Needs bsdtar (libarchive-tools), unzip and python3; the archives are made by python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
archives=${2:-300}
runs=${RUNS:-5}
qexupdate=$build/qexupdate
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in bsdtar unzip python3; do
  command -v $tool >/dev/null || { echo "check_bench: $tool is needed" >&2; exit 1; }
done

# A library of ZIP archives of about 1 MB each: text (a catalogue's lines, deflated about
# four to one) and some bytes that do not compress (stored), as a file area holds them.
mkdir -p "$work/files" "$work/big"
python3 - "$work/files" "$archives" <<'PY'
import os, random, sys, zipfile
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(27)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(4000)]
for i in range(count):
    with zipfile.ZipFile(os.path.join(folder, "A%05d.ZIP" % i), "w") as z:
        z.writestr("FILE_ID.DIZ", "Archive %d of the bench\r\nA second line\r\n" % i)
        text = b" ".join(rng.choice(words) for _ in range(rng.randint(150000, 400000)))
        z.writestr("README.TXT", text, zipfile.ZIP_DEFLATED)
        z.writestr("PROGRAM.EXE", rng.randbytes(rng.randint(50000, 300000)), zipfile.ZIP_STORED)
PY
# One large archive: 400 MB of text in one entry, for the memory bound.
python3 - "$work/big/LARGE.ZIP" <<'PY'
import random, sys, zipfile
rng = random.Random(7)
line = b" ".join(bytes(rng.choice(b"abcdefghij") for _ in range(6)) for _ in range(2000))
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("DATA.TXT", "w", force_zip64=True) as member:
        for _ in range(400 * 1024 * 1024 // len(line)):
            member.write(line)
PY
printf 'files\r\n' > "$work/DIRLIST"
printf 'big\r\n' > "$work/DIRLIST.BIG"
printf '' > "$work/MASTER.DIR"
cd "$work"
bytes=$(cat files/*.ZIP | wc -c)
cat files/*.ZIP big/LARGE.ZIP > /dev/null  # into the page cache

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timed() {  # name command...
  name=$1
  shift
  for _ in $(seq "$runs"); do
    start=$(now)
    "$@" >/dev/null 2>&1 || true
    end=$(now)
    echo "$end - $start" | bc
  done | median > "$work/$name.median"
}
checkAll() { rm -f REPORT.TXT; "$qexupdate" check --all --report REPORT.TXT; }
bsdtarRead() { for f in files/*.ZIP; do bsdtar -xOf "$f" >/dev/null; done; }
bsdtarList() { for f in files/*.ZIP; do bsdtar -tf "$f" >/dev/null; done; }
unzipTest() { for f in files/*.ZIP; do unzip -tq "$f" >/dev/null; done; }

timed check checkAll
timed bsdtar bsdtarRead
timed bsdtarlist bsdtarList
timed unzip unzipTest
checkAll >/dev/null || { echo "check_bench: the check found fault with sound archives" >&2; exit 1; }

c=$(cat check.median) b=$(cat bsdtar.median) l=$(cat bsdtarlist.median) u=$(cat unzip.median)
faster=$(echo "if ($b < $u) $b else $u" | bc)
echo "$archives archives, $bytes bytes, medians of $runs runs (s):"
printf '  qexupdate check --all      %8.3f   %.2f x the faster tester\n' "$c" "$(echo "$c / $faster" | bc -l)"
printf '  bsdtar -xOf (each file)    %8.3f\n' "$b"
printf '  unzip -tq (each file)      %8.3f\n' "$u"
printf '  bsdtar -tf (list only)     %8.3f\n' "$l"
printf '  throughput of the check    %8.1f MB/s\n' "$(echo "$bytes / $c / 1000000" | bc -l)"

peak() {  # the peak resident memory (KiB) of the job and its children
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1
}
rm -f REPORT.TXT
small=$( (/usr/bin/time -f '%M' "$qexupdate" check --all --report REPORT.TXT >/dev/null) 2>&1 | tail -1)
rm -f REPORT.TXT
large=$( (/usr/bin/time -f '%M' "$qexupdate" check --all --dirlist DIRLIST.BIG --report REPORT.TXT >/dev/null) 2>&1 | tail -1)
largeBytes=$(wc -c < big/LARGE.ZIP)
echo "peak memory of the check (the job or its reader, the larger): $small KiB over the library,"
echo "  $large KiB over one archive of $largeBytes bytes holding 400 MiB in one entry"

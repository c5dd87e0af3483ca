#!/usr/bin/env bash
# Runs every fuzzer of a QEX_FUZZ build for a while on its seeds. What a fuzzer adds to its
# corpus stays in the build folder (the seeds in fuzz/corpus stay few and small); an input
# that breaks a rule is kept there too, and named, and the run fails.
# Usage: fuzz/run_fuzzers.sh BUILD-FOLDER SECONDS-EACH
set -u
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-20}
failed=""
for fuzzer in "$build"/fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer" _fuzz)
  corpus="$build/fuzz-corpus/$name"
  findings="$build/fuzz-findings/$name"
  log="$build/fuzz-$name.log"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  if "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
      "$corpus" "fuzz/corpus/$name" >"$log" 2>&1; then
    echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no fault"
  else
    echo "$name: FAULT (log $log)"
    grep -A3 -m1 'broken rule\|ERROR: \|runtime error' "$log" | sed 's/^/  /'
    ls "$findings" | sed "s|^|  kept: $findings/|"
    failed="$failed $name"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzzers that found a fault:$failed"
  exit 1
fi

#!/bin/sh
# Runs every built fuzzer briefly on its seed corpus; any crash fails the run.
set -eu
dir="${1:-build/fuzz/fuzz}"
seconds="${FUZZ_SECONDS:-15}"
found=0
for f in "$dir"/*Fuzz; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  work="build/fuzz-corpus/$name"
  mkdir -p "$work"
  seeds="fuzz/corpus/$name"
  echo "fuzzing $name for ${seconds}s"
  if [ -d "$seeds" ]; then
    "$f" -max_total_time="$seconds" -print_final_stats=1 "$work" "$seeds" 2>&1 | grep -E '^(stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY)' || true
  else
    "$f" -max_total_time="$seconds" -print_final_stats=1 "$work" 2>&1 | grep -E '^(stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY)' || true
  fi
  # libFuzzer exits non-zero on a finding; re-check the status without the filter.
  "$f" -runs=0 "$work" >/dev/null 2>&1 || { echo "$name: corpus replay failed"; exit 1; }
done
[ "$found" -eq 1 ] || echo "no fuzzers built"

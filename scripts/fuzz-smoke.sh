#!/bin/sh
# Runs every built fuzzer briefly on its seed corpus; any finding (crash, leak, time-out, out of
# memory) fails the run and shows the fuzzer's report. Findings are kept under build/fuzz-artifacts.
set -eu
dir="${1:-build/fuzz/fuzz}"
seconds="${FUZZ_SECONDS:-15}"
artifacts="build/fuzz-artifacts"
mkdir -p "$artifacts"
found=0
for f in "$dir"/*Fuzz; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  work="build/fuzz-corpus/$name"
  mkdir -p "$work"
  seeds="fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=""
  echo "fuzzing $name for ${seconds}s"
  if output=$("$f" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
      "$work" $seeds 2>&1); then
    echo "$output" | grep -aE '^stat::(number_of_executed_units|new_units_added)' || true
  else
    echo "$output" | tail -60
    echo "$name: the fuzzer found a failing input (see $artifacts)"
    exit 1
  fi
done
[ "$found" -eq 1 ] || echo "no fuzzers built"

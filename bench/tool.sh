#!/bin/sh
# Whole-process time of `vantiro agents --json` against `ps -eo pid,ppid,rss,pcpu,args` (the same
# table, printed by ps) in one hyperfine run of the release build. The tool samples twice, 0.5 s
# apart, so that its CPU figures are rates; the single-sample form (VANTIRO_SAMPLE_INTERVAL=0,
# CPU averaged since each process started, as ps shows it) is measured beside it.
set -eu
tool=${VANTIRO_TOOL:-build/release/vantiro}
if [ ! -x "$tool" ]; then
  echo "missing $tool: run cmake --preset release && cmake --build --preset release --target vantiro" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
# Every command goes through env, so that none of them pays for it alone.
run="env HOME=$work/home"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), processes: $(ls /proc | grep -c '^[0-9]')"
hyperfine -N --warmup 3 --min-runs 20 --export-csv "$work/times.csv" \
  -n ps "$run ps -eo pid,ppid,rss,pcpu,args" \
  -n "agents --json (one sample)" "$run VANTIRO_SAMPLE_INTERVAL=0 $tool agents --json" \
  -n "agents --json" "$run $tool agents --json"

awk -F, 'NR > 1 { gsub(/"/, "", $1); name[NR] = $1; mean[NR] = $2 }
  END {
    for (i = 3; i <= NR; i++)
      printf "%s: %.2f ms, %.2f x ps (%.2f ms)\n", name[i], mean[i] * 1000, mean[i] / mean[2], mean[2] * 1000
  }' "$work/times.csv"

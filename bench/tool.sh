#!/bin/sh
# CPU time (user + system) of `vantiro agents --json` against `ps -eo pid,ppid,rss,pcpu,args`
# (the same table, printed by ps), run in interleaved rounds by bench/cpu-compare.py with the
# release build. The one-sample form (VANTIRO_SAMPLE_INTERVAL=0, CPU averaged since each process
# started, as ps shows it) has the target: 0.5 x ps or less. The default form samples twice, 0.5 s
# apart, so that its CPU figures are rates. PROCESSES=N first starts N idle `sleep`s (default
# 1000), the table the target is set for.
set -eu
cd "$(dirname "$0")/.."
. bench/release-tool.inc
processes="${PROCESSES:-1000}"
. bench/sleepers.inc
work=$(mktemp -d)
cleanup() {
  stop_sleepers
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
start_sleepers "$processes"
mkdir -m 700 "$work/home" "$work/run"
# Every command goes through env, so that none of them pays for it alone; the tool's folders are
# all in the temporary home, so it never finds a running app to ask instead.
run="env HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config XDG_STATE_HOME=$work/home/.local/state"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), processes: $(ls /proc | grep -c '^[0-9]')"
python3 bench/cpu-compare.py --rounds "${ROUNDS:-20}" \
  "ps=$run ps -eo pid,ppid,rss,pcpu,args" \
  "agents --json (one sample)=$run VANTIRO_SAMPLE_INTERVAL=0 $tool agents --json" \
  "agents --json=$run $tool agents --json"

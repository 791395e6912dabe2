#!/bin/sh
# The whole gate process, answered allow by a running vantiro-app, against spawning /bin/true in
# the same hyperfine run; both read the same hook payload from standard input. Prints the ratio of
# the mean times (target: at most 1.3). Needs the release build (make bench builds it).
set -eu
cd "$(dirname "$0")/.."
gate="${GATE:-build/release/vantiro-gate}"
app="${APP:-build/release/vantiro-app}"
payload="tests/fixtures/hook-payloads/claude-pre-tool-use-bash.json"
runs="${RUNS:-2000}"
[ -x "$gate" ] && [ -x "$app" ] || { echo "build the release preset first"; exit 1; }

home=$(mktemp -d /tmp/vt-bench-XXXXXX)
log="$home/app.log"
HOME="$home" "$app" 2>"$log" &
app_pid=$!
trap 'kill $app_pid 2>/dev/null; wait $app_pid 2>/dev/null; rm -rf "$home"' EXIT INT TERM
socket="$home/Library/Application Support/Vantiro/gate.sock"
i=0
while [ ! -S "$socket" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i + 1)); done
[ -S "$socket" ] || { echo "vantiro-app did not start"; cat "$log"; exit 1; }

# The gate must really be asking (a failing gate would look fast): one debug run must be silent.
export HOME="$home"
if [ -n "$(VANTIRO_DEBUG=1 "$gate" --agent claude-code --event auto --tag vantiro <"$payload" 2>&1)" ]; then
  echo "the gate reported an error"; exit 1
fi
before=$(grep -c ': allow$' "$log" || true)

csv="$home/results.csv"
hyperfine --style basic --warmup 200 --runs "$runs" --export-csv "$csv" \
  -n gate "$gate --agent claude-code --event auto --tag vantiro <$payload" \
  -n true "/bin/true <$payload"

after=$(grep -c ': allow$' "$log" || true)
asked=$((after - before))
gate_mean=$(awk -F, '$1=="gate"{print $2}' "$csv")
true_mean=$(awk -F, '$1=="true"{print $2}' "$csv")
awk -v g="$gate_mean" -v t="$true_mean" -v asked="$asked" -v runs="$runs" 'BEGIN {
  printf "gate %.3f ms, /bin/true %.3f ms: ratio %.2f (target at most 1.3); requests answered by the app: %d of %d runs plus warm-up\n",
         g * 1000, t * 1000, g / t, asked, runs
}'

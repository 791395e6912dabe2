#!/bin/sh
# The gate's cost for what an agent may put on its standard input, on a pipe as agents use:
#  - a 100 MiB payload (a Write of a large file), against `cat` reading the same pipe (the anchor);
#  - a small payload whose writer keeps its end open (the gate must go on after a short pause).
# Prints wall time and peak RSS (GNU time) of each and the 100 MiB ratios to cat. No app runs: the
# request fails at once, so what is measured is reading and decoding the input. Needs the release
# build (make bench builds it); GATE= measures another binary.
set -eu
cd "$(dirname "$0")/.."
gate="${GATE:-build/release/vantiro-gate}"
[ -x "$gate" ] || { echo "build the release preset first"; exit 1; }
work=$(mktemp -d /tmp/vt-payload-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
payload="$work/payload.json"
{
  printf '{"session_id":"bench","cwd":"/w","hook_event_name":"PreToolUse","tool_name":"Write",'
  printf '"tool_input":{"file_path":"/w/big","content":"'
  head -c 104857600 /dev/zero | tr '\0' 'x'
  printf '"}}'
} >"$payload"
export HOME="$work" VANTIRO_GATE_SOCKET="$work/none.sock"
args="--agent claude-code --event auto --tag vantiro"

# seconds and KiB of the command reading the pipe
timed() { /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>&1 || true; tail -n 1 "$work/t"; }

set -- $(cat "$payload" | timed cat)
cat_s=$1 cat_kib=$2
set -- $(cat "$payload" | timed "$gate" $args)
gate_s=$1 gate_kib=$2
echo "100 MiB payload: gate ${gate_s} s, ${gate_kib} KiB peak; cat ${cat_s} s, ${cat_kib} KiB peak"
awk -v gs="$gate_s" -v cs="$cat_s" -v gk="$gate_kib" -v ck="$cat_kib" 'BEGIN {
  printf "ratio gate/cat: time %.2f, peak memory %.2f\n", (cs > 0 ? gs / cs : 0), gk / ck }'

# The writer stays for 6 s; a gate that waited for the end of its input would be stopped at 5 s.
set -- $({ printf '{"session_id":"bench"}'; sleep 6; } | timed timeout 5 "$gate" $args)
echo "payload then input left open: gate ${1} s, ${2} KiB peak (5 s means it waited for the end)"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (machine shared with other builds)"

#!/usr/bin/env bash
# Three real Claude Code sessions, driven by the stand-in model on loopback, each run a sequence
# of memory-heavy steps (bench/squeeze-step.c: grows over RAMP_SECONDS, holds HOLD_SECONDS,
# exits), sized so that all of them at once need about 1.5x the memory there is. The same
# scenario runs three ways, one after the other:
#   none:     nothing guards; the kernel's OOM killer acts;
#   earlyoom: earlyoom in the foreground with its defaults;
#   vantiro:  vantiro-app --headless with default settings, its hook installed for Claude Code;
#   vantiro-learned: the same, after one session has run one step alone while the app watched,
#             as on a machine where the app has seen this work before. The warm-up is not timed.
# Before them the steps run one after another with no agent: the serial baseline.
# For each run: steps completed, steps and agents killed, the lowest available memory, the time
# from launching the agents until every step was done or given up (and its ratio to the serial
# baseline), and the time steps spent held. Writes table.md, memory.png and the raw logs to
# SQUEEZE_RESULTS (default bench/results/squeeze).
#
# SQUEEZE_MEMORY=3G confines everything the bench starts in a memory control group of that size
# (created and removed here; needs root) and sizes the steps from it; without it the run is
# host-wide and sized from MemAvailable. Other knobs: BUILD (default build/release), STEPS per
# agent (3), RAMP_SECONDS (15), HOLD_SECONDS (3), MODES ("none earlyoom vantiro"), and
# VANTIRO_TEST_AGENTS_CACHE (the end-to-end tests' CLI cache; Claude Code is installed there when
# missing). Not run in CI. Everything it started is killed and its group and homes removed on
# any exit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build/release}
app=$build/vantiro-app; tool=$build/vantiro; gate=$build/vantiro-gate; model_server=$build/tests/fake-model-server
results=${SQUEEZE_RESULTS:-$root/bench/results/squeeze}
confine=${SQUEEZE_MEMORY:-}
agents=3
steps=${STEPS:-3}; ramp=${RAMP_SECONDS:-15}; hold=${HOLD_SECONDS:-3}
modes=${MODES:-none earlyoom vantiro vantiro-learned}
claude_version=2.1.346
cache=${VANTIRO_TEST_AGENTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantiro-test-agents}

for p in "$app" "$tool" "$gate" "$model_server"; do [ -x "$p" ] || { echo "build first: $p is missing" >&2; exit 1; }; done
command -v cc >/dev/null || { echo "needs a C compiler (cc)" >&2; exit 1; }
[[ $steps =~ ^[1-9][0-9]?$ && $ramp =~ ^[0-9]+$ && $hold =~ ^[0-9]+$ ]] || { echo "STEPS, RAMP_SECONDS, HOLD_SECONDS: whole numbers" >&2; exit 1; }
app=$(realpath "$app"); tool=$(realpath "$tool"); gate=$(realpath "$gate"); model_server=$(realpath "$model_server")
mkdir -p "$results"; results=$(realpath "$results")

work=$(mktemp -d /tmp/vt-squeeze-XXXXXX)
group=""          # our control group's folder, when confined
group_kind=""     # v1 or v2
leaders=()        # process groups we started
monitor_pid=""

cleanup() {
  set +e
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null
  for p in "${leaders[@]}"; do kill -KILL -- "-$p" 2>/dev/null || kill -KILL "$p" 2>/dev/null; done
  if [ -n "$group" ] && [ -d "$group" ]; then
    # Whatever is still in the group was started by this bench.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      local left=""
      while read -r p; do [ -n "$p" ] && { kill -KILL "$p" 2>/dev/null; left=1; }; done <"$group/cgroup.procs"
      [ -z "$left" ] && rmdir "$group" 2>/dev/null && break
      sleep 0.3
    done
    [ -d "$group" ] && echo "could not remove $group" >&2
  fi
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

bytes_of() {  # 3G, 512M, 1073741824 -> bytes
  local n=${1%[KkMmGg]} unit=${1: -1}
  [[ $n =~ ^[0-9]+$ ]] || { echo "not a size: $1" >&2; exit 1; }
  case $unit in [Kk]) echo $((n << 10)) ;; [Mm]) echo $((n << 20)) ;; [Gg]) echo $((n << 30)) ;; *) echo "$n" ;; esac
}

host_available() {
  local k v _
  while read -r k v _; do [ "$k" = MemAvailable: ] && { echo $((v * 1024)); return; }; done </proc/meminfo
}

# The room under our group's limit, counted as the app counts it: limit - usage + inactive file
# pages, never more than the machine has.
available_now() {
  local host; host=$(host_available)
  [ -z "$group" ] && { echo "$host"; return; }
  local usage k v inactive=0
  if [ "$group_kind" = v1 ]; then
    read -r usage <"$group/memory.usage_in_bytes"
    while read -r k v; do [ "$k" = total_inactive_file ] && inactive=$v; done <"$group/memory.stat"
  else
    read -r usage <"$group/memory.current"
    while read -r k v; do [ "$k" = inactive_file ] && inactive=$v; done <"$group/memory.stat"
  fi
  local room=$((limit_bytes - usage + inactive))
  ((room > limit_bytes)) && room=$limit_bytes
  ((room < 0)) && room=0
  ((room < host)) && echo "$room" || echo "$host"
}

# A confining control group of its own, directly under the hierarchy's root.
if [ -n "$confine" ]; then
  limit_bytes=$(bytes_of "$confine")
  if grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
    group_kind=v2; group=/sys/fs/cgroup/vantiro-squeeze-$$
    grep -qw memory /sys/fs/cgroup/cgroup.subtree_control || echo +memory >/sys/fs/cgroup/cgroup.subtree_control
    mkdir "$group"
    echo "$limit_bytes" >"$group/memory.max"
    echo 0 >"$group/memory.swap.max" 2>/dev/null || true
  elif [ -d /sys/fs/cgroup/memory ]; then
    group_kind=v1; group=/sys/fs/cgroup/memory/vantiro-squeeze-$$
    mkdir "$group"
    echo "$limit_bytes" >"$group/memory.limit_in_bytes"
  else
    echo "no memory controller to confine the run in" >&2; exit 1
  fi
fi

oom_kills() {  # the kernel's OOM kills so far: in our group when confined, else machine-wide
  local k v
  if [ "$group_kind" = v1 ]; then
    while read -r k v; do [ "$k" = oom_kill ] && { echo "$v"; return; }; done <"$group/memory.oom_control"
  elif [ "$group_kind" = v2 ]; then
    while read -r k v; do [ "$k" = oom_kill ] && { echo "$v"; return; }; done <"$group/memory.events"
  else
    while read -r k v; do [ "$k" = oom_kill ] && { echo "$v"; return; }; done </proc/vmstat
  fi
  echo 0
}

# Runs a command in its own process group, inside our control group when confined; sets `started`.
start() {  # output-file command args...
  local out=$1; shift
  if [ -n "$group" ]; then
    setsid sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$group" "$@" >"$out" 2>&1 </dev/null &
  else
    setsid "$@" >"$out" 2>&1 </dev/null &
  fi
  started=$!
  leaders+=("$started")
}

stop() {  # pid: the polite signal, then the hard one
  kill -TERM -- "-$1" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

monitor() {  # file: "epoch available" every 0.2 s
  while :; do echo "$EPOCHREALTIME $(available_now)"; sleep 0.2; done >"$1"
}

# Claude Code from the end-to-end tests' cache, installed there as those tests install CLIs.
claude="$cache/claude-$claude_version/node_modules/.bin/claude"
if [ ! -x "$claude" ]; then
  echo "installing @anthropic-ai/claude-code@$claude_version into $cache"
  staging="$cache/claude-$claude_version.staging-$$"
  mkdir -p "$cache"; rm -rf "$staging"
  HOME="$cache/npm-home" npm_config_cache="$cache/npm-cache" npm_config_update_notifier=false \
    npm install --prefix "$staging" --no-audit --no-fund --fetch-retries=1 "@anthropic-ai/claude-code@$claude_version" >"$work/npm.log" 2>&1 ||
    { cat "$work/npm.log" >&2; rm -rf "$staging"; exit 1; }
  mv "$staging" "$cache/claude-$claude_version" 2>/dev/null || rm -rf "$staging"
fi
[ -x "$claude" ] || { echo "Claude Code is not installed at $claude" >&2; exit 1; }

step="$work/squeeze-step"
cc -O2 -o "$step" bench/squeeze-step.c

# Sizes: each step takes half of what is available now, so three at once need 1.5x of it.
available0=$(available_now)
step_mib=$((available0 / 2 / 1048576))
gib() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1073741824 }'; }
machine="$(nproc) cores, $(gib $(($(awk '/MemTotal/ {print $2}' /proc/meminfo) * 1024))) GiB RAM, swap $(gib $(($(awk '/SwapTotal/ {print $2}' /proc/meminfo) * 1024))) GiB, kernel $(uname -r)"
where=${confine:+"in a memory control group ($group_kind) limited to $confine"}
where=${where:-host-wide}
echo "$machine; $where; available $(gib "$available0") GiB; $agents agents x $steps steps of $step_mib MiB (ramp ${ramp} s, hold ${hold} s)"

monitor "$work/serial.mem" & monitor_pid=$!
serial_start=$EPOCHREALTIME
start "$work/serial.out" sh -c "for i in \$(seq 1 $((agents * steps))); do '$step' $step_mib $ramp $hold '$work/serial.steps' serial; done"
wait "$started" || true
serial_end=$EPOCHREALTIME
kill "$monitor_pid"; wait "$monitor_pid" 2>/dev/null || true; monitor_pid=""
serial=$(awk -v a="$serial_start" -v b="$serial_end" 'BEGIN { printf "%.1f", b - a }')
serial_done=$(grep -c '^done' "$work/serial.steps" || true)
echo "serial baseline: $serial s, $serial_done of $((agents * steps)) steps done"

claude_env() {  # home model
  echo "HOME=$1 PATH=$PATH TERM=dumb NO_COLOR=1 XDG_CONFIG_HOME=$1/.config XDG_STATE_HOME=$1/.local/state" \
    "XDG_CACHE_HOME=$1/.cache XDG_DATA_HOME=$1/.local/share XDG_RUNTIME_DIR=$1/.run" \
    "ANTHROPIC_BASE_URL=$2 ANTHROPIC_API_KEY=x DISABLE_AUTOUPDATER=1 DISABLE_TELEMETRY=1" \
    "DISABLE_ERROR_REPORTING=1 CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1"
}

step_prompt() {  # steps-file label times -> what the stand-in model is asked to have the agent run
  echo "Run this shell command with your shell tool, then say Done: RUN<<$step $step_mib $ramp $hold $1 $2>> TIMES<<$3>>"
}

run_mode() {  # mode -> one line of results in $work/MODE.row
  local mode=$1 h=$work/$1 model pids=() i
  mkdir -p "$h/.run" && chmod 700 "$h/.run"
  start "$work/$mode.model" "$model_server"; local model_pid=$started
  for _ in $(seq 1 100); do [ -s "$work/$mode.model" ] && break; sleep 0.05; done
  model=$(head -1 "$work/$mode.model")
  local env; env=$(claude_env "$h" "$model")
  local guard_pid=""
  case $mode in
    earlyoom)
      command -v earlyoom >/dev/null || { echo "earlyoom: not installed (apt-get install earlyoom), skipped"; stop "$model_pid"; return; }
      start "$work/earlyoom.log" earlyoom; guard_pid=$started ;;
    vantiro|vantiro-learned)
      env -i $env "$tool" hooks install --claude --gate-path "$gate" >"$work/hooks.out" 2>&1
      start "$work/app.err" env -i $env "$app" --headless; guard_pid=$started
      for _ in $(seq 1 200); do [ -S "$h/.run/vantiro/gate.sock" ] && break; sleep 0.05; done
      [ -S "$h/.run/vantiro/gate.sock" ] || { echo "vantiro-app did not start"; cat "$work/app.err"; exit 1; } ;;
  esac
  if [ "$mode" = vantiro-learned ]; then
    mkdir -p "$h/warmup"
    local warm; warm=$(step_prompt "$work/$mode.warmup" warmup 1)
    (cd "$h/warmup" && env -i $env "$claude" -p "$warm" --allowedTools Bash >"$work/$mode.warmup.out" 2>&1) || true
    grep -q '^done' "$work/$mode.warmup" 2>/dev/null || { echo "the warm-up step did not complete"; cat "$work/$mode.warmup.out"; exit 1; }
  fi
  sleep 1
  local kills0; kills0=$(oom_kills)
  monitor "$work/$mode.mem" & monitor_pid=$!
  local launched=$EPOCHREALTIME
  echo "$launched" >"$work/$mode.launched"
  for i in $(seq 1 $agents); do
    mkdir -p "$h/project$i"
    local prompt; prompt=$(step_prompt "$work/$mode.steps" "agent$i" "$steps")
    start "$work/$mode.agent$i.out" sh -c 'cd "$0" && exec env -i $1 "$2" -p "$3" --allowedTools Bash' \
      "$h/project$i" "$env" "$claude" "$prompt"
    pids+=("$started")
  done
  if [ "$mode" = vantiro ]; then  # what the limit detection says while the agents work
    (sleep $((ramp / 2 + 3)); env -i $env "$tool" status >"$work/status-during.txt" 2>&1) &
  fi
  # Every step done or given up, or a deadline well past any fair run.
  local deadline=$((${serial%.*} * 4 + 300)) killed_agents=0 st
  for i in "${!pids[@]}"; do
    local p=${pids[$i]} waited=0
    while kill -0 "$p" 2>/dev/null && [ "$(awk -v a="$launched" -v b="$EPOCHREALTIME" 'BEGIN { print int(b - a) }')" -lt "$deadline" ]; do sleep 0.2; done
    kill -0 "$p" 2>/dev/null && { echo "$mode: agent$((i + 1)) still running at the deadline, stopped"; stop "$p"; }
    st=0; wait "$p" 2>/dev/null || st=$?
    echo "agent$((i + 1)) $st" >>"$work/$mode.exits"
    ((st >= 128)) && killed_agents=$((killed_agents + 1))
  done
  local finished=$EPOCHREALTIME
  kill "$monitor_pid"; wait "$monitor_pid" 2>/dev/null || true; monitor_pid=""
  local kills=$(($(oom_kills) - kills0))
  [[ $mode == vantiro* ]] && env -i $env "$tool" status >"$work/status-after-$mode.txt" 2>&1 || true
  [ -n "$guard_pid" ] && stop "$guard_pid"
  stop "$model_pid"
  local started_steps done_steps
  started_steps=$(grep -c '^start' "$work/$mode.steps" 2>/dev/null || true)
  done_steps=$(grep -c '^done' "$work/$mode.steps" 2>/dev/null || true)
  local killer="kernel OOM killer x$kills"
  if [ "$mode" = earlyoom ]; then
    local e; e=$(grep -c '^sending SIG[A-Z]* to process' "$work/earlyoom.log" || true)
    killer="earlyoom x$e, kernel x$kills"
  fi
  ((kills == 0)) && [ "$mode" != earlyoom ] && killer="none"
  # Held spans from the app's log: a hold, then the allow that says how long the gate waited.
  : >"$work/$mode.held"
  local held=0
  if [[ $mode == vantiro* ]]; then
    local log=$h/.local/state/vantiro/vantiro-app.log
    cp "$log" "$work/$mode-app.log" 2>/dev/null || true
    { grep -E 'gate [a-z-]+ preToolUse .*held=[0-9]+ms: allow' "$log" 2>/dev/null || true; } | while read -r stamp rest; do
      local ms=${rest##*held=}; ms=${ms%%ms:*}
      ((ms > 0)) || continue
      local end; end=$(date -d "$stamp" +%s)
      echo "$(awk -v e="$end" -v m="$ms" -v l="$launched" 'BEGIN { printf "%.1f %.1f", e - m / 1000 - l, e - l }')"
    done >"$work/$mode.held"
    held=$(awk '{ s += $2 - $1 } END { printf "%.0f", s }' "$work/$mode.held")
  fi
  local total lowest
  total=$(awk -v a="$launched" -v b="$finished" 'BEGIN { printf "%.1f", b - a }')
  lowest=$(awk 'NR == 1 || $2 < m { m = $2 } END { printf "%.2f", m / 1073741824 }' "$work/$mode.mem")
  echo "$mode: $done_steps of $((agents * steps)) steps done, $((started_steps - done_steps)) killed, $killed_agents agents killed ($killer); lowest $lowest GiB; $total s; held $held s"
  printf '| %s | %s of %s | %s | %s | %s | %s GiB | %s s | %.2fx | %s s |\n' "$mode" "$done_steps" "$((agents * steps))" \
    "$((started_steps - done_steps))" "$killed_agents" "$killer" "$lowest" "$total" \
    "$(awk -v t="$total" -v s="$serial" 'BEGIN { print t / s }')" "$held" >"$work/$mode.row"
}

for mode in $modes; do
  run_mode "$mode"
  sleep 3  # let memory settle between runs
done

{
  echo "| run | steps completed | steps killed | agents killed | killed by | lowest available | until all done | vs serial | held |"
  echo "|---|---|---|---|---|---|---|---|---|"
  printf '| serial baseline (no agents) | %s of %s | %s | 0 | none | %s GiB | %s s | 1.00x | 0 s |\n' "$serial_done" \
    "$((agents * steps))" "$((agents * steps - serial_done))" \
    "$(awk 'NR == 1 || $2 < m { m = $2 } END { printf "%.2f", m / 1073741824 }' "$work/serial.mem")" "$serial"
  for mode in $modes; do [ -f "$work/$mode.row" ] && cat "$work/$mode.row"; done
  echo
  echo "Machine: $machine; run $where on $(date -u +%Y-%m-%d). $agents Claude Code $claude_version sessions against a stand-in model on loopback, each running $steps steps; a step grows to $step_mib MiB over $ramp s, holds it $hold s and exits (half of the $(gib "$available0") GiB available at the start)."
  if [ -n "$group" ]; then
    echo "Confined: earlyoom reads only /proc/meminfo, so inside a container or a control-group limit it sees the host's memory and never acts; the group's own OOM killer does the killing. The host-wide run is the comparison that counts for earlyoom."
  fi
  if [ -s "$work/status-during.txt" ]; then
    echo
    echo "vantiro status while the agents worked:"
    echo
    sed 's/^/    /' "$work/status-during.txt"
  fi
} >"$results/table.md"

# Each run's available memory over time, the held spans shaded.
if command -v gnuplot >/dev/null; then
  for mode in serial $modes; do
    [ -f "$work/$mode.mem" ] || continue
    l=$serial_start; [ -f "$work/$mode.launched" ] && l=$(cat "$work/$mode.launched")
    awk -v l="$l" '{ printf "%.2f %.3f\n", $1 - l, $2 / 1073741824 }' "$work/$mode.mem" >"$work/$mode.plot"
  done
  xmax=$(cat "$work"/*.plot | awk '$1 > m { m = $1 } END { print int(m) + 5 }')
  {
    echo "set terminal pngcairo size 1000,$((250 * ($(wc -w <<<"$modes") + 1))) font ',9'"
    echo "set output '$results/memory.png'"
    echo "set multiplot layout $(($(wc -w <<<"$modes") + 1)),1"
    echo "set xlabel 'seconds since launch'; set ylabel 'available (GiB)'; set yrange [0:*]; set xrange [0:$xmax]; set grid"
    for mode in serial $modes; do
      [ -f "$work/$mode.plot" ] || continue
      echo "unset object"
      n=1
      if [ -s "$work/$mode.held" ]; then
        while read -r a b; do
          echo "set object $n rect from $a, graph 0 to $b, graph 1 fc rgb '#f4c542' fs transparent solid 0.35 noborder"
          n=$((n + 1))
        done <"$work/$mode.held"
      fi
      title=$mode; [[ $mode == vantiro* ]] && title="$mode (shaded: a step held at its hook)"
      echo "set title '$title'"
      echo "plot '$work/$mode.plot' using 1:2 with lines lw 2 notitle"
    done
    echo "unset multiplot"
  } >"$work/plot.gp"
  gnuplot "$work/plot.gp" 2>"$work/gnuplot.err" || cat "$work/gnuplot.err" >&2
fi
mkdir -p "$results/logs"
cp "$work"/*.steps "$work"/*.exits "$work"/*.held "$work"/*.agent*.out "$work"/earlyoom.log "$work"/vantiro*-app.log \
  "$work"/status-*.txt "$results/logs/" 2>/dev/null || true
echo
cat "$results/table.md"

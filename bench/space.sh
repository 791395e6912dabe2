#!/bin/sh
# CPU time (user + system) of `vantiro space` over a generated home of about 60,000 entries against
# `du -s` and `gdu -n -s` of the same home, in interleaved rounds of bench/cpu-compare.py with the
# release build, cache warm, and the totals of both (`space --json`'s totalBytes against the bytes
# of `du -x`), which must agree within 0.01 %. Targets: 0.5 x du or less, and below gdu.
# The home looks like a developer's: projects with dependency folders, caches, hidden tool
# folders, documents, pictures, a few hard links and links.
set -eu
cd "$(dirname "$0")/.."
. bench/release-tool.inc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"

python3 - "$home" <<'PY'
import os, sys
home = sys.argv[1]
entries = 0
def write(path, size):
    global entries
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"x" * size)
    entries += 1
# Thirty projects, each with a dependency tree of about 1,000 entries.
for p in range(30):
    root = f"{home}/Code/project{p}"
    for f in range(40):
        write(f"{root}/src/m{f % 8}/file{f}.ts", 200 + f * 37)
    for d in range(70):
        for f in range(16):
            write(f"{root}/node_modules/pkg{d}/lib/f{f}.js", (d * 131 + f * 17) % 6000)
for d in range(70):
    for f in range(100):
        write(f"{home}/.cache/app{d}/entry{f}", (d * 97 + f * 53) % 9000)
for d in range(30):
    for f in range(100):
        write(f"{home}/Library/Caches/com.example.app{d}/c{f}", (d * 29 + f * 11) % 5000)
for d in range(20):
    for f in range(100):
        write(f"{home}/.local/share/tool{d}/data{f}", (d * 7 + f * 3) % 3000)
for d in range(10):
    for f in range(100):
        write(f"{home}/Documents/Github/repo{d}/f{f}.md", 500 + f)
for f in range(3000):
    write(f"{home}/Documents/notes/n{f % 30}/note{f}.txt", 100 + f % 900)
for f in range(400):
    write(f"{home}/Pictures/p{f % 10}/img{f}.jpg", 20000 + f * 100)
for t in (".cargo/registry", ".npm/_cacache", ".rustup/toolchains", ".claude/projects"):
    for f in range(500):
        write(f"{home}/{t}/d{f % 25}/x{f}", (f * 61) % 7000)
for i in range(50):
    os.link(f"{home}/Code/project{i % 30}/src/m0/file0.ts", f"{home}/Code/project{i % 30}/src/hard{i}.ts")
    os.symlink("/usr", f"{home}/.cache/app{i}/usr-link")
os.symlink("/usr", f"{home}/usr-link")
dirs = sum(len(d) for _, d, _ in os.walk(home))
print(f"generated home: {entries} files, {dirs} folders, 50 hard links, 51 links")
PY

du_bytes=$(du -s -x -B1 "$home" | cut -f1)
space_bytes=$(env HOME="$home" "$tool" space --json | python3 -c 'import json, sys; print(json.load(sys.stdin)["totalBytes"])')
echo "totals: du $du_bytes bytes, vantiro space $space_bytes bytes"
python3 -c "import sys; d, s = int(sys.argv[1]), int(sys.argv[2]); diff = abs(d - s) / d; print(f'difference {diff * 100:.4f} %'); sys.exit(0 if diff <= 0.0001 else 1)" \
  "$du_bytes" "$space_bytes"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
run="env HOME=$home"
set -- "du -s=$run du -s -x -B1 $home" "space=$run $tool space" "space --json=$run $tool space --json"
if command -v gdu >/dev/null; then
  set -- "$@" "gdu -n -s=$run gdu -n -s $home"
else
  echo "gdu is not installed (apt-get install gdu): its figure is left out"
fi
python3 bench/cpu-compare.py --rounds "${ROUNDS:-10}" "$@"

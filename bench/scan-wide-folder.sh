#!/bin/sh
# Peak resident memory of `vantiro scan` over a home whose project folder holds one folder of a
# million entries (empty files by default; ENTRIES and KIND=folders change that), against
# `vantiro space` over the same home, each measured with /usr/bin/time -v in one run of the
# release build. A scan keeps what it finds, not what it reads: its peak should stay within a few
# times that of space, whatever the folder's width. The CPU time of both is printed beside it.
set -eu
. "$(dirname "$0")/release-tool.inc"
entries=${ENTRIES:-1000000}
kind=${KIND:-files}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/Projects/app/data"

python3 - "$home/Projects/app/data" "$entries" "$kind" <<'PY'
import os, sys
folder, count, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.chdir(folder)
for i in range(count):
    if kind == "folders":
        os.mkdir("d-%07d" % i)
    else:
        open("entry-%07d.txt" % i, "w").close()
print(f"generated: one folder of {count} {kind}")
PY

measure() {
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" \
    /usr/bin/time -f "%M %U %S" -o "$work/$1.time" "$tool" "$1" > /dev/null
  read -r kib user system < "$work/$1.time"
  echo "$1: peak $kib KiB, CPU $user s user + $system s system"
  eval "peak_$1=$kib"
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
measure space
measure scan
# shellcheck disable=SC2154
python3 -c "import sys; print(f'scan peak: {int(sys.argv[1]) / int(sys.argv[2]):.2f} x space')" \
  "$peak_scan" "$peak_space"

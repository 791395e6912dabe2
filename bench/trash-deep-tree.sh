#!/bin/sh
# Whole-process cost of `vantiro clean` moving a read-only folder tree DEPTH levels deep (default
# 10,000; a Go module cache is read-only, and a deep one is an easy way to ask a walk for
# quadratic work) into the Trash of a temporary home: wall time and peak memory from
# /usr/bin/time, and whether every folder in the Trash came out writable. The release build.
set -eu
. "$(dirname "$0")/release-tool.inc"
depth=${1:-10000}
work=$(mktemp -d)
trap 'find "$work" -type d -exec chmod u+rwx {} + 2>/dev/null; rm -rf "$work"' EXIT
python3 - "$work/home/go/mod" "$depth" <<'PY'
import os, sys
root, depth = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
fd = os.open(root, os.O_RDONLY)
for _ in range(depth):
    os.mkdir("d", dir_fd=fd)
    child = os.open("d", os.O_RDONLY, dir_fd=fd)
    os.fchmod(fd, 0o555)
    os.close(fd)
    fd = child
os.fchmod(fd, 0o555)
os.close(fd)
PY
HOME="$work/home" XDG_DATA_HOME="" /usr/bin/time -f "depth $depth: %e s wall, %M KB peak resident" \
  "$tool" clean "$work/home/go/mod" --yes
left=$(find "$work/home/.local/share/Trash/files" -type d ! -perm -u=rwx | wc -l)
echo "folders in the Trash still without u+rwx: $left"

#!/bin/sh
# Runs every benchmark program and scripted benchmark; each prints its own ratio against its anchor.
set -eu
for b in build/release/bench/*Bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
for s in bench/*.sh; do
  [ -f "$s" ] || continue
  echo "== $(basename "$s")"
  sh "$s"
done

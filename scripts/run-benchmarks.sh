#!/usr/bin/env bash
# Runs every benchmark program of an optimised build.
set -euo pipefail
build=${1:-build-release}
shopt -s nullglob
for b in "$build"/bench/*; do
  echo "== $(basename "$b")"
  "$b"
done

#!/usr/bin/env bash
# Runs the demo program of an optimised build.
set -euo pipefail
build=${1:-build-release}
if [ -x "$build/bin/wek_demo" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  PROGRAMDATA="$work/programdata" XDG_CONFIG_HOME="$work/config" "$build/bin/wek_demo" "$work/out"
else
  echo "The demo program arrives with the image file library; nothing to run yet."
fi

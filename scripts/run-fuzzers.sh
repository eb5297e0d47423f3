#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# over its seed corpus (the folder "corpus/<target>" beside the target's sources).
# JOBS (environment) limits the parallel compile jobs; default: one per processor.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-10}
top=$(cd "$(dirname "$0")/.." && pwd)

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEK_FUZZ=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"

# The sanitizer runtime's tracking of dynamic TLS misreads blocks that start 16 bytes into a
# page and can crash the leak check; the blocks stay reachable without it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"

shopt -s nullglob
targets=("$build"/fuzz/*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzz targets yet"
  exit 0
fi
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus=$(find "$top" -path "*/corpus/$name" -type d -not -path "*/build*" | head -n 1)
  work=$(mktemp -d)
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "run-fuzzers: $name for ${seconds}s"
  # An input that fails is kept in the build folder, not in the current one.
  mkdir -p "$build/artifacts"
  "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 \
    -artifact_prefix="$build/artifacts/$name-" "$work" >"$work.log" 2>&1 || {
    tail -n 60 "$work.log"; echo "run-fuzzers: $name FAILED (input kept in $build/artifacts)"; exit 1; }
  rm -rf "$work" "$work.log"
done
echo "run-fuzzers: all targets ran clean"

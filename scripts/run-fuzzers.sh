#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# over its seed corpus (the folder "corpus/<target>" beside the target's sources).
# JOBS (environment) limits the parallel compile jobs and the targets run at once; default: one
# per processor.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-10}
top=$(cd "$(dirname "$0")/.." && pwd)

# Ninja for a new build folder; one configured earlier keeps its generator.
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
# Line tables are all a finding's stack needs; full debug information costs compile time.
CC=clang CXX=clang++ cmake "${generator[@]}" -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEK_FUZZ=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" >/dev/null
jobs=${JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs" --target wek_fuzzers

# The sanitizer runtime's tracking of dynamic TLS misreads blocks that start 16 bytes into a
# page and can crash the leak check; the blocks stay reachable without it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"

shopt -s nullglob
targets=("$build"/fuzz/*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzz targets yet"
  exit 0
fi
# Runs one target over a copy of its corpus; its output is shown only when it fails.
fuzz_one() {
  local t=$1 name corpus work
  name=$(basename "$t")
  corpus=$(find "$top" -path "*/corpus/$name" -type d -not -path "*/build*" | head -n 1)
  work=$(mktemp -d)
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "run-fuzzers: $name for ${seconds}s"
  # An input that fails is kept in the build folder, not in the current one.
  if ! "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 \
    -artifact_prefix="$build/artifacts/$name-" "$work" >"$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "run-fuzzers: $name FAILED (input kept in $build/artifacts)"
    rm -rf "$work" "$work.log"
    return 1
  fi
  rm -rf "$work" "$work.log"
}

# The targets run side by side, one per processor: each is single-threaded and runs for its
# whole time whatever the others do.
mkdir -p "$build/artifacts"
failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ "$failed" -ne 0 ]; then
  echo "run-fuzzers: a target FAILED"
  exit 1
fi
echo "run-fuzzers: all targets ran clean"

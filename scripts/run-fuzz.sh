#!/usr/bin/env bash
# Builds the fuzz targets (clang, address and undefined-behaviour
# sanitizers, in a build of their own) and runs each on its corpus for a
# bounded time, all at once. A crash, leak, hang or runaway allocation fails the script
# and leaves the input in build-fuzz/fuzz-artifacts.
# Usage: scripts/run-fuzz.sh [seconds per target (30)] [target names... (all)]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
build=build-fuzz
CC=clang CXX=clang++ scripts/setup.sh "$build" -DSIM_FUZZ=ON -DSIM_BUILD_TESTS=OFF -DSIM_BUILD_BENCH=OFF

# Crash reports with function names and lines.
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [ -x "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer; fi
# Some targets write every input to a file: memory-backed is several
# times faster than a disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
# The targets run side by side (each on one core), so that the whole run
# takes about as long as one target.
names=() pids=()
while read -r name seeds dictionary max_len <&3; do
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  corpus=$build/fuzz-corpus/$name
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3
           -print_final_stats=1 -artifact_prefix="$artifacts/$name-")
  [ "$dictionary" = - ] || options+=(-dict="$dictionary")
  [ "$max_len" = - ] || options+=(-max_len="$max_len")
  echo "== $name: $seconds s on $corpus and $seeds"
  "$build/tests/fuzz/$name" "${options[@]}" "$corpus" "$seeds" > "$artifacts/$name.log" 2>&1 &
  names+=("$name") pids+=($!)
done 3< "$build/tests/fuzz/fuzz_targets.txt"

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]} log=$artifacts/${names[$i]}.log
  if wait "${pids[$i]}"; then
    echo "== $name"
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done ' "$log" || true
  else
    tail -n 60 "$log"
    echo "== $name FAILED; the input is in $artifacts, the whole log in $log"
    failed=1
  fi
done
exit "$failed"

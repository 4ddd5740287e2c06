#!/usr/bin/env bash
# Sets up and builds, runs the whole test suite, then runs it again in a
# build with the address and undefined-behaviour sanitizers, runs the
# threaded tests (server mode) in a ThreadSanitizer build, then runs every
# fuzz target for a short bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/setup.sh build
ctest --test-dir build --output-on-failure -j"$jobs"
scripts/setup.sh build-sanitize -DSIM_SANITIZE=ON -DSIM_BUILD_BENCH=OFF
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
scripts/setup.sh build-tsan -DSIM_TSAN=ON -DSIM_BUILD_BENCH=OFF
ctest --test-dir build-tsan --output-on-failure -j"$jobs"
scripts/run-fuzz.sh 30

#!/usr/bin/env bash
# Server mode side by side with plain runs on a run of model unit A with
# 1,000,000 output steps and a result file: without a data client and with
# one subscribed to every variable; then the round trip of the command
# "getTime()" on loopback during a long run, without and with a data
# client. Prints the figures, their ratios and targets; exits with 1 when
# a target is missed.
# Usage: bench/run_server_bench.sh [build-dir [repetitions]]   (build first: scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
repetitions=${2:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/workload_init.sh
make_init "$work/run_init.sim" 100 1000000
# long enough never to end while the round trips are measured; stopped by
# the benchmark
make_init "$work/long_init.sim" 10000 100000000
"$build/bench/server_mode_bench" "$build/models/simulator_a" "$work/run_init.sim" "$work/long_init.sim" "$work" \
  "$repetitions"

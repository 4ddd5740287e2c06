#!/usr/bin/env bash
# Workload W1 of run_workloads.sh in server mode with one subscribed data
# client, side by side with plain runs, and the round trip of the command
# "getTime()" on loopback.
# Usage: bench/run_server_bench.sh [build-dir [repetitions]]   (build first: scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
repetitions=${2:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/workload_init.sh
make_init "$work/W1_init.sim" 10 500
"$build/bench/server_mode_bench" "$build/models/simulator_a" "$work/W1_init.sim" "$work" "$repetitions"

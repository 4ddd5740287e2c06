#!/usr/bin/env bash
# Runs the built simulator_a on three workloads of model unit A and prints
# wall time, function evaluations, events, peak memory and the error of
# Fi.y against the exact solution.
# Usage: bench/run_workloads.sh [build-dir]   (build first: scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
simulator=$build/models/simulator_a
checker=$build/bench/velmo4_exact_error
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/workload_init.sh

# Wall time of one run of the simulator, in seconds.
timed_run() { # init result
  local start end
  start=$(date +%s.%N)
  "$simulator" -f "$1" -r "$2" > /dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

run_workload() { # name stop outputSteps repetitions
  local name=$1 init=$work/$1_init.sim result=$work/$1_res.mat log=$work/$1.log
  make_init "$init" "$2" "$3"
  local walls=() i
  for ((i = 0; i < $4; i++)); do walls+=("$(timed_run "$init" "$result")"); done
  local median
  median=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ w[NR] = $1 } END { print w[int((NR + 1) / 2)] }')
  local memory="n/a"
  if command -v /usr/bin/time >/dev/null; then
    /usr/bin/time -f "%M" -o "$work/$name.mem" "$simulator" -f "$init" -r "$result" -v 1 > "$log"
    memory="$(cat "$work/$name.mem") KiB"
  else
    "$simulator" -f "$init" -r "$result" -v 1 > "$log"
  fi
  local evaluations events
  evaluations=$(sed -n 's/^Total number of function evaluations: //p' "$log")
  events=$(sed -n 's/^Total number of events: //p' "$log")
  printf '%s: stop %s, %s output steps (median of %s runs)\n' "$name" "$2" "$3" "$4"
  printf '  wall %.4f s, function evaluations %s, events %s, peak memory %s, result %s bytes\n' \
    "$median" "$evaluations" "$events" "$memory" "$(stat -c %s "$result")"
  if [ "${events:-0}" -gt 0 ]; then
    printf '  %.1f microseconds per event\n' "$(awk -v w="$median" -v e="$events" 'BEGIN { print w * 1e6 / e }')"
  fi
  printf '  %s\n' "$("$checker" "$result")"
}

run_workload W1 10 500 21
run_workload W2 100 1000000 3
run_workload W3 10000 1000 3

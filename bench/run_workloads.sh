#!/usr/bin/env bash
# Runs the built simulator_a on three workloads of model unit A and prints
# wall time, function evaluations, events, peak memory and the error of
# Fi.y against the exact solution.
# Usage: bench/run_workloads.sh [build-dir [method]]   (build first: scripts/setup.sh)
# The method is that of the init file's "method" attribute (default dassl).
# With "cvodes" every run alternates with one of the hand-written CVODES
# program on the same workload (bench/velmo4_cvodes_peer.c), whose figures
# and the ratio ours/peer follow.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
method=${2:-dassl}
simulator=$build/models/simulator_a
checker=$build/bench/velmo4_exact_error
peer=
[ "$method" = cvodes ] && peer=$build/bench/velmo4_cvodes_peer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/workload_init.sh

# Wall time of one run of a command, in seconds.
timed() { # command...
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

median() { sort -g | awk '{ w[NR] = $1 } END { print w[int((NR + 1) / 2)] }'; }

run_workload() { # name stop outputSteps repetitions
  local name=$1 init=$work/$1_init.sim result=$work/$1_res.mat log=$work/$1.log
  make_init "$init" "$2" "$3"
  local walls=() peerWalls=() i
  for ((i = 0; i < $4; i++)); do
    walls+=("$(timed "$simulator" -f "$init" -r "$result")")
    [ -z "$peer" ] || peerWalls+=("$(timed "$peer" "$2" "$3" "$work/${name}_peer.mat")")
  done
  local median
  median=$(printf '%s\n' "${walls[@]}" | median)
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
  printf '%s (%s): stop %s, %s output steps (median of %s runs)\n' "$name" "$method" "$2" "$3" "$4"
  printf '  wall %.4f s, function evaluations %s, events %s, peak memory %s, result %s bytes\n' \
    "$median" "$evaluations" "$events" "$memory" "$(stat -c %s "$result")"
  if [ "${events:-0}" -gt 0 ]; then
    printf '  %.1f microseconds per event\n' "$(awk -v w="$median" -v e="$events" 'BEGIN { print w * 1e6 / e }')"
  fi
  printf '  %s\n' "$("$checker" "$result")"
  [ -z "$peer" ] || report_peer "$name" "$2" "$3" "$median" "$(printf '%s\n' "${peerWalls[@]}" | median)"
}

report_peer() { # name stop outputSteps our-median peer-median
  local result=$work/$1_peer.mat peerEvents
  peerEvents=$("$peer" "$2" "$3" "$result" | sed -n 's/^events //p')
  printf '  peer (hand-written on CVODES): wall %.4f s, events %s, %.1f microseconds per event, ours/peer %.2f\n' \
    "$5" "$peerEvents" "$(awk -v w="$5" -v e="$peerEvents" 'BEGIN { print w * 1e6 / e }')" \
    "$(awk -v a="$4" -v b="$5" 'BEGIN { print a / b }')"
  printf '  peer %s\n' "$("$checker" "$result")"
}

run_workload W1 10 500 21
run_workload W2 100 1000000 3
run_workload W3 10000 1000 3

#!/usr/bin/env bash
# Runs the built simulator_a on the workloads of model unit A and prints
# wall time, function evaluations, events, peak memory and the error of
# Fi.y against the exact solution.
# Usage: bench/run_workloads.sh [--peer] [build-dir [method]]   (build first: scripts/setup.sh)
# The method is that of the init file's "method" attribute (default dassl).
# A peer runs the same model, grid, events and tolerance, its runs in turn
# with ours, and its figures and the ratio ours/peer follow (of the
# medians, and the median of the ratios of the pairs of runs, which a
# machine whose speed drifts during the runs moves less): with "cvodes"
# always, the hand-written CVODES program (bench/velmo4_cvodes_peer.c);
# with "dassl" and --peer, the IDA program (bench/ida_peer.c).
set -euo pipefail
cd "$(dirname "$0")/.."
with_peer=0
if [ "${1:-}" = "--peer" ]; then
  with_peer=1
  shift
fi
build=${1:-build}
method=${2:-dassl}
simulator=$build/models/simulator_a
checker=$build/bench/velmo4_exact_error
peer= peer_name=
if [ "$method" = cvodes ]; then
  peer=$build/bench/velmo4_cvodes_peer peer_name="hand-written CVODES program"
elif [ "$with_peer" = 1 ]; then
  peer=$build/bench/ida_peer peer_name="IDA program"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$peer" ] && [ ! -x "$peer" ]; then
  echo "no $peer: build it first" >&2
  exit 1
fi

# name, stop time, output steps, runs
workloads=(
  "W1 10 500 21"
  "W2 100 1000000 11"
  "W3 10000 1000 11"
)

# The parameters (the CVODES program has the same ones built in), the
# tolerance and make_init.
source bench/workload_init.sh

# The peer's command for a workload.
peer_command() { # stop outputSteps result
  if [ "$method" = cvodes ]; then
    theirs=("$peer" "$1" "$2" "$3")
  else
    theirs=("$peer" "$3" "stop=$1" "outputSteps=$2" "tolerance=$tolerance" "${parameters[@]}")
  fi
}

# Wall seconds of one run of a command (no process of its own for the clock).
wall_of() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Peak resident memory of one run in KiB, or n/a.
peak_of() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%M" -o "$work/peak" "$@" > /dev/null
    cat "$work/peak"
  else
    echo "n/a"
  fi
}

ratio_table=()
for workload in "${workloads[@]}"; do
  read -r name stop steps runs <<< "$workload"
  init=$work/${name}_init.sim
  result=$work/${name}_res.mat
  peer_result=$work/${name}_peer.mat
  make_init "$init" "$stop" "$steps"
  ours=("$simulator" -f "$init" -r "$result")
  [ -z "$peer" ] || peer_command "$stop" "$steps" "$peer_result"

  our_walls=() peer_walls=() pair_ratios=()
  for ((i = 0; i < runs; i++)); do
    our_walls+=("$(wall_of "${ours[@]}")")
    [ -z "$peer" ] || peer_walls+=("$(wall_of "${theirs[@]}")")
    [ -z "$peer" ] || pair_ratios+=("$(awk -v a="${our_walls[i]}" -v b="${peer_walls[i]}" 'BEGIN { print a / b }')")
  done
  our_wall=$(printf '%s\n' "${our_walls[@]}" | median)
  our_peak=$(peak_of "${ours[@]}")
  "$simulator" -f "$init" -r "$result" -v 1 > "$work/$name.log"
  evaluations=$(sed -n 's/^Total number of function evaluations: //p' "$work/$name.log")
  events=$(sed -n 's/^Total number of events: //p' "$work/$name.log")
  our_error=$("$checker" "$result")

  printf '%s (%s): stop %s, %s output steps (median of %s runs)\n' "$name" "$method" "$stop" "$steps" "$runs"
  printf '  wall %.4f s, function evaluations %s, events %s, peak memory %s KiB, result %s bytes\n' \
    "$our_wall" "$evaluations" "$events" "$our_peak" "$(stat -c %s "$result")"
  if [ "${events:-0}" -gt 0 ]; then
    printf '  %.1f microseconds per event\n' "$(awk -v w="$our_wall" -v e="$events" 'BEGIN { print w * 1e6 / e }')"
  fi
  printf '  %s\n' "$our_error"

  if [ -n "$peer" ]; then
    peer_wall=$(printf '%s\n' "${peer_walls[@]}" | median)
    peer_peak=$(peak_of "${theirs[@]}")
    peer_events=$("${theirs[@]}" | sed -n 's/^events //p')
    peer_error=$("$checker" "$peer_result")
    ratio=$(awk -v a="$our_wall" -v b="$peer_wall" 'BEGIN { printf "%.3f", a / b }')
    paired=$(printf '%s\n' "${pair_ratios[@]}" | median | awk '{ printf "%.3f", $1 }')
    printf '  peer (%s): wall %.4f s, events %s, %.1f microseconds per event, peak memory %s KiB, ours/peer %s\n' \
      "$peer_name" "$peer_wall" "$peer_events" \
      "$(awk -v w="$peer_wall" -v e="$peer_events" 'BEGIN { print w * 1e6 / e }')" "$peer_peak" "$ratio"
    printf '  median ratio of the pairs of runs %s\n' "$paired"
    printf '  peer %s\n' "$peer_error"
    ratio_table+=("$(printf '%-8s %9.4f %9.4f %7s %7s %9s %9s %11s %11s' "$name" "$our_wall" "$peer_wall" "$ratio" \
      "$paired" "$our_peak" "$peer_peak" "$(awk '{ print $8 }' <<< "$our_error")" "$(awk '{ print $8 }' <<< "$peer_error")")")
  fi
done

if [ -n "$peer" ]; then
  echo
  echo "$method against the $peer_name: wall seconds (medians), ours/peer (of the medians; median of the pairs),"
  echo "peak KiB, max relative error of Fi.y"
  printf '%-8s %9s %9s %7s %7s %9s %9s %11s %11s\n' workload ours peer ratio paired "ours KiB" "peer KiB" \
    "ours error" "peer error"
  printf '%s\n' "${ratio_table[@]}"
fi

#!/usr/bin/env bash
# Runs the built simulator_a on the workloads of model unit A and prints
# wall time, function evaluations, events, peak memory and the error of
# Fi.y against the exact solution. With --peer it runs the IDA program of
# bench/ida_peer.c on the same model, grid, events and tolerance side by
# side (the two in turn, run by run) and prints the ratio ours/peer.
# Usage: bench/run_workloads.sh [--peer] [build-dir]   (build first: scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
with_peer=0
if [ "${1:-}" = "--peer" ]; then
  with_peer=1
  shift
fi
build=${1:-build}
simulator=$build/models/simulator_a
peer=$build/bench/ida_peer
checker=$build/bench/velmo4_exact_error
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$with_peer" = 1 ] && [ ! -x "$peer" ]; then
  echo "no $peer: build with SUNDIALS IDA installed" >&2
  exit 1
fi

# name, method, stop time, output steps, runs (pairs with --peer)
workloads=(
  "W1 dassl 10 500 21"
  "W2 dassl 100 1000000 7"
  "W3 dassl 10000 1000 7"
)

# The pulse and gain parameters of every workload, for both programs.
parameters=(Mz.amplitude=1 Mz.width=50 Mz.period=1 Mz.startTime=0
            Ia.amplitude=2 Ia.width=30 Ia.period=0.7 Ia.startTime=0.1
            add1.k1=1 add1.k2=-1 Mh.k=0.5 Fi.k=1 Omega.k=1)
tolerance=1e-06

# Writes an init file from the shipped example with the run settings and
# the parameters above.
make_init() { # file method stop outputSteps
  local file=$1
  sed -E -e "s/ end=\"[^\"]*\"/ end=\"$3\"/" -e "s/ outputSteps=\"[^\"]*\"/ outputSteps=\"$4\"/" \
         -e "s/ method=\"[^\"]*\"/ method=\"$2\"/" \
         -e "s/ tolerance=\"[^\"]*\"/ tolerance=\"$tolerance\"/" examples/Velmo4_init.sim > "$file"
  local setting
  for setting in "${parameters[@]}"; do
    sed -i -E "s/(name=\"${setting%%=*}\" value=\")[^\"]*/\1${setting#*=}/" "$file"
  done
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
  read -r name method stop steps runs <<< "$workload"
  init=$work/${name}_init.sim
  result=$work/${name}_res.mat
  peer_result=$work/${name}_peer.mat
  make_init "$init" "$method" "$stop" "$steps"
  ours=("$simulator" -f "$init" -r "$result")
  theirs=("$peer" "$peer_result" "stop=$stop" "outputSteps=$steps" "tolerance=$tolerance" "${parameters[@]}")

  our_walls=() peer_walls=()
  for ((i = 0; i < runs; i++)); do
    our_walls+=("$(wall_of "${ours[@]}")")
    if [ "$with_peer" = 1 ]; then peer_walls+=("$(wall_of "${theirs[@]}")"); fi
  done
  our_wall=$(printf '%s\n' "${our_walls[@]}" | median)
  our_peak=$(peak_of "${ours[@]}")
  "$simulator" -f "$init" -r "$result" -v 1 > "$work/$name.log"
  evaluations=$(sed -n 's/^Total number of function evaluations: //p' "$work/$name.log")
  events=$(sed -n 's/^Total number of events: //p' "$work/$name.log")
  our_error=$("$checker" "$result")

  printf '%s: %s, stop %s, %s output steps (median of %s runs)\n' "$name" "$method" "$stop" "$steps" "$runs"
  printf '  wall %.4f s, function evaluations %s, events %s, peak memory %s KiB, result %s bytes\n' \
    "$our_wall" "$evaluations" "$events" "$our_peak" "$(stat -c %s "$result")"
  if [ "${events:-0}" -gt 0 ]; then
    printf '  %.1f microseconds per event\n' "$(awk -v w="$our_wall" -v e="$events" 'BEGIN { print w * 1e6 / e }')"
  fi
  printf '  %s\n' "$our_error"

  if [ "$with_peer" = 1 ]; then
    peer_wall=$(printf '%s\n' "${peer_walls[@]}" | median)
    peer_peak=$(peak_of "${theirs[@]}")
    peer_error=$("$checker" "$peer_result")
    printf '  IDA peer: wall %.4f s, peak memory %s KiB, %s\n' "$peer_wall" "$peer_peak" "$peer_error"
    ratio_table+=("$(printf '%-4s %9.4f %9.4f %7.3f %10s %10s %11s %11s' "$name" "$our_wall" "$peer_wall" \
      "$(awk -v a="$our_wall" -v b="$peer_wall" 'BEGIN { print a / b }')" "$our_peak" "$peer_peak" \
      "$(awk '{ print $8 }' <<< "$our_error")" "$(awk '{ print $8 }' <<< "$peer_error")")")
  fi
done

if [ "$with_peer" = 1 ]; then
  echo
  echo "wall seconds (medians), ours/peer, peak KiB, max relative error of Fi.y"
  printf '%-4s %9s %9s %7s %10s %10s %11s %11s\n' workload ours IDA ratio "ours KiB" "IDA KiB" "ours error" "IDA error"
  printf '%s\n' "${ratio_table[@]}"
fi

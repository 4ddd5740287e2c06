#!/usr/bin/env bash
# Kills simulator_a with SIGKILL at random moments of a W2-sized run (one
# million output points) and loads every file it leaves with scipy; prints
# how many of the files scipy loads and why the others failed.
# Usage: bench/kill_trial.sh [build-dir [trials]]   (build first: scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
trials=${2:-100}
simulator=$build/models/simulator_a
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import scipy.io' 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || { echo "no python3 with scipy" >&2; exit 1; }

source bench/workload_init.sh
init=$work/W2_init.sim
make_init "$init" 100 1000000
result=$work/killed.mat

# The length of an undisturbed run sets the range of the kill moments.
start=$EPOCHREALTIME
"$simulator" -f "$init" -r "$result" > /dev/null
duration=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')

loaded=0
declare -A reasons=()
for ((i = 0; i < trials; i++)); do
  rm -f "$result"
  delay=$(awk -v d="$duration" -v seed="$RANDOM$i" 'BEGIN { srand(seed); printf "%.4f", rand() * d }')
  "$simulator" -f "$init" -r "$result" > /dev/null &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ ! -e "$result" ]; then
    reasons["no file yet"]=$((${reasons["no file yet"]:-0} + 1))
    continue
  fi
  if reason=$("$python" -c 'import sys, scipy.io; scipy.io.loadmat(sys.argv[1])' "$result" 2>&1); then
    loaded=$((loaded + 1))
  else
    reason=$(printf '%s\n' "$reason" | tail -n 1)
    reasons["$reason"]=$((${reasons["$reason"]:-0} + 1))
  fi
done

printf 'run of %.3f s killed %d times at random moments: scipy loaded %d files\n' "$duration" "$trials" "$loaded"
for reason in "${!reasons[@]}"; do printf '  %d: %s\n' "${reasons[$reason]}" "$reason"; done

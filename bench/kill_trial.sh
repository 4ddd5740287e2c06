#!/usr/bin/env bash
# Kills simulator_a with SIGKILL at random moments of W2-sized runs (one
# million output points) and loads every file it leaves with scipy; prints,
# for each kind of run, how many of the files scipy loads with sound rows
# and why the others failed. The kinds: "dassl" (the W2 workload) and
# "cvodes" (the same with method "cvodes" and forward sensitivities to Fi.k
# and Mz.offset); the trials are shared out between the kinds in turn. The
# kill moments fall between the moment the file holds its six matrices and
# the end of an undisturbed run; a kill that still comes before (the run
# started slower) is counted apart, as no file.
# Usage: bench/kill_trial.sh [build-dir [trials [kinds...]]]   (build first: scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
trials=${2:-100}
shift $(($# < 2 ? $# : 2))
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(dassl cvodes)
simulator=$build/models/simulator_a
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import scipy.io' 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || { echo "no python3 with scipy" >&2; exit 1; }

# One loader for all files: a path in, "ok" or the reason out. Sound rows:
# "data_2" has a row per variable and the times never go back.
coproc LOADER {
  "$python" -u -c '
import sys, numpy, scipy.io
for line in sys.stdin:
    try:
        m = scipy.io.loadmat(line.strip())
        d = m["data_2"]
        if d.shape[0] != len(m["name"][0]) - (m["dataInfo"][0] == 1).sum():
            print("data_2 rows do not match the variables")
        elif d.shape[1] > 1 and (numpy.diff(d[0]) < 0).any():
            print("the times go back in data_2")
        else:
            print("ok")
    except Exception as e:
        print(str(e).splitlines()[-1] if str(e) else type(e).__name__)
'
}

source bench/workload_init.sh

# Writes the init file of a kind.
make_kind_init() { # kind file
  case $1 in
    dassl) method=dassl make_init "$2" 100 1000000 ;;
    cvodes)
      method=cvodes make_init "$2" 100 1000000
      sed -i -E 's/(<variable name="(Fi\.k|Mz\.offset)"[^>]*)\/>/\1 saFlag="true"\/>/' "$2" ;;
    *) echo "unknown kind $1 (dassl or cvodes)" >&2; exit 1 ;;
  esac
}

now() { printf '%s' "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }

declare -A init duration headerBytes fileSeconds runs loaded
for kind in "${kinds[@]}"; do
  init[$kind]=$work/$kind.sim
  make_kind_init "$kind" "${init[$kind]}"
  result=$work/$kind.mat
  # An undisturbed run: its length, and the size of the file before the
  # first row (the six matrices' headers and "data_1").
  start=$(now)
  "$simulator" -f "${init[$kind]}" -r "$result" > /dev/null
  duration[$kind]=$(elapsed "$start" "$(now)")
  headerBytes[$kind]=$("$python" -c '
import sys, scipy.io, os
m = scipy.io.loadmat(sys.argv[1])
print(os.path.getsize(sys.argv[1]) - m["data_2"].size * 8)' "$result")
  # When the file holds its six matrices, in a run of its own.
  rm -f "$result"
  start=$(now)
  "$simulator" -f "${init[$kind]}" -r "$result" > /dev/null &
  pid=$!
  while [ "$(stat -c %s "$result" 2>/dev/null || echo 0)" -lt "${headerBytes[$kind]}" ]; do :; done
  fileSeconds[$kind]=$(elapsed "$start" "$(now)")
  wait "$pid"
  runs[$kind]=0 loaded[$kind]=0
done

declare -A reasons=()
for ((i = 0; i < trials; i++)); do
  kind=${kinds[i % ${#kinds[@]}]}
  result=$work/killed.mat
  rm -f "$result"
  delay=$(awk -v f="${fileSeconds[$kind]}" -v d="${duration[$kind]}" -v seed="$RANDOM$i" \
    'BEGIN { srand(seed); printf "%.4f", f + rand() * (d - f) }')
  "$simulator" -f "${init[$kind]}" -r "$result" > /dev/null &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  runs[$kind]=$((${runs[$kind]} + 1))
  if [ "$(stat -c %s "$result" 2>/dev/null || echo 0)" -lt "${headerBytes[$kind]}" ]; then
    reasons["$kind: no file yet (killed before its six matrices)"]=$((${reasons["$kind: no file yet (killed before its six matrices)"]:-0} + 1))
    continue
  fi
  echo "$result" >&"${LOADER[1]}"
  read -r reason <&"${LOADER[0]}"
  if [ "$reason" = ok ]; then
    loaded[$kind]=$((${loaded[$kind]} + 1))
  else
    reasons["$kind: $reason"]=$((${reasons["$kind: $reason"]:-0} + 1))
  fi
done

for kind in "${kinds[@]}"; do
  printf '%s: run of %.3f s (file complete after %.3f s) killed %d times: scipy loaded %d files with sound rows\n' \
    "$kind" "${duration[$kind]}" "${fileSeconds[$kind]}" "${runs[$kind]}" "${loaded[$kind]}"
done
for reason in "${!reasons[@]}"; do printf '  %d: %s\n' "${reasons[$reason]}" "$reason"; done

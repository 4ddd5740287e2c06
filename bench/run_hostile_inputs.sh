#!/usr/bin/env bash
# Runs simulator_a on hostile init files and prints for each the wall time,
# peak memory, bytes on standard output, exit status and first error line.
# Every run is stopped after a time bound (status 124 then).
# Usage: bench/run_hostile_inputs.sh [build-dir] [bound in seconds (60)]
#        (SIMULATOR=path overrides the executable, e.g. an older build's)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bound=${2:-60}
simulator=${SIMULATOR:-$build/models/simulator_a}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

example=examples/Velmo4_init.sim
# The example with text inserted before its options.
insert_before_options() { # file text-file
  awk -v f="$2" '/<Options>/ { while ((getline line < f) > 0) printf "%s", line; print "" } { print }' \
    "$example" > "$1"
}
nested() { # levels
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "<a>"; for (i = 0; i < n; i++) printf "</a>" }'
}
long_attribute() { # mebibytes
  printf '<a x="'; head -c "$(($1 << 20))" /dev/zero | tr '\0' y; printf '"/>'
}
text_with() { # file line value
  awk -v n="$2" -v v="$3" 'NR == n { print v "\t// changed"; next } { print }' examples/Velmo4_init.txt > "$1"
}

nested 16000 > "$work/n16k"; insert_before_options "$work/deep16k.sim" "$work/n16k"
nested 200000 > "$work/n200k"; insert_before_options "$work/deep200k.sim" "$work/n200k"
for m in 1 4 8; do long_attribute "$m" > "$work/a$m"; insert_before_options "$work/long${m}MiB.sim" "$work/a$m"; done
text_with "$work/start1e400.txt" 1 1e400
text_with "$work/stopBeforeStart.txt" 2 -1
text_with "$work/stopInf.txt" 2 inf
text_with "$work/stopNaN.txt" 2 nan
text_with "$work/toleranceNaN.txt" 4 nan
text_with "$work/tolerance1e400.txt" 4 1e400

measure() { # name init-file
  local start end bytes status memory="n/a"
  start=$(date +%s.%N)
  set +e
  if command -v /usr/bin/time > /dev/null; then
    bytes=$(/usr/bin/time -f %M -o "$work/mem" timeout "$bound" "$simulator" -f "$2" -r "$work/r.mat" \
              2> "$work/err" | wc -c)
    status=${PIPESTATUS[0]}
    memory="$(tail -n 1 "$work/mem") KiB"
  else
    bytes=$(timeout "$bound" "$simulator" -f "$2" -r "$work/r.mat" 2> "$work/err" | wc -c)
    status=${PIPESTATUS[0]}
  fi
  set -e
  end=$(date +%s.%N)
  printf '%-20s %8.3f s  memory %-12s stdout %11s bytes  status %3s  %s\n' "$1" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$memory" "$bytes" "$status" \
    "$(grep -m 1 -v '^Command exited' "$work/err" | cut -c1-90 || true)"
  rm -f "$work/r.mat"
}

for name in deep16k deep200k long1MiB long4MiB long8MiB; do measure "$name" "$work/$name.sim"; done
measure devZero /dev/zero
for name in start1e400 stopBeforeStart stopInf stopNaN toleranceNaN tolerance1e400; do
  measure "$name" "$work/$name.txt"
done

#!/usr/bin/env bash
# Runs simulator_a on hostile init files, and with -op on hostile custom
# initialization files (-ci), and prints for each the wall time, peak
# memory, bytes on standard output, exit status and first error line.
# Every run is stopped after a time bound (status 124 then).
# Usage: bench/run_hostile_inputs.sh [build-dir] [bound in seconds (60)]
#        (SIMULATOR=path overrides the executable, e.g. an older build's)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bound=${2:-60}
simulator=$(realpath "${SIMULATOR:-$build/models/simulator_a}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

example=$PWD/examples/Velmo4_init.sim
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

measure() { # name simulator-arguments...
  local name=$1 start end bytes status memory="n/a"
  shift
  start=$(date +%s.%N)
  set +e
  if command -v /usr/bin/time > /dev/null; then
    bytes=$(cd "$work" && /usr/bin/time -f %M -o "$work/mem" timeout "$bound" "$simulator" "$@" 2> "$work/err" | wc -c)
    status=${PIPESTATUS[0]}
    memory="$(tail -n 1 "$work/mem") KiB"
  else
    bytes=$(cd "$work" && timeout "$bound" "$simulator" "$@" 2> "$work/err" | wc -c)
    status=${PIPESTATUS[0]}
  fi
  set -e
  end=$(date +%s.%N)
  printf '%-20s %8.3f s  memory %-12s stdout %11s bytes  status %3s  %s\n' "$name" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$memory" "$bytes" "$status" \
    "$(grep -m 1 -v '^Command exited' "$work/err" | cut -c1-90 || true)"
  rm -f "$work/r.mat" "$work/initialValues.mat"
}

for name in deep16k deep200k long1MiB long4MiB long8MiB; do measure "$name" -f "$work/$name.sim" -r "$work/r.mat"; done
measure devZero -f /dev/zero -r "$work/r.mat"
for name in start1e400 stopBeforeStart stopInf stopNaN toleranceNaN tolerance1e400; do
  measure "$name" -f "$work/$name.txt" -r "$work/r.mat"
done

# Custom initialization files: 100 MiB of unclosed elements, 40,000 free
# entries, sizes far beyond the entries present, a target that is not a
# number.
ci_file() { # file size entries-text
  printf '<data size="%s">%s</data>' "$2" "$3" > "$1"
}
{ printf '<data size="1">'; head -c $((100 << 20)) < <(yes '<a>' | tr -d '\n'); } > "$work/ciDeep.xml"
awk 'BEGIN { printf "<data size=\"40001\"><elem variable=\"Fi.der(y)\" fixed=\"true\"/>";
             for (i = 0; i < 40000; i++) printf "<elem variable=\"Omega.y\" value=\"0\"/>"; printf "</data>" }' \
  > "$work/ciMany.xml"
free='<elem variable="Omega.y" value="0"/>'
fit='<elem variable="Fi.der(y)" value="3" fixed="true"/>'"$free"
ci_file "$work/ciSizeMaxInt.xml" 2147483647 "$fit"
ci_file "$work/ciSizeBeyondInt.xml" 99999999999 "$fit"
ci_file "$work/ciSizeNegative.xml" -1 "$fit"
ci_file "$work/ciTargetNaN.xml" 2 '<elem variable="Fi.der(y)" value="nan" fixed="true"/>'"$free"
for name in ciDeep ciMany ciSizeMaxInt ciSizeBeyondInt ciSizeNegative ciTargetNaN; do
  measure "$name" -f "$example" -op -ci "$work/$name.xml"
done

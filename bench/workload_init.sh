# Sourced by the benchmark scripts: the benchmark's pulse and gain
# parameters and tolerance, and make_init, which writes an init file of
# model unit A from the shipped example with run settings, the method in
# $method (default dassl) and those parameters. Run from the project root.
parameters=(Mz.amplitude=1 Mz.width=50 Mz.period=1 Mz.startTime=0
            Ia.amplitude=2 Ia.width=30 Ia.period=0.7 Ia.startTime=0.1
            add1.k1=1 add1.k2=-1 Mh.k=0.5 Fi.k=1 Omega.k=1)
tolerance=1e-06

make_init() { # file stop outputSteps
  local file=$1 stop=$2 steps=$3
  sed -E -e "s/ end=\"[^\"]*\"/ end=\"$stop\"/" -e "s/ outputSteps=\"[^\"]*\"/ outputSteps=\"$steps\"/" \
         -e "s/ tolerance=\"[^\"]*\"/ tolerance=\"$tolerance\"/" \
         -e "s/ method=\"[^\"]*\"/ method=\"${method:-dassl}\"/" examples/Velmo4_init.sim > "$file"
  local setting
  for setting in "${parameters[@]}"; do
    sed -i -E "s/(name=\"${setting%%=*}\" value=\")[^\"]*/\1${setting#*=}/" "$file"
  done
}

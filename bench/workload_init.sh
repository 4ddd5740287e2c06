# Sourced by the benchmark scripts: writes an init file of model unit A
# from the shipped example with run settings, the method in $method
# (default dassl) and the benchmark's pulse parameters. Run from the
# project root.
make_init() { # file stop outputSteps
  local file=$1 stop=$2 steps=$3
  sed -E -e "s/ end=\"[^\"]*\"/ end=\"$stop\"/" -e "s/ outputSteps=\"[^\"]*\"/ outputSteps=\"$steps\"/" \
         -e "s/ tolerance=\"[^\"]*\"/ tolerance=\"1e-06\"/" -e "s/ method=\"[^\"]*\"/ method=\"${method:-dassl}\"/" \
         examples/Velmo4_init.sim > "$file"
  set_value() { sed -i -E "s/(name=\"$1\" value=\")[^\"]*/\1$2/" "$file"; }
  set_value Mz.amplitude 1; set_value Mz.width 50; set_value Mz.period 1; set_value Mz.startTime 0
  set_value Ia.amplitude 2; set_value Ia.width 30; set_value Ia.period 0.7; set_value Ia.startTime 0.1
  set_value add1.k1 1; set_value add1.k2 -1; set_value Mh.k 0.5
  set_value Fi.k 1; set_value Omega.k 1
}

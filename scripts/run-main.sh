#!/usr/bin/env bash
# Sets up and builds, then runs the main job: simulator_a on the shipped
# example init file, writing its trajectories to a MAT result file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
result=${1:-Velmo4_res.mat}
build/models/simulator_a -f examples/Velmo4_init.sim -r "$result" -v 1
echo "Result written to $(realpath "$result")"

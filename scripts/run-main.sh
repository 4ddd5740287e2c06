#!/usr/bin/env bash
# Sets up and builds, then runs the main job of simulator_a.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
build/models/simulator_a '-?'

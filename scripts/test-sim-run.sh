#!/usr/bin/env bash
# The controller build's programs under brix sim run: builds the development build's brix (the
# runner) and the controller build's test program, then runs the controller build's test of the
# runner. Run after the controller preset is configured and built (scripts/check-controller.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target brix
cmake --preset controller -DBRIX_SIM_RUN="$PWD/build/default/tools/brix/brix" >/dev/null
cmake --build --preset controller --target runner_probe runner_i686_probe brix-gateway
ctest --preset controller -R '^controller_(gateway_(mqtt_)?)?sim_run$' --output-on-failure

#!/usr/bin/env bash
# Runs the tests of the controller's hardware (ctest label "hardware") again, each test program
# attached to one served virtual controller (brix sim serve) instead of a controller of its own.
# They run one after the other: they share the controller, as programs on one controller do.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
cmake --preset "$preset" > /dev/null
cmake --build --preset "$preset"
brix="build/$preset/tools/brix/brix"
runtime="$(mktemp -d)"
name="tests-$$"
output="$runtime/serve.out"
export XDG_RUNTIME_DIR="$runtime"
server=
stop() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2> /dev/null || true
    wait "$server" || true
  fi
  rm -rf "$runtime"
}
trap stop EXIT
source scripts/serve-controller.sh
serve_controller "$brix" "$name" "$output"
BRIX_SIM_ATTACH="$name" ctest --preset "$preset" -L hardware -j 1

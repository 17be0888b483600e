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
"$brix" sim serve --name "$name" > "$output" &
server=$!
stop() {
  kill -TERM "$server" 2> /dev/null || true
  wait "$server" || true
  rm -rf "$runtime"
}
trap stop EXIT
for _ in $(seq 100); do
  grep -q "^serving $name" "$output" && break
  kill -0 "$server" 2> /dev/null || { cat "$output"; exit 1; }
  sleep 0.1
done
grep -q "^serving $name" "$output" || { echo "the server did not start" >&2; exit 1; }
BRIX_SIM_ATTACH="$name" ctest --preset "$preset" -L hardware -j 1

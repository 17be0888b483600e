#!/usr/bin/env bash
# Runs one test program under brix sim run on a served controller of its own, the program's own
# BrixSim calls attached to it too, and ends with the program's status. Each test having its own
# controller, tests can run at once as on separate controllers.
# Usage: run_served.sh BRIX PROGRAM [ARGS...] (BRIX: a development build's brix).
set -uo pipefail
brix=$1
shift
name="test-$$"
output=$(mktemp)
"$brix" sim serve --name "$name" >"$output" 2>&1 &
server=$!
stop() {
  kill -TERM "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -f "$output"
}
trap stop EXIT
for _ in $(seq 200); do
  grep -q "^serving $name" "$output" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if ! grep -q "^serving $name" "$output"; then
  echo "run_served.sh: the served controller did not start:" >&2
  cat "$output" >&2
  exit 1
fi
BRIX_SIM_ATTACH="$name" "$brix" --attach "$name" sim run -- "$@"

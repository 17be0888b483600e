#!/usr/bin/env bash
# Runs one test program under brix sim run on a served controller of its own, the program's own
# BrixSim calls attached to it too, and ends with the program's status. Each test having its own
# controller, tests can run at once as on separate controllers.
# The test cases controller_library_gaps.txt lists for the program are left out, and said so.
# Usage: run_served.sh BRIX PROGRAM [ARGS...] (BRIX: a development build's brix).
set -uo pipefail
brix=$1
shift
program=$(basename "$1")
left_out=$(awk -F' *[|] *' -v program="$program" '$1 == program { printf "%s%s", sep, $2; sep = ":" }' \
  "$(dirname "$0")/controller_library_gaps.txt")
if [ -n "$left_out" ]; then
  echo "not run on the controller library (controller_library_gaps.txt): $left_out"
  set -- "$@" "--gtest_filter=-$left_out"
fi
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

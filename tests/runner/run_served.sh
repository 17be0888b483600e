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
source "$(dirname "$0")/../../scripts/serve-controller.sh"
name="test-$$"
output=$(mktemp)
server=
stop() {
  if [ -n "$server" ]; then kill -TERM "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  rm -f "$output"
}
trap stop EXIT
serve_controller "$brix" "$name" "$output" || exit 1
BRIX_SIM_ATTACH="$name" "$brix" --attach "$name" sim run -- "$@"

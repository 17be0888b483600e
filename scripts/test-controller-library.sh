#!/usr/bin/env bash
# The hardware tests (ctest label "hardware") on the controller library: built as the controller
# build builds it (Release, x86 its only backend) beside the virtual controller, each test runs
# under the runner of the development build's brix on a served controller of its own, its own
# BrixSim calls attached to the same one (tests/runner/run_served.sh). The tests run at once, as
# on separate controllers. The cases that cannot run there are listed, with why, in
# tests/runner/controller_library_gaps.txt and printed here.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target brix
cmake --preset controller-library >/dev/null
cmake --build --preset controller-library
echo "=== not run on the controller library:"
grep -v '^#' tests/runner/controller_library_gaps.txt | awk -F' *[|] *' '{ print $1 ": " $2 " (" $3 ")" }'
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" ctest --preset controller-library -j "${BRIX_TEST_JOBS:-6}"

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
# The library the tests load runs the very code of the one that ships.
cmake --preset controller >/dev/null
cmake --build --preset controller --target BrixSDK_CE
code() { objcopy -O binary --only-section=.text "build/$1/src/libBrixSDK_CE.so.1" /dev/stdout | sha256sum; }
if [ "$(code controller)" != "$(code controller-library)" ]; then
  echo "the tests' library and the controller build's differ in their code" >&2
  exit 1
fi
echo "=== not run on the controller library:"
grep -v '^#' tests/runner/controller_library_gaps.txt | awk -F' *[|] *' '{ print $1 ": " $2 " (" $3 ")" }'
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" ctest --preset controller-library -j "${BRIX_TEST_JOBS:-6}"

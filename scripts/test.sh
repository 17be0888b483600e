#!/usr/bin/env bash
# Builds and runs the tests of one preset: default (all tests, the hardware tests again attached
# to a served virtual controller, and the front panel's test in Chromium), asan (all tests under address and undefined-behaviour
# sanitizers) or tsan (the tests that use threads, under the thread sanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
if [ "$preset" = default ]; then
  scripts/test-attached.sh "$preset"
  scripts/test-panel.sh
fi

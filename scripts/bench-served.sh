#!/usr/bin/env bash
# Builds the release preset and runs the served virtual controller's benchmark, which prints the
# port access, whole-EEPROM read and interrupt latency figures of one run
# (bench/served/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target bench_served
build/release/bench/served/bench_served

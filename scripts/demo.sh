#!/usr/bin/env bash
# Builds the library and brix, then shows the built-in virtual controller: its identity, the
# modules in its slots, and a digital output written and read back.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target brix
brix=build/release/tools/brix/brix
set -x
"$brix" info
"$brix" scan
"$brix" di 0 --channels 8
"$brix" do 0 0xA5 --channels 8

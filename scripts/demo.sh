#!/usr/bin/env bash
# Builds the library and brix, then shows the built-in virtual controller: its identity, the
# modules in its slots and on its serial line, and I/O on all three kinds of module.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target brix
brix=build/release/tools/brix/brix
set -x
"$brix" info
"$brix" scan
"$brix" scan --port COM8 --timeout 20
"$brix" do 0 0xA5 --channels 8
"$brix" di 0 --channels 8
"$brix" io ai 5 0
"$brix" io ai 4098 0 --port COM8
"$brix" mem read eeprom 0 32

#!/usr/bin/env bash
# Builds the front panel and its test programs, and runs the panel's browser test in Debian's
# chromium: the panel of `brix sim serve` with the panel demo attached.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-browser-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target brix panel_demo
export BRIX_PANEL_BUILD=$PWD/build/default
export BRIX_PANEL_SCREENSHOT=$PWD/docs/images/panel.png
cd tests/panel/browser
node --test panel.test.mjs

#!/usr/bin/env bash
# Builds the front panel and its test programs, and runs the panel's browser test in Debian's
# chromium: against the panel demo inside a host process with the panel, and against the panel
# of `brix sim serve` with the demo attached (once brix can serve a controller).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-browser-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target brix panel_host panel_demo
export BRIX_PANEL_BUILD=$PWD/build/default
export BRIX_PANEL_SCREENSHOT=$PWD/docs/images/panel.png
cd tests/panel/browser
node --test panel.test.mjs

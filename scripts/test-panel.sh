#!/usr/bin/env bash
# Builds the front panel and its test programs, and runs the panel's browser test in Debian's
# chromium: the panel of `brix sim serve` with the panel demo attached. The page's screenshot goes
# to build/default/panel.png; BRIX_PANEL_SCREENSHOT=docs/images/panel.png refreshes the docs' one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-browser-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target brix panel_demo
export BRIX_PANEL_BUILD=$PWD/build/default
screenshot=${BRIX_PANEL_SCREENSHOT:-$BRIX_PANEL_BUILD/panel.png}
BRIX_PANEL_SCREENSHOT=$(realpath -m "$screenshot")
export BRIX_PANEL_SCREENSHOT
cd tests/panel/browser
node --test panel.test.mjs

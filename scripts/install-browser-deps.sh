#!/usr/bin/env bash
# Installs what the front panel's browser test needs: Debian's chromium, and playwright-core at
# the version tests/panel/browser/package-lock.json locks (npm ci; it downloads no browser).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh chromium
(cd tests/panel/browser && npm ci --no-audit --no-fund --loglevel=error)

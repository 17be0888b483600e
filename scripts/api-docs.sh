#!/usr/bin/env bash
# Generates the API documentation of the public headers into build/api-docs/html; any doxygen
# warning (an undocumented declaration, say) fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
doxygen docs/Doxyfile
echo "API documentation: build/api-docs/html/index.html"

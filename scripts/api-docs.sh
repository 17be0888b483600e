#!/usr/bin/env bash
# Generates the API documentation of the public headers into build/api-docs/html; any doxygen
# warning (an undocumented declaration, say) fails it, and so does a function of either header
# that the reference does not list.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mkdir -p build
doxygen docs/Doxyfile
html=build/api-docs/html
missing=0
for name in $(grep -ohE '^(KOR|BRIXSIM)_API [^(]*\b[A-Za-z_][A-Za-z0-9_]*\(' \
  include/BrixSDK_CE.h include/BrixSim.h | sed -E 's/.*\b([A-Za-z_][A-Za-z0-9_]*)\($/\1/'); do
  if ! grep -q "[>]$name()&#160;:" "$html"/globals_func*.html; then
    echo "not in the API reference: $name"
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1
echo "API documentation: $html/index.html"

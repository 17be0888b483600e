#!/usr/bin/env bash
# Installs the release build into a temporary prefix, builds examples/ against the installed
# CMake package and runs every example against the virtual controller.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
work=$(mktemp -d /tmp/brix-examples.XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake --install build/release --prefix "$work/prefix" >/dev/null
cmake -S examples -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/build"
for source in examples/*.c; do
  example=$(basename "$source" .c)
  echo "== $example"
  (cd "$work" && "$work/build/$example")
done

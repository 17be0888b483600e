#!/usr/bin/env bash
# Builds the Debian packages of both kinds of build and puts them into DIR: from the controller
# build libbrixsdk-ce1, libbrixsdk-ce-dev and brix; from the development build (release preset)
# libbrixsim1, libbrixsdk-ce-sim1, libbrixsim-dev and brix-sim.
#   scripts/packages.sh DIR
set -euo pipefail
out=$(realpath -m "$1")
cd "$(dirname "$0")/.."
mkdir -p "$out"
rm -f "$out"/*.deb
for preset in release controller; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  rm -f "build/$preset"/*.deb
  (cd "build/$preset" && cpack >/dev/null)
  mv "build/$preset"/*.deb "$out"
done

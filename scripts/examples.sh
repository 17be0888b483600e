#!/usr/bin/env bash
# Builds examples/ against the installed release build and against the unpacked development
# package, each time once through the CMake package (find_package) and once through pkg-config,
# and runs every example against the virtual controller.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
work=$(mktemp -d /tmp/brix-examples.XXXXXX)
trap 'rm -rf "$work"' EXIT

run_examples() {  # directory of the built examples
  for source in examples/*.c; do
    example=$(basename "$source" .c)
    echo "== $example"
    (cd "$work" && "$1/$example")
  done
}

build_with_cmake() {  # prefix, build directory
  cmake -S examples -B "$2" -G Ninja -DCMAKE_PREFIX_PATH="$1" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
  cmake --build "$2"
}

build_with_pkg_config() {  # prefix, build directory
  local pcdir flags
  pcdir=$(dirname "$(find "$1" -name BrixSDK_CE.pc -print -quit)")
  mkdir -p "$2"
  for source in examples/*.c; do
    example=$(basename "$source" .c)
    package=BrixSDK_CE
    grep -q '#include "BrixSim.h"' "$source" && package=BrixSim
    flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs "$package")
    libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir "$package")
    # shellcheck disable=SC2086  # the flags are words
    cc -std=c99 -Wall -Wextra -Werror "$source" $flags -Wl,-rpath,"$libdir" -o "$2/$example"
  done
}

examples_against() {  # what, prefix
  local build
  build=$(mktemp -d "$work/build.XXXXXX")
  echo "=== examples against $1: find_package"
  build_with_cmake "$2" "$build/cmake"
  run_examples "$build/cmake"
  echo "=== examples against $1: pkg-config"
  build_with_pkg_config "$2" "$build/pkg-config"
  run_examples "$build/pkg-config"
}

cmake --install build/release --prefix "$work/prefix" >/dev/null
# Programs record the major version of each library, not the file of a release.
for library in BrixSDK_CE BrixSim; do
  readelf -d "$work/prefix/lib/lib$library.so" | grep -q "SONAME.*\[lib$library\.so\.1\]" ||
    { echo "lib$library.so has no SONAME lib$library.so.1"; exit 1; }
done
examples_against "the installed package" "$work/prefix"

(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls "$root"/build/release/brixsdk-ce-dev_*.deb)
dpkg-deb -x "$deb" "$work/root"
docs=$work/root/usr/share/doc/brixsdk-ce-dev
for part in "$docs/copyright" "$docs/testing-control-programs.md" "$docs/virtual-controller.md" \
    "$docs/modules.md" "$work/root/usr/share/man/man1/brix.1.gz"; do
  [ -f "$part" ] || { echo "$deb lacks ${part#"$work/root"}"; exit 1; }
done
examples_against "the development .deb" "$work/root/usr"

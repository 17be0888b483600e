#!/usr/bin/env bash
# Builds examples/ against the installed release build and against the Debian packages installed
# into a scratch root, each time once through the CMake package (find_package) and once through
# pkg-config, and runs every example against the virtual controller; against the packages also
# the testing guide's project from libbrixsim-dev's documents.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
work=$(mktemp -d /tmp/brix-examples.XXXXXX)
trap 'rm -rf "$work"' EXIT
launcher=()  # what the examples run under

run_examples() {  # directory of the built examples
  for source in examples/*.c; do
    example=$(basename "$source" .c)
    echo "== $example"
    (cd "$work" && "${launcher[@]}" "$1/$example")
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
  last_build=$build
}

cmake --install build/release --prefix "$work/prefix" >/dev/null
# Programs record the major version of each library, not the file of a release.
for library in brixsdk-ce-sim/libBrixSDK_CE libBrixSim; do
  readelf -d "$work/prefix/lib/$library.so" | grep -q "SONAME.*\[${library#*/}\.so\.1\]" ||
    { echo "$library.so has no SONAME ${library#*/}.so.1"; exit 1; }
done
examples_against "the installed release build" "$work/prefix"

# The packages: apt checks their dependencies against this machine, then dpkg unpacks them into a
# scratch root of their own (checking conflicts). A controller's packages go in first; the
# development packages on top must leave the runtime's library as it was.
scripts/packages.sh "$work/debs"
deb() { local name; for name in "$@"; do ls "$work/debs/${name}_"*.deb; done; }
scratch_dpkg() { dpkg --root="$packages" --force-not-root --log=/dev/null "$@" >/dev/null; }
development=(libbrixsdk-ce-dev libbrixsim1 libbrixsdk-ce-sim1 libbrixsim-dev)
mapfile -t pc < <(deb libbrixsdk-ce1 "${development[@]}" brix-sim)
apt-get install --simulate --no-install-recommends "${pc[@]}" >/dev/null
packages=$work/root
mkdir -p "$packages/var/lib/dpkg/info" "$packages/var/lib/dpkg/updates"
touch "$packages/var/lib/dpkg/status"
scratch_dpkg --unpack "$(deb libbrixsdk-ce1)" "$(deb brix)"
runtime=$(sha256sum <"$packages/usr/lib/libBrixSDK_CE.so.1")
mapfile -t development_debs < <(deb "${development[@]}")
scratch_dpkg --unpack "${development_debs[@]}"
[ "$(sha256sum <"$packages/usr/lib/libBrixSDK_CE.so.1")" = "$runtime" ] ||
  { echo "the development packages replace the controller library"; exit 1; }
# On a PC the tool is brix-sim, which conflicts with brix.
scratch_dpkg --remove brix
scratch_dpkg --unpack "$(deb brix-sim)"
usr=$packages/usr
for part in libbrixsim-dev/testing-control-programs.md libbrixsim-dev/virtual-controller.md \
    libbrixsim-dev/modules.md brix-sim/brix.md; do
  [ -f "$usr/share/doc/$part" ] || { echo "the packages lack /usr/share/doc/$part"; exit 1; }
done
# A control program links the controller library (libbrixsdk-ce-dev), exactly what runs on a
# controller; on this PC the development build installed side by side runs it against the
# virtual controller. It runs without port rights in any case, so that nothing here can reach
# this host's ports.
launcher=(env "LD_LIBRARY_PATH=$usr/lib/brixsdk-ce-sim" "$root/cmake/run-without-port-rights.sh")
examples_against "the packages" "$usr"
loads() {  # program, the library file it must load as libBrixSDK_CE.so.1
  ldd "$1" | grep -q "libBrixSDK_CE.so.1 => $2 " ||
    { echo "$1 does not load $2: $(ldd "$1")"; exit 1; }
}
# Without LD_LIBRARY_PATH a control program loads the controller library, and a program that links
# the virtual controller the development build.
loads "$last_build/cmake/scan_and_blink" "$usr/lib/libBrixSDK_CE.so.1"
loads "$last_build/cmake/slot_interrupt" "$usr/lib/brixsdk-ce-sim/libBrixSDK_CE.so.1"
without_port_rights=$root/cmake/run-without-port-rights.sh
echo "=== the testing guide's project against the packages"
cmake -S "$usr/share/doc/libbrixsim-dev/examples/testing" -B "$work/conveyor" -G Ninja \
  -DCMAKE_PREFIX_PATH="$usr" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/conveyor"
# Its test links the control program (the controller library) and the virtual controller.
loads "$work/conveyor/test_conveyor" "$usr/lib/brixsdk-ce-sim/libBrixSDK_CE.so.1"
"$without_port_rights" ctest --test-dir "$work/conveyor" --output-on-failure
echo "=== brix-sim from the packages"
"$without_port_rights" "$usr/bin/brix" info

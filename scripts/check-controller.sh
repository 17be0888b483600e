#!/usr/bin/env bash
# The controller stage: builds the library and brix without the virtual controller for Linux and
# the Windows DLL, runs each build's checks (exports exactly the list, no simulator among the
# dependencies, a smoke program that touches no port: on Linux without the capability that port
# rights need, on Windows under Wine), then builds the controller .deb and the DLL zip and lists
# what they hold. Nothing here executes a port instruction on this host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh unzip
scripts/install-deps-win32.sh

echo "=== the library is the only code that meets the virtual controller, in src/simlink"
outside=$(grep -rl 'BrixSim\.h' src | grep -v '^src/simlink/' || true)
if [ -n "$outside" ]; then
  echo "BrixSim.h is included outside src/simlink: $outside"
  exit 1
fi

echo "=== controller build (Linux)"
cmake --preset controller
cmake --build --preset controller
ctest --preset controller
echo "=== the controller build's program under brix sim run"
scripts/test-sim-run.sh
readelf -d build/controller/src/libBrixSDK_CE.so | grep NEEDED

echo "=== controller DLL (Windows)"
cmake --preset controller-win32
cmake --build --preset controller-win32
source scripts/wine-prefix.sh
ctest --preset controller-win32
i686-w64-mingw32-objdump -p build/controller-win32/bin/BrixSDK_CE.dll | grep 'DLL Name'

echo "=== controller packages"
(cd build/controller && rm -f brixsdk-ce_*.deb && cpack >/dev/null)
deb=$(ls build/controller/brixsdk-ce_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
if dpkg-deb --contents "$deb" | grep -q BrixSim; then
  echo "$deb holds the virtual controller"
  exit 1
fi
for part in usr/share/man/man1/brix.1.gz usr/share/doc/brixsdk-ce/copyright \
    usr/share/doc/brixsdk-ce/brix.md; do
  dpkg-deb --contents "$deb" | grep -q "\./$part\$" || { echo "$deb lacks /$part"; exit 1; }
done
(cd build/controller-win32 && rm -f brixsdk-ce-*.zip && cpack >/dev/null)
zip=$(ls build/controller-win32/brixsdk-ce-*-win32.zip)
unzip -l "$zip"
for part in bin/BrixSDK_CE.dll include/BrixSDK_CE.h lib/BrixSDK_CE.dll.a lib/BrixSDK_CE.def; do
  unzip -l "$zip" | grep -q "/$part\$" || { echo "$zip lacks $part"; exit 1; }
done
if unzip -l "$zip" | grep -q BrixSim; then
  echo "$zip holds the virtual controller"
  exit 1
fi

#!/usr/bin/env bash
# The Windows stage: cross-builds BrixSDK_CE.dll, BrixSim.dll and the tests for i686 with
# MinGW-w64, then runs them under Wine in a fresh prefix whose COM ports lead to pseudo-terminals
# (a native line bridge joins each library-side COM<n> to the virtual controller's COM<n+100>).
# Then a C program is built against the installed header and import library and run. Finally a
# program of the controller DLL runs under brix sim run with Wine (tests/win32/check_sim_run_wine.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/win32

scripts/install-deps-win32.sh
cmake --preset win32
cmake --build --preset win32

source scripts/wine-prefix.sh
bridge_pid=""

cleanup() {
  if [ -n "$bridge_pid" ]; then
    kill "$bridge_pid" 2>/dev/null || true
    wait "$bridge_pid" 2>/dev/null || true
  fi
  wineprefix_cleanup
}
trap cleanup EXIT

echo "=== line bridge"
cmake --preset default >/dev/null
cmake --build --preset default --target line_bridge
mkfifo "$work/bridge.ready"
"$root/build/default/tests/line_bridge" "$WINEPREFIX/dosdevices" 100 1 20 >"$work/bridge.ready" &
bridge_pid=$!
read -r ready <"$work/bridge.ready"
[ "$ready" = ready ] || { echo "the line bridge did not start"; exit 1; }
export BRIX_SIM_LINE_BRIDGE=100

echo "=== tests under wine"
# One test at a time: the test programs share the bridged COM ports and the named events.
ctest --preset win32 -j1

echo "=== C program against the installed package"
install=$work/install
cmake --install "$build" --prefix "$install" >/dev/null
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I"$install/include" \
  tests/win32/c_api_tour.c -L"$install/lib" -lBrixSDK_CE -o "$install/bin/c_api_tour.exe"
wine "$install/bin/c_api_tour.exe"

echo "=== the controller DLL's program under brix sim run"
cmake --build --preset default --target brix
cmake --preset controller-win32 -DBRIX_SIM_RUN="$root/build/default/tools/brix/brix" >/dev/null
cmake --build --preset controller-win32 --target runner_probe
ctest --preset controller-win32 -R '^controller_wine_sim_run$'

#!/usr/bin/env bash
# What brix sim run costs a Windows program of the controller DLL under Wine per port access,
# beside a bare trap and Wine's own handling of a trap, and the time of a whole EEPROM read and
# of 1000 serial exchanges (bench/sim_run/sim_run_wine_cost.cpp), in a fresh Wine prefix; then
# the per-access figures of a Linux program (bench_sim_run) for comparison. Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps-win32.sh
cmake --preset default >/dev/null
cmake --build --preset default --target bench_sim_run bench_sim_run_wine
cmake --preset controller-win32 >/dev/null
cmake --build --preset controller-win32 --target BrixSDK_CE
source scripts/wine-prefix.sh
cp build/controller-win32/bin/BrixSDK_CE.dll "$work/"
i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -Iinclude bench/sim_run/wine_loops.c \
  -o "$work/wine_loops.exe"
build/default/bench/sim_run/bench_sim_run_wine "$(command -v wine)" "$work/wine_loops.exe"
echo "a Linux program:"
build/default/bench/sim_run/bench_sim_run

#!/usr/bin/env bash
# Prints what brix sim run costs: a served port access against a bare trap (bench_sim_run), and
# the time of a whole EEPROM read and of 1000 serial exchanges of a controller program under the
# runner on the built-in controller (bench/sim_run/sim_run_figures.c).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target brix bench_sim_run
cmake --preset controller >/dev/null
cmake --build --preset controller --target sim_run_figures
build/default/bench/sim_run/bench_sim_run
for run in eeprom "serial 1000"; do
  # shellcheck disable=SC2086 # the words of the run
  build/default/tools/brix/brix sim run -- build/controller/tests/runner/sim_run_figures $run
done

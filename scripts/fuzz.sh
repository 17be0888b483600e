#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz") and runs each for SECONDS (default 20) on a copy
# of its seed corpus; prints executions and findings per target. Fails if any target finds a
# crash. Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=$(mktemp -d /tmp/brix-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
printf '%-14s %12s %9s\n' target executions findings
for binary in build/fuzz/fuzz/fuzz_*; do
  name=${binary##*/fuzz_}
  mkdir -p "$work/$name" "$work/$name-artifacts"
  cp -r "fuzz/corpus/$name/." "$work/$name/" 2>/dev/null || true
  log="$work/$name.log"
  if "$binary" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/$name-artifacts/" "$work/$name" >"$log" 2>&1; then
    findings=0
  else
    findings=$(ls "$work/$name-artifacts" | wc -l)
    status=1
    tail -n 40 "$log"
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  printf '%-14s %12s %9s\n' "$name" "$execs" "$findings"
done
exit $status

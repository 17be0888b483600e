#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz") and runs each on a copy of its seed corpus;
# prints executions and findings per target and fails if any target finds a crash.
#   scripts/fuzz.sh [SECONDS]            smoke: each target for SECONDS (default 20), one process
#   scripts/fuzz.sh --long [SECONDS]     long: each target for SECONDS (default 1800) in WORKERS
#                                        parallel processes (default 12) on one shared corpus
# FUZZ_TARGETS="reply config_string" limits the run to those targets; FUZZ_BUILD_DIR names
# another build directory of the preset.
set -euo pipefail
cd "$(dirname "$0")/.."
workers=1
if [[ "${1:-}" == "--long" ]]; then
  shift
  seconds="${1:-1800}"
  workers="${WORKERS:-12}"
  # A smaller quarantine of freed memory, so that many workers fit in memory side by side.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=32}"
else
  seconds="${1:-20}"
fi
build="${FUZZ_BUILD_DIR:-build/fuzz}"
scripts/install-deps.sh
if [[ "$build" == build/fuzz ]]; then
  cmake --preset fuzz >/dev/null
else
  cmake --preset fuzz -B "$build" >/dev/null
fi
cmake --build "$build"
work=$(mktemp -d /tmp/brix-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
targets="${FUZZ_TARGETS:-$(cd "$build/fuzz" && ls fuzz_* | sed 's/^fuzz_//')}"
status=0
printf '%-16s %8s %14s %9s\n' target seconds executions findings
for name in $targets; do
  binary="$PWD/$build/fuzz/fuzz_$name"
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  cp -r "fuzz/corpus/$name/." "$work/$name/corpus/" 2>/dev/null || true
  # Each worker writes its own log (fuzz-<n>.log with -jobs); the executions are their sum.
  (cd "$work/$name" && "$binary" -max_total_time="$seconds" -print_final_stats=1 \
     -jobs="$workers" -workers="$workers" -artifact_prefix="$work/$name/artifacts/" \
     corpus >parent.log 2>&1) || true
  findings=$(ls "$work/$name/artifacts" | wc -l)
  if [[ "$findings" != 0 ]]; then
    status=1
    mkdir -p build/fuzz-findings/"$name"
    cp "$work/$name/artifacts/"* build/fuzz-findings/"$name"/
    tail -n 40 "$work/$name"/fuzz-*.log
  fi
  # A target that did not run leaves no figures: 0 executions, and its output is shown.
  execs=$(cat "$work/$name"/fuzz-*.log 2>/dev/null |
          grep -o 'stat::number_of_executed_units: *[0-9]*' | grep -o '[0-9]*$' |
          awk '{ total += $1 } END { print total + 0 }' || true)
  if [[ "$execs" == 0 ]]; then
    status=1
    tail -n 40 "$work/$name/parent.log"
  fi
  printf '%-16s %8s %14s %9s\n' "$name" "$seconds" "$execs" "$findings"
done
exit $status

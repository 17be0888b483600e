#!/usr/bin/env bash
# Compares the virtual controller's access costs of another build (an older tree's release build,
# say) with this tree's, side by side in one run: a port read and write (bench_foundation), a
# whole-EEPROM read and a 512 KiB SRAM write and read (bench_memory). The two builds' benchmarks
# run alternately, ROUNDS times, and this tree's run a third time attached to a controller served
# by its own brix. Prints the medians of the rounds; asserts nothing.
#
#   scripts/bench-compare.sh OTHER_BUILD [ROUNDS]
#
# OTHER_BUILD is a build folder with bench/foundation and bench/memory (a release build of the
# same layout); this tree's release build is made first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 1 || $# -gt 2 || ! -d $1 ]]; then
  echo "usage: $0 OTHER_BUILD_FOLDER [ROUNDS]" >&2
  exit 2
fi
other=$(cd "$1" && pwd)
rounds=${2:-5}
here=$PWD/build/release

if [[ ${BRIX_PORTS:-} == x86 ]]; then
  echo "$0: runs on the virtual controller only: unset BRIX_PORTS" >&2
  exit 2
fi
unset BRIX_SIM_ATTACH BRIX_SIM_SERVE

cmake --preset release >/dev/null
cmake --build --preset release --target bench_foundation bench_memory brix >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-compare-XXXXXX")
server=
finish() {
  if [[ -n $server ]]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

name=compare$$
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR=$work/runtime "$here/tools/brix/brix" sim serve --name "$name" >"$work/serve.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q "^serving $name\$" "$work/serve.log" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "^serving $name\$" "$work/serve.log"; then
  echo "$0: brix sim serve did not serve $name:" >&2
  cat "$work/serve.log" >&2
  exit 1
fi

# One round of one side: "benchmark real_time" lines (ns for the ports, ms for the memories).
measure() {
  local build=$1 side=$2
  shift 2
  local run=(env "$@")
  {
    "${run[@]}" "$build/bench/foundation/bench_foundation" --benchmark_format=csv \
      --benchmark_filter='^Port(Read|Write)ThroughVirtualController$' 2>/dev/null
    "${run[@]}" "$build/bench/memory/bench_memory" --benchmark_format=csv \
      --benchmark_filter='^(EepromReadWhole|SramBlock/524288)$' 2>/dev/null
  } | awk -F, -v side="$side" '$1 ~ /^"/ { gsub(/"/, "", $1); print side, $1, $3 }'
}

for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  measure "$other" other >>"$work/figures"
  measure "$here" here >>"$work/figures"
  measure "$here" attached XDG_RUNTIME_DIR="$work/runtime" BRIX_SIM_ATTACH="$name" >>"$work/figures"
done

awk -v rounds="$rounds" '
  function median(key,   n, i, j, t, v) {
    n = split(values[key], v, " ")
    for (i = 1; i <= n; ++i)
      for (j = i + 1; j <= n; ++j)
        if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { values[$1 " " $2] = values[$1 " " $2] " " $3 }
  END {
    split("PortReadThroughVirtualController PortWriteThroughVirtualController EepromReadWhole SramBlock/524288", rows, " ")
    split("port read, ns|port write, ns|16 KiB EEPROM read, ms|512 KiB SRAM write+read, ms", labels, "|")
    printf "medians of %d rounds, run alternately\n", rounds
    printf "%-28s %10s %10s %10s %10s %14s\n", "", "other", "here", "attached", "here/other", "attached/here"
    for (r = 1; r <= 4; ++r) {
      o = median("other " rows[r]); h = median("here " rows[r]); a = median("attached " rows[r])
      printf "%-28s %10.2f %10.2f %10.2f %10.2f %14.2f\n", labels[r], o, h, a, h / o, a / h
    }
  }' "$work/figures"

#!/usr/bin/env bash
# Runs bench_panel attached to `brix sim serve --panel`: the figures of a program on the served
# controller while its panel is closed and open.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target brix bench_panel
build=build/release
runtime=$(mktemp -d /tmp/brix-bench-panel.XXXXXX)
export XDG_RUNTIME_DIR=$runtime
name=benchpanel$$
"$build/tools/brix/brix" sim serve --name "$name" --panel >"$runtime/serve.out" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do
  url=$(sed -n 's/^panel: //p' "$runtime/serve.out")
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "brix sim serve printed no panel URL" >&2; exit 1; }
BRIX_SIM_ATTACH=$name "$build/bench/panel/bench_panel" "$url"

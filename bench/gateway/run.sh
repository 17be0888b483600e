#!/usr/bin/env bash
# Runs bench_gateway attached to `brix sim serve`, with brix-gateway as a process of its own
# beside it on the same served controller: the figures of a control program with the gateway
# polling and without it, as on a controller.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release --target brix brix-gateway bench_gateway
build=build/release
runtime=$(mktemp -d /tmp/brix-bench-gateway.XXXXXX)
export XDG_RUNTIME_DIR=$runtime
name=benchgateway$$
"$build/tools/brix/brix" sim serve --name "$name" >"$runtime/serve.out" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do
  grep -q "^serving $name" "$runtime/serve.out" && break
  sleep 0.1
done
grep -q "^serving $name" "$runtime/serve.out" || { echo "the controller was not served" >&2; exit 1; }
BRIX_SIM_ATTACH=$name "$build/bench/gateway/bench_gateway" "$PWD/$build/tools/gateway/brix-gateway"

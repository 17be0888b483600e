# Sourced by the checks of the controller build's brix-gateway under brix sim run. Arguments:
# BRIX GATEWAY CONFIG (BRIX: a development build's brix; CONFIG: the virtual controller's gateway
# configuration). Serves a virtual controller in a runtime folder of its own, with no BRIX_
# variable of the caller's, and gives: $work/gateway.toml (CONFIG with a free Modbus port),
# fail, await, start_gateway, stop_gateway, and a cleanup that ends $runner, $others and the
# server by their pids.
set -uo pipefail
brix=$1
gateway=$2
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work"
for variable in $(env | sed -n 's/^\(BRIX_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$variable"; done
name="gw$$"
server=
runner=
others=
cleanup() {
  for pid in $runner $others $server; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  cat "$work/gateway.out"
  exit 1
}
# await FILE TEXT: waits up to 10 s for a line of FILE that starts with TEXT.
await() {
  for _ in $(seq 100); do
    grep -q "^$2" "$1" && return 0
    sleep 0.1
  done
  return 1
}
# start_gateway: the gateway of $work/gateway.toml under brix sim run, attached to the controller.
start_gateway() {
  "$brix" --attach "$name" sim run -- "$gateway" --config "$work/gateway.toml" \
    >"$work/gateway.out" 2>&1 &
  runner=$!
}
# stop_gateway: SIGTERM, and fails unless brix sim run then ends with status 0.
stop_gateway() {
  kill "$runner"
  wait "$runner"
  local status=$?
  runner=
  [ "$status" -eq 0 ] || fail "brix sim run ended with $status after SIGTERM"
}

"$brix" sim serve --name "$name" >"$work/serve.out" 2>&1 &
server=$!
await "$work/serve.out" "serving $name" || fail "the controller was not served"
sed 's/^port = 1502$/port = 0/' "$3" >"$work/gateway.toml"

#!/usr/bin/env bash
# The controller build's brix-gateway under brix sim run, attached to a served virtual
# controller: an input set on the controller reaches mbpoll's read, mbpoll's write of an owned
# output reaches the module, a remote module on a served line answers, and SIGTERM ends it.
# Usage: check_sim_run.sh BRIX GATEWAY CONFIG (BRIX: a development build's brix; CONFIG: the
# virtual controller's gateway configuration).
set -uo pipefail
brix=$1
gateway=$2
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work"
for variable in $(env | sed -n 's/^\(BRIX_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$variable"; done
name="gw$$"
server=
runner=
cleanup() {
  for pid in $runner $server; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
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

"$brix" sim serve --name "$name" >"$work/serve.out" 2>&1 &
server=$!
await "$work/serve.out" "serving $name" || fail "the controller was not served"
sed 's/^port = 1502$/port = 0/' "$3" >"$work/gateway.toml"
"$brix" --attach "$name" sim run -- "$gateway" --config "$work/gateway.toml" \
  >"$work/gateway.out" 2>&1 &
runner=$!
await "$work/gateway.out" "brix-gateway: serving" || fail "the gateway did not start"
port=$(sed -n 's/^brix-gateway: Modbus TCP on 127\.0\.0\.1 port //p' "$work/gateway.out")
mbpoll() { command mbpoll -m tcp -p "$port" -1 -o 2 "$@"; }

"$brix" --attach "$name" sim set di 0 0x5A >/dev/null
bits=
for _ in $(seq 50); do
  bits=$(mbpoll -a 1 -t 1 -r 1 -c 8 127.0.0.1 | sed -n 's/^\[[0-9]*\]:\s*//p' | tr -d '\n')
  [ "$bits" = 01011010 ] && break
  sleep 0.1
done
[ "$bits" = 01011010 ] || fail "slot 0's inputs read $bits"
mbpoll -a 1 -t 0 -r 402 127.0.0.1 1 >/dev/null || fail "the write of slot4/do/1 was refused"
"$brix" --attach "$name" sim get do 4 | grep -q "outputs 0x02" || fail "slot 4's outputs are not 0x02"
count=$(mbpoll -a 108 -t 3 -r 402 -c 1 127.0.0.1 | sed -n 's/^\[402\]:\s*//p')
[ "$count" = 1000 ] || fail "remote module 4's counter read '$count'"
kill "$runner"
wait "$runner"
status=$?
runner=
[ "$status" -eq 0 ] || fail "brix sim run ended with $status after SIGTERM"
echo "brix-gateway of the controller build serves under brix sim run"

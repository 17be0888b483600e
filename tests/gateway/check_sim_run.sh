#!/usr/bin/env bash
# The controller build's brix-gateway under brix sim run, attached to a served virtual
# controller: an input set on the controller reaches mbpoll's read, mbpoll's write of an owned
# output reaches the module, a remote module on a served line answers, and SIGTERM ends it.
# Usage: check_sim_run.sh BRIX GATEWAY CONFIG (BRIX: a development build's brix; CONFIG: the
# virtual controller's gateway configuration).
source "$(dirname "$0")/sim_run_rig.sh"
start_gateway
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
stop_gateway
echo "brix-gateway of the controller build serves under brix sim run"

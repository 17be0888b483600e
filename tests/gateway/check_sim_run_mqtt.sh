#!/usr/bin/env bash
# The controller build's brix-gateway under brix sim run, attached to a served virtual
# controller, publishing to a mosquitto broker started here: an input set on the controller
# reaches mosquitto_sub, mosquitto_pub's command to an owned output reaches the module, and
# SIGTERM leaves the retained status offline.
# Usage: check_sim_run_mqtt.sh BRIX GATEWAY CONFIG (BRIX: a development build's brix; CONFIG: the
# virtual controller's gateway configuration).
set -uo pipefail
brix=$1
gateway=$2
work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work"
for variable in $(env | sed -n 's/^\(BRIX_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$variable"; done
name="gwmqtt$$"
prefix="simrun/c1"
server=
broker=
subscriber=
runner=
cleanup() {
  for pid in $runner $subscriber $broker $server; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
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

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user=
[ "$(id -u)" -eq 0 ] && user="user root"  # else mosquitto becomes user mosquitto
printf '%s\nlistener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$user" "$port" \
  >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/broker.out" 2>&1 &
broker=$!
await "$work/broker.out" ".*mosquitto version .* running" || fail "the broker did not start"
mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -v -t "$prefix/#" >"$work/sub.out" 2>&1 &
subscriber=$!

sed 's/^port = 1502$/port = 0/' "$3" >"$work/gateway.toml"
printf '\n[mqtt]\nport = %s\nprefix = "%s"\nreconnect_max = 1\n' "$port" "$prefix" \
  >>"$work/gateway.toml"
"$brix" --attach "$name" sim run -- "$gateway" --config "$work/gateway.toml" \
  >"$work/gateway.out" 2>&1 &
runner=$!
await "$work/sub.out" "$prefix/status {\"online\":true" || fail "the gateway did not come online"

"$brix" --attach "$name" sim set di 0 0x5B >/dev/null
await "$work/sub.out" "$prefix/slot0/di/0 {\"value\":true" || fail "slot0/di/0 did not arrive"
mosquitto_pub -h 127.0.0.1 -p "$port" -q 1 -t "$prefix/slot4/do/1/set" -m true
await "$work/sub.out" "$prefix/slot4/do/1/set/reply {\"ok\":true" || fail "the command was refused"
"$brix" --attach "$name" sim get do 4 | grep -q "outputs 0x02" || fail "slot 4's outputs are not 0x02"
kill "$runner"
wait "$runner"
status=$?
runner=
[ "$status" -eq 0 ] || fail "brix sim run ended with $status after SIGTERM"
await "$work/sub.out" "$prefix/status {\"online\":false" || fail "the status did not go offline"
echo "brix-gateway of the controller build publishes over MQTT under brix sim run"

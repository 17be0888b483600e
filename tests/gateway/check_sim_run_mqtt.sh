#!/usr/bin/env bash
# The controller build's brix-gateway under brix sim run, attached to a served virtual
# controller, publishing to a mosquitto broker started here: an input set on the controller
# reaches mosquitto_sub, mosquitto_pub's command to an owned output reaches the module, and
# SIGTERM leaves the retained status offline.
# Usage: check_sim_run_mqtt.sh BRIX GATEWAY CONFIG (BRIX: a development build's brix; CONFIG: the
# virtual controller's gateway configuration).
source "$(dirname "$0")/sim_run_rig.sh"
prefix="simrun/c1"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user=
[ "$(id -u)" -eq 0 ] && user="user root"  # else mosquitto becomes user mosquitto
printf '%s\nlistener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$user" "$port" \
  >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/broker.out" 2>&1 &
others="$!"
await "$work/broker.out" ".*mosquitto version .* running" || fail "the broker did not start"
mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -v -t "$prefix/#" >"$work/sub.out" 2>&1 &
others="$others $!"

printf '\n[mqtt]\nport = %s\nprefix = "%s"\nreconnect_max = 1\n' "$port" "$prefix" \
  >>"$work/gateway.toml"
start_gateway
await "$work/sub.out" "$prefix/status {\"online\":true" || fail "the gateway did not come online"

"$brix" --attach "$name" sim set di 0 0x5B >/dev/null
await "$work/sub.out" "$prefix/slot0/di/0 {\"value\":true" || fail "slot0/di/0 did not arrive"
mosquitto_pub -h 127.0.0.1 -p "$port" -q 1 -t "$prefix/slot4/do/1/set" -m true
await "$work/sub.out" "$prefix/slot4/do/1/set/reply {\"ok\":true" || fail "the command was refused"
"$brix" --attach "$name" sim get do 4 | grep -q "outputs 0x02" || fail "slot 4's outputs are not 0x02"
stop_gateway
await "$work/sub.out" "$prefix/status {\"online\":false" || fail "the status did not go offline"
echo "brix-gateway of the controller build publishes over MQTT under brix sim run"

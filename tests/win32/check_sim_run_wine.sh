#!/usr/bin/env bash
# A Windows program of the controller DLL under brix sim run with Wine: what it reads and writes
# reaches the virtual controller (the DLL's own probe finds port instructions allowed), every
# form of in and out of its 32-bit code is served, in its threads and child processes too, its
# COM ports are the controller's lines for the run; a port outside the map and a real crash reach
# it as Windows exceptions; a Wine server that the runner starts is followed to its end.
# Usage: check_sim_run_wine.sh BRIX WINE PROBE (BRIX: a development build's brix; PROBE:
# runner_probe.exe of the controller DLL). Runs in the Wine prefix WINEPREFIX names.
set -uo pipefail
brix=$1
wine=$2
probe=$3
[ -d "${WINEPREFIX:-}/dosdevices" ] || { echo "WINEPREFIX names no Wine prefix"; exit 1; }
work=$(mktemp -d)
server=
own_prefix=$work/own-prefix
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  [ -d "$own_prefix" ] && WINEPREFIX=$own_prefix wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for variable in $(env | sed -n 's/^\(BRIX_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$variable"; done
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run [--attach NAME] PROBE-COMMAND...: the probe under brix sim run with Wine; sets out, err
# and status.
run() {
  local attach=()
  if [ "$1" = --attach ]; then attach=(--attach "$2"); shift 2; fi
  "$brix" "${attach[@]}" sim run -- "$wine" "$probe" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(cat "$work/err")
}

# expect NAME TEXT: the run ended with status 0, printed the line TEXT and nothing on stderr (the
# DLL would say there if it found port instructions refused).
expect() {
  if [ "$status" -ne 0 ] || [ -n "$err" ] || ! grep -qxF -- "$2" <<<"$out"; then
    fail "$1: wanted '$2' and status 0, got status $status, out '$out', err '$err'"
  fi
}

ident="ident$("$brix" scan | awk 'NR > 1 { printf " %s", $2 == "yes" ? substr($3, 3) : "FF" }')"

run ident
expect "identification bytes" "$ident"
run forms
expect "byte, word and doubleword through DX" "bytes 44 33 22 11 66 55 77"
expect "word and doubleword reads" "word 5566 dword 11223344"
expect "immediate ports" "immediate same"
expect "immediate word read" "immediate16 ok"
run memory
expect "SRAM" "memory 0 1 1 same"
expect "EEPROM" "memory 1 1 1 same"
expect "whole EEPROM" "eeprom 16384 1"
run threads
expect "threads" "threads same"
run children
expect "child process" "child $ident"
expect "child's status" "child status 7"
expect "after the child" "$ident"
com8_before=$(readlink "$WINEPREFIX/dosdevices/com8")
run serial
expect "the controller's serial line" "serial !01DIO"
[ "$(readlink "$WINEPREFIX/dosdevices/com8")" = "$com8_before" ] ||
  fail "the prefix's com8 is not put back: '$(readlink "$WINEPREFIX/dosdevices/com8")'"

# A port outside the map: the runner's message, and a privileged-instruction exception in the
# program, which goes no further.
run wild
[ "$status" -eq 3 ] && grep -qxF "exception C0000096" <<<"$out" ||
  fail "outside the map: status $status, out '$out', wanted the exception and status 3"
grep -q "in at port 0x9000 .*outside the virtual controller's port map" <<<"$err" ||
  fail "outside the map: message '$err'"
grep -q "^wild" <<<"$out" && fail "outside the map: the program went on: '$out'"
# A real crash is the program's access violation, with nothing of the runner's.
run crash
[ "$status" -eq 3 ] && [ "$out" = "exception C0000005" ] && [ -z "$err" ] ||
  fail "null write: status $status, out '$out', err '$err'"

# A prefix whose server is not running: Wine starts one under the runner, which waits for it.
# A copy of hard links: a Wine server replaces the files it saves, never writes into them.
cp -al "$WINEPREFIX" "$own_prefix"
WINEPREFIX=$own_prefix run ident
expect "a Wine server started under the runner" "$ident"

# Attached: the outputs the program writes are what the served controller holds, and its COM8 is
# the served controller's line.
name="wine-sim-run-$$"
"$brix" sim serve --name "$name" >"$work/serve" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q "^serving" "$work/serve" && break; sleep 0.1; done
run --attach "$name" outputs 0xA5C3
expect "outputs written" "write 1"
"$brix" --attach "$name" --json sim get do 1 >"$work/out" 2>&1
grep -q '"outputs": *42435' "$work/out" || fail "outputs seen by the served controller: '$(cat "$work/out")'"
run --attach "$name" serial
expect "the served controller's serial line" "serial !01DIO"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "brix sim run with Wine: all checks passed"

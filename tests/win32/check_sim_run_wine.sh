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
source "$(dirname "$0")/../runner/sim_run_checks.sh"
own_prefix=$work/own-prefix
# The Wine server of the prefix copied below, before the work folder goes.
trap '[ -d "$own_prefix" ] && WINEPREFIX=$own_prefix wineserver -k 2>/dev/null; simrun_cleanup' EXIT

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

run ident
expect "identification bytes" "$ident"
[ -z "$err" ] || fail "the DLL found port instructions refused: '$err'"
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
serve "$name"
run --attach "$name" outputs 0xA5C3
expect "outputs written" "write 1"
"$brix" --attach "$name" --json sim get do 1 >"$work/out" 2>&1
grep -q '"outputs": *42435' "$work/out" || fail "outputs seen by the served controller: '$(cat "$work/out")'"
run --attach "$name" serial
expect "the served controller's serial line" "serial !01DIO"

summary "brix sim run with Wine"

#!/usr/bin/env bash
# A program of the controller build under brix sim run: what it reads and writes reaches the
# virtual controller, every form of in and out is served, in threads and children too, its COM
# ports are the controller's lines; its request for port rights is answered without rights; a
# port outside the controller's map and a real crash end it with SIGSEGV, and brix ends with its
# status.
# Usage: check_sim_run.sh BRIX PROBE I686_PROBE SEGMENT_PROBE (BRIX: a development build's brix;
# PROBE: runner_probe; I686_PROBE: the 32-bit program; SEGMENT_PROBE: i686_segment_probe).
set -uo pipefail
brix=$1
probe=$2
i686_probe=$3
segment_probe=$4
source "$(dirname "$0")/sim_run_checks.sh"

# run WORDS...: brix with the words; sets out, err and status.
run() {
  "$brix" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

run sim run -- "$probe" ident
expect "identification bytes" "$ident"
run sim run "$probe" forms
expect "byte, word and doubleword through DX" "bytes 44 33 22 11 66 55 77"
expect "word and doubleword reads" "word 5566 dword 11223344"
expect "immediate ports" "immediate same"
expect "immediate word read" "immediate16 ok"
expect "rep and segment prefixes" "prefixed 44 44"
run sim run -- "$probe" memory
expect "SRAM" "memory 0 1 1 same"
expect "EEPROM" "memory 1 1 1 same"
expect "whole EEPROM" "eeprom 16384 1"
run sim run -- "$probe" threads
expect "threads" "threads same"
run sim run -- "$probe" children
expect "child process" "child $ident"
expect "child's status" "child status 7"
expect "after the child" "$ident"
run sim run -- "$probe" serial
expect "the controller's serial line" "serial !01DIO"
run sim run -- "$probe" rights
expect "rights answered, not granted" "iopl 0 ioperm 0"
# No capability that reaches the host's hardware another way is left in any set: rawio, module,
# boot, ptrace.
run sim run -- /bin/grep '^Cap' /proc/self/status
while read -r set value; do
  (((0x$value & (1 << 16 | 1 << 17 | 1 << 19 | 1 << 22)) == 0)) ||
    fail "capabilities: $set $value keeps a capability that reaches the hardware"
done <<<"$out"
[ "$status" -eq 0 ] && [ -n "$out" ] || fail "capabilities: status $status, err '$err'"

# A 32-bit program: its doubleword, word and byte accesses.
run sim run -- "$i686_probe"
[ "$status" -eq 42 ] || fail "32-bit program: status $status, wanted 42; err '$err'"
# A fault in a code segment with a base is never served from the address its offset names.
run sim run -- "$segment_probe"
[ "$status" -eq 139 ] && [ -z "$err" ] ||
  fail "code segment with a base: status $status, wanted 139 (SIGSEGV); err '$err'"

# A description of its own: an empty slot 0 reads 0xFF.
cat >"$work/rig.toml" <<'TOML'
[[slots]]
slot = 1
module = "parallel"
id = 0x0F
TOML
run sim run "$work/rig.toml" -- "$probe" ident
case "$out" in "ident FF 0F"*) ;; *) fail "own description: got '$out' '$err'" ;; esac

# A port outside the map: a clear message, SIGSEGV for the program and for brix.
run sim run -- "$probe" wild
[ "$status" -eq 139 ] || fail "outside the map: status $status, wanted 139 (SIGSEGV)"
grep -q "in at port 0x9000 .*outside the virtual controller's port map" <<<"$err" ||
  fail "outside the map: message '$err'"
[ -z "$out" ] || fail "outside the map: the program went on: '$out'"
# A port instruction the runner does not serve: its line, and SIGSEGV.
run sim run -- "$probe" string
[ "$status" -eq 139 ] && grep -q "executed ins at port 0x7800 .*does not serve" <<<"$err" ||
  fail "string instruction: status $status, err '$err'"
# A real crash reaches the program as it is, with nothing of the runner's.
run sim run -- "$probe" crash
[ "$status" -eq 139 ] || fail "null write: status $status, wanted 139 (SIGSEGV)"
[ -z "$err" ] || fail "null write: the runner said '$err'"
run sim run -- "$probe" nothing
[ "$status" -eq 2 ] || fail "exit status: $status, wanted 2"
run sim run -- /nonexistent/program
[ "$status" -ne 0 ] && grep -q "/nonexistent/program: No such file or directory" <<<"$err" ||
  fail "missing program: status $status, err '$err'"
# A name not on PATH is never run from the current folder.
cp "$probe" "$work/probe-here"
(cd "$work" && PATH=/usr/bin:/bin "$brix" sim run probe-here nothing >"$work/out" 2>"$work/err")
status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 2 ] && grep -q "probe-here: not found on PATH" "$work/err" ||
  fail "name not on PATH: status $status, err '$(cat "$work/err")'"
# Every word after sim run is the program's, options of brix's among them; and the program gets
# the controller library's own backend, whatever BRIX_PORTS asked of brix.
BRIX_PORTS=sim run sim run /bin/sh -c 'echo "$* ${BRIX_PORTS-unset}"' sh --attach elsewhere --json
expect "the program's words" "--attach elsewhere --json unset"
# A signal to brix after the program ended ends the wait for what the program left running.
"$brix" sim run -- /bin/sh -c 'sleep 60 & exit 3' >/dev/null 2>&1 &
runner=$!
sleep 1
kill -TERM "$runner"
timeout 20 tail --pid="$runner" -f /dev/null || fail "SIGTERM after the program's end: brix still runs"
wait "$runner"
status=$?
[ "$status" -eq 3 ] || fail "SIGTERM after the program's end: status $status, wanted 3"

# Attached: the outputs the program writes are what the served controller holds.
name="sim-run-$$"
serve "$name"
run --attach "$name" sim run -- "$probe" outputs 0xA5C3
expect "outputs written" "write 1"
run --attach "$name" --json sim get do 1
grep -q '"outputs": *42435' <<<"$out" || fail "outputs seen by the served controller: '$out' '$err'"
run --attach "$name" sim run -- "$probe" serial
expect "the served controller's serial line" "serial !01DIO"
# --attach NAME right after run, as brix's own option.
run sim run --attach "$name" "$probe" outputs 0x5A3C
expect "outputs written, attached after run" "write 1"
run --attach "$name" --json sim get do 1
grep -q '"outputs": *23100' <<<"$out" || fail "--attach after run: the served controller holds '$out' '$err'"

# The EEPROM's lock is the served controller's: transfers of a program under the runner and of
# an attached process at once never interleave. Only root's programs can take the library's lock
# files; as another user the program goes on without them.
if [ "$(id -u)" -eq 0 ]; then
  "$brix" --attach "$name" sim run -- "$probe" eeprom-rounds 6 >"$work/rounds" 2>&1 &
  prober=$!
  attached=0
  whole=0
  while kill -0 "$prober" 2>/dev/null; do
    hex=$(printf '%02X' $(seq $((attached % 200)) $((attached % 200 + 31))) | tr -d ' ')
    attached=$((attached + 1))
    if "$brix" --attach "$name" mem write eeprom 2000 -x "$hex" >/dev/null 2>&1 &&
      [ "$("$brix" --attach "$name" mem read eeprom 2000 32 -o - 2>/dev/null | od -An -tx1 -v | tr -d ' \n' |
        tr a-f A-F)" = "$hex" ]; then
      whole=$((whole + 1))
    fi
  done
  wait "$prober"
  grep -qx "eeprom-rounds 6/6" "$work/rounds" ||
    fail "EEPROM under the runner beside an attached process: $(cat "$work/rounds")"
  [ "$attached" -gt 0 ] && [ "$whole" -eq "$attached" ] ||
    fail "EEPROM of the attached process beside the runner: $whole of $attached whole"
  # Two runners on one served controller, each program with a thread on the SRAM and one on the
  # EEPROM: a runner waiting for one lock of the controller goes on serving the thread that holds
  # the other; and SIGTERM ends them while their threads wait for a lock.
  runners=()
  for i in 1 2; do
    timeout -k 5 60 "$brix" --attach "$name" sim run -- "$probe" sram-eeprom 50 >"$work/both$i" 2>&1 &
    runners+=($!)
  done
  wait "${runners[@]}"
  grep -qx "sram-eeprom 50" "$work/both1" && grep -qx "sram-eeprom 50" "$work/both2" ||
    fail "two runners, two locks: '$(cat "$work/both1")' '$(cat "$work/both2")'"
  runners=()
  for i in 1 2; do
    "$brix" --attach "$name" sim run -- "$probe" sram-eeprom 100000000 >/dev/null 2>&1 &
    runners+=($!)
  done
  sleep 2
  kill -TERM "${runners[@]}"
  for runner in "${runners[@]}"; do
    if timeout 20 tail --pid="$runner" -f /dev/null; then
      wait "$runner"
      status=$?
      [ "$status" -eq 143 ] || fail "SIGTERM to two runners at work: status $status, wanted 143"
    else
      fail "SIGTERM to two runners at work: brix still runs"
      kill -KILL "$runner"
    fi
  done
else
  echo "not checked as user $(id -u): the EEPROM lock shared with attached processes (root's)"
fi

summary "brix sim run"

#!/usr/bin/env bash
# Runs the generated bash completion as bash would and checks what it offers:
#   check_completion.sh COMPLETION-SCRIPT BRIX
set -u
source "$1"
brix=$2
failures=0
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
mkdir -p "$runtime/brixsim/rig"

expect() {  # what, expected COMPREPLY (words joined by blanks), the words typed
  local what=$1 expected=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _brix
  if [[ "${COMPREPLY[*]}" != "$expected" ]]; then
    echo "$what: offered [${COMPREPLY[*]}], expected [$expected]"
    failures=$((failures + 1))
  fi
}

expect "a command" "read" brix mem re
expect "an option" "--channels" brix io ai 5 --cha
expect "--json once" "--json" brix --js
expect "a memory after mem read" "sram" brix mem read s
expect "nothing more after the memory" "" brix mem read sram s
XDG_RUNTIME_DIR=$runtime expect "served names after --attach" "rig" brix --attach ""
XDG_RUNTIME_DIR=$runtime expect "served names in --attach=" "--attach=rig" brix --attach=r
XDG_RUNTIME_DIR=$runtime expect "commands after the name" "info io irq" brix --attach rig i
expect "line names after --port" "COM8" "$brix" io ai 4098 0 --port COM8
expect "line names as a configuration" "COM9" "$brix" uart send COM9
[[ $failures == 0 ]] && echo "completion offers what it should"

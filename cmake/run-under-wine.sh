#!/bin/sh
# Runs a cross-built program under Wine for ctest, with its output passed through a file.
# A Wine service that starts while the program runs (the prefix finishes setting up in the
# background) inherits the program's output; with a file it cannot hold ctest's pipe open,
# so ctest sees the end of the program and not that of the service.
wine=$1
shift
log=$(mktemp) || exit 1
"$wine" "$@" >"$log" 2>&1
status=$?
cat "$log"
rm -f "$log"
exit "$status"

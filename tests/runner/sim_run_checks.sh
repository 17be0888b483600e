# Sourced by the checks of brix sim run, with brix set to a development build's brix: a work
# folder ($work, removed on exit with the served controller started here), the developer's
# BRIX_ variables cleared (the checks expect the built-in controller), fail and expect, the
# identification bytes brix itself reads ($ident), and the summary that ends the script.
work=$(mktemp -d)
server=
simrun_cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  rm -rf "$work"
}
trap simrun_cleanup EXIT
for variable in $(env | sed -n 's/^\(BRIX_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$variable"; done
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect NAME TEXT: the last run (its out, err and status) ended with status 0 and printed the
# line TEXT.
expect() {
  if [ "$status" -ne 0 ] || ! grep -qxF -- "$2" <<<"$out"; then
    fail "$1: wanted '$2' and status 0, got status $status, out '$out', err '$err'"
  fi
}

ident="ident$("$brix" scan | awk 'NR > 1 { printf " %s", $2 == "yes" ? substr($3, 3) : "FF" }')"

# serve NAME: a served controller of that name, running once this returns.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/serve-controller.sh"
serve() {
  serve_controller "$brix" "$1" "$work/serve" || fail "the served controller $1 did not start"
}

# summary WHAT: the end of the script, its status that of the checks.
summary() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1: all checks passed"
}

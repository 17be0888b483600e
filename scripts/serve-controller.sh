# Sourced by scripts that need a served virtual controller.
# serve_controller BRIX NAME LOG: starts "BRIX sim serve --name NAME" in the background, its
# output in LOG and its process id in $server, and returns once it serves; returns 1, its output
# on stderr, when it does not.
serve_controller() {
  "$1" sim serve --name "$2" >"$3" 2>&1 &
  server=$!
  for _ in $(seq 200); do
    grep -q "^serving $2\$" "$3" && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
  done
  echo "brix sim serve did not serve $2:" >&2
  cat "$3" >&2
  return 1
}

# Sourced by the scripts that run programs under Wine: a fresh prefix in a temporary folder
# ($work, which the script may use for files of its own), removed with its Wine server on exit.
# A script with more to stop on exit sets its own EXIT trap and calls wineprefix_cleanup last.
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer
# The system code page of the prefix follows the locale: Windows-1252, as on the controller.
export LC_ALL=C.UTF-8

wineprefix_cleanup() {
  wineserver -k 2>/dev/null || true  # the server of this prefix only
  rm -rf "$work"
}
trap wineprefix_cleanup EXIT

echo "=== wine prefix"
# A persistent server, and the prefix's services started now with their output away from the
# tests' pipes (ctest would otherwise wait for them to close).
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1

#!/bin/sh
# Runs a program of a controller build on a build host so that it can never execute a port
# instruction there: iopl and ioperm need CAP_SYS_RAWIO. As root the capability leaves every
# capability set (setpriv); a plain user has none to lose. The program runs only once the
# capability is checked gone from the sets that could give it to the program.
set -eu
rawio_in() {  # capability set names...
  for set in "$@"; do
    value=$(sed -n "s/^$set:[[:space:]]*//p" /proc/self/status)
    if [ $(((0x$value >> 17) & 1)) -ne 0 ]; then
      echo "run-without-port-rights: CAP_SYS_RAWIO is in $set; not running the program" >&2
      return 0
    fi
  done
  return 1
}
case "${1:-}" in
  --dropped)  # as root, after setpriv
    shift
    rawio_in CapInh CapPrm CapEff CapBnd CapAmb && exit 125
    exec "$@" ;;
esac
if [ "$(id -u)" -eq 0 ]; then
  exec setpriv --inh-caps=-sys_rawio --ambient-caps=-sys_rawio --bounding-set=-sys_rawio \
    "$0" --dropped "$@"
fi
rawio_in CapInh CapPrm CapEff CapAmb && exit 125
exec "$@"

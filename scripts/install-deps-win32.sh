#!/usr/bin/env bash
# Installs what the Windows stage needs, if any of it is missing: the MinGW-w64 cross compiler
# for i686 and a 32-bit Wine (which needs the i386 architecture), besides the Linux build's
# packages (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "adding the i386 architecture"
  $sudo dpkg --add-architecture i386
fi
scripts/install-deps.sh g++-mingw-w64-i686 wine wine32:i386 googletest

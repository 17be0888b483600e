#!/usr/bin/env bash
# The controller stage: builds the library and brix without the virtual controller for Linux and
# the Windows DLL, runs each build's checks (exports exactly the list, no simulator among the
# dependencies, a smoke program that touches no port: on Linux without the capability that port
# rights need, on Windows under Wine), then builds the Debian packages of both kinds of build and
# the DLL zip and checks what they hold and depend on. Nothing here executes a port instruction
# on this host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh unzip
scripts/install-deps-win32.sh

echo "=== the library is the only code that meets the virtual controller, in src/simlink"
outside=$(grep -rl 'BrixSim\.h' src | grep -v '^src/simlink/' || true)
if [ -n "$outside" ]; then
  echo "BrixSim.h is included outside src/simlink: $outside"
  exit 1
fi

echo "=== controller build (Linux)"
cmake --preset controller
cmake --build --preset controller
ctest --preset controller
echo "=== the controller build's program under brix sim run"
scripts/test-sim-run.sh
readelf -d build/controller/src/libBrixSDK_CE.so | grep NEEDED

echo "=== controller DLL (Windows)"
cmake --preset controller-win32
cmake --build --preset controller-win32
source scripts/wine-prefix.sh
ctest --preset controller-win32
i686-w64-mingw32-objdump -p build/controller-win32/bin/BrixSDK_CE.dll | grep 'DLL Name'

echo "=== packages"
debs=$(mktemp -d /tmp/brix-packages.XXXXXX)
trap 'rm -rf "$debs"; wineprefix_cleanup' EXIT
scripts/packages.sh "$debs/debs"
version=$(sed -n 's/^project(BrixSDK_CE VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
fail() { echo "$*"; exit 1; }
# package | section | our packages it depends on, at this version | files it holds besides
# /usr/share/doc/PACKAGE/copyright
expected=(
  "libbrixsdk-ce1|libs||/usr/lib/libBrixSDK_CE.so.1"
  "libbrixsdk-ce-dev|libdevel|libbrixsdk-ce1|/usr/include/BrixSDK_CE.h /usr/lib/libBrixSDK_CE.so
    /usr/lib/pkgconfig/BrixSDK_CE.pc /usr/lib/cmake/BrixSDK_CE/BrixSDK_CEConfig.cmake"
  "brix|utils|libbrixsdk-ce1|/usr/bin/brix /usr/share/man/man1/brix.1.gz
    /usr/share/bash-completion/completions/brix /usr/share/doc/brix/brix.md"
  "brix-gateway|net|libbrixsdk-ce1|/usr/bin/brix-gateway /etc/brix-gateway/gateway.toml
    /lib/systemd/system/brix-gateway.service /usr/share/doc/brix-gateway/gateway.md"
  "libbrixsim1|libs||/usr/lib/libBrixSim.so.1"
  "libbrixsdk-ce-sim1|libs|libbrixsim1|/usr/lib/brixsdk-ce-sim/libBrixSDK_CE.so.1"
  "libbrixsim-dev|libdevel|libbrixsim1 libbrixsdk-ce-sim1 libbrixsdk-ce-dev|/usr/include/BrixSim.h
    /usr/lib/libBrixSim.so /usr/lib/brixsdk-ce-sim/libBrixSDK_CE.so /usr/lib/pkgconfig/BrixSim.pc
    /usr/lib/cmake/BrixSDK_CE/BrixSimTargets.cmake
    /usr/share/doc/libbrixsim-dev/testing-control-programs.md"
  "brix-sim|utils|libbrixsim1 libbrixsdk-ce-sim1|/usr/bin/brix /usr/share/man/man1/brix.1.gz
    /usr/share/bash-completion/completions/brix /usr/share/doc/brix-sim/brix.md"
)
[ "$(find "$debs/debs" -name '*.deb' | wc -l)" -eq ${#expected[@]} ] ||
  fail "the builds make other packages than expected: $(ls "$debs/debs")"
for entry in "${expected[@]}"; do
  IFS='|' read -r package section depends files <<<"$(echo "$entry" | tr -s '\n ' ' ')"
  deb=$(ls "$debs/debs/${package}_${version}"_*.deb)
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb" | tee "$debs/$package.files"
  [ "$(dpkg-deb --field "$deb" Section)" = "$section" ] || fail "$package is not in $section"
  for dependency in $depends; do
    dpkg-deb --field "$deb" Depends | tr ',' '\n' | grep -qx " *$dependency (= $version)" ||
      fail "$package does not depend on $dependency (= $version)"
  done
  for file in $files "/usr/share/doc/$package/copyright"; do
    grep -q " \.$file\( -> .*\)\?\$" "$debs/$package.files" || fail "$package lacks $file"
  done
  # Nothing may take the runtime's place: no package conflicts with it or replaces it.
  for relation in Conflicts Replaces Breaks; do
    dpkg-deb --field "$deb" "$relation" | grep -q libbrixsdk-ce1 &&
      fail "$package's $relation names libbrixsdk-ce1"
  done
  dpkg-deb -x "$deb" "$debs/$package"
done
dpkg-deb --ctrl-tarfile "$debs/debs/brix-gateway_"*.deb | tar -xO ./conffiles |
  grep -qx /etc/brix-gateway/gateway.toml || fail "brix-gateway's configuration is no conffile"
for package in libbrixsdk-ce1 libbrixsdk-ce-dev brix brix-gateway; do
  if grep -qi brixsim "$debs/$package.files"; then fail "$package holds the virtual controller"; fi
done
# The public libraries tell dpkg-shlibdeps which package holds them.
for shlibs in libbrixsdk-ce1:libBrixSDK_CE libbrixsim1:libBrixSim; do
  package=${shlibs%:*}
  [ "$(dpkg-deb --ctrl-tarfile "$debs/debs/${package}_"*.deb | tar -xO ./shlibs)" = \
    "${shlibs#*:} 1 $package (>= $version)" ] || fail "$package has no shlibs file for its library"
done
readelf -d "$debs/libbrixsdk-ce1/usr/lib/libBrixSDK_CE.so.1" | grep -q libBrixSim &&
  fail "libbrixsdk-ce1's library needs the virtual controller"
# No file in two packages, but for the two tools, which conflict with each other.
duplicated=$(cat "$debs"/*.files | grep -v '^d' | awk '{print $6}' | sort | uniq -d |
  grep -v -e '^\./usr/bin/brix$' -e '^\./usr/share/man/man1/brix\.1\.gz$' \
    -e '^\./usr/share/bash-completion/completions/brix$' || true)
[ -z "$duplicated" ] || fail "files in two packages: $duplicated"
for tools in brix:brix-sim brix-sim:brix; do
  [ "$(dpkg-deb --field "$debs/debs/${tools%:*}_"*.deb Conflicts)" = "${tools#*:}" ] ||
    fail "${tools%:*} does not conflict with ${tools#*:}"
done
# The dynamic linker's own folder has every SONAME from one package only.
for package in "${expected[@]%%|*}"; do
  for library in "$debs/$package"/usr/lib/*.so.*; do
    [ -f "$library" ] && [ ! -L "$library" ] || continue
    soname=$(readelf -d "$library" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
    echo "$soname $package"
  done
done | sort -u | awk '{print $1}' | uniq -d | grep . && fail "a SONAME comes from two packages"

(cd build/controller-win32 && rm -f brixsdk-ce-*.zip && cpack >/dev/null)
zip=$(ls build/controller-win32/brixsdk-ce-*-win32.zip)
unzip -l "$zip"
for part in bin/BrixSDK_CE.dll include/BrixSDK_CE.h lib/BrixSDK_CE.dll.a lib/BrixSDK_CE.def; do
  unzip -l "$zip" | grep -q "/$part\$" || { echo "$zip lacks $part"; exit 1; }
done
if unzip -l "$zip" | grep -q BrixSim; then
  echo "$zip holds the virtual controller"
  exit 1
fi

#!/usr/bin/env bash
# Builds the Debian package: the programs, optimised as the default preset
# builds them, installed under /usr, with their desktop files, manual pages,
# copyright and changelog, by CPack's DEB generator. The package's
# dependencies are found by dpkg-shlibdeps; its version is the project's.
#   scripts/package.sh        writes build/package/orvalent_<version>_<arch>.deb
# Its own build folder: the presets' builds install under /usr/local.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
build=build/package
# The same commit gives the same dates inside the package.
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"
export SOURCE_DATE_EPOCH

# Debian's flags for a package, with every hardening option.
DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_BUILD_MAINT_OPTIONS
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DORVALENT_WERROR=ON -DORVALENT_BUILD_TESTS=OFF -DORVALENT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/orvalent_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/orvalent_*.deb

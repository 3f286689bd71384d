#!/usr/bin/env bash
# Builds the Debian packages (libtessaline0, libtessaline-dev, tessaline; see
# cmake/Packaging.cmake) for /usr with CMake's own Debian generator, into
# out/packages or the directory given.
#
#   scripts/package.sh [--build DIR] [OUTDIR]
#
# --build DIR packs a build tree that is already built and configured with
# CMAKE_INSTALL_PREFIX=/usr (scripts/test.sh packs its release build so); otherwise
# build/package is configured and built first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh dpkg-dev

build=
if [ "${1:-}" = --build ]; then
  build=$2
  shift 2
fi
out=$(realpath -m "${1:-out/packages}")
if [ -z "$build" ]; then
  build=build/package
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DTESSALINE_TESTS=OFF \
    >/dev/null
  cmake --build "$build" -j "${TESSALINE_JOBS:-$(nproc)}"
fi
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [ "$prefix" != /usr ]; then
  echo "package.sh: $build is configured for $prefix, not /usr" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out/cpack" >/dev/null)
mv "$out"/cpack/*.deb "$out"/
rm -rf "$out/cpack"
ls "$out"/*.deb

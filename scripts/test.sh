#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build (with the packaging
# check, then its Debian packages built and tried), once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then writes the
# API reference, which fails on any Doxygen warning (an undocumented public member).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh doxygen

jobs=${TESSALINE_JOBS:-$(nproc)}
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

# Configured for /usr, as the Debian packages are, so that the same build is packed.
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_PACKAGING_TEST=ON -DCMAKE_INSTALL_PREFIX=/usr
# The Debian packages of that build, unpacked into a scratch root and used from there.
scripts/package.sh --build build/release build/release/packages >/dev/null
/usr/bin/python3 tests/packaging/deb_packages.py build/release/packages build/release/deb-check
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTESSALINE_SANITIZE=ON
scripts/docs.sh

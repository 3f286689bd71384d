#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build (with the packaging
# check, then its Debian packages built and tried), once under AddressSanitizer and
# UndefinedBehaviorSanitizer; the threaded tests (suites named *Threads) once more
# under ThreadSanitizer, which must report no race; then writes the API reference,
# which fails on any Doxygen warning (an undocumented public member).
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
# Only the programs holding threaded tests are built for it, and only those suites
# run: the rest has no threads for it to judge, and CI stays short.
threaded_programs=(test_photo test_capi test_queue test_imaging test_discovery test_platform)
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_THREAD_SANITIZE=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target "${threaded_programs[@]}"
for program in "${threaded_programs[@]}"; do
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/bin/$program --gtest_filter='*Threads.*'
done
scripts/docs.sh

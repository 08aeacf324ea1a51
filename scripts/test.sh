#!/usr/bin/env bash
# Sets everything up, then builds and passes the tests: the whole suite, the
# Debian package built in build/ and checked by lintian, the whole suite again
# under AddressSanitizer with UndefinedBehaviorSanitizer, and the tests of the
# threaded jobs (suites named ...Threads, and the firmware job run as a
# program) under ThreadSanitizer, and last every fuzz target for 30 seconds
# from its seed corpus. Window tests run on a virtual X display.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/setup.sh

run_suite() {  # build directory, then ctest arguments
    local dir=$1
    shift
    (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure "$@")
}

echo "=== build and test"
scripts/build.sh build
run_suite build

echo "=== Debian package (cpack -G DEB in build/, lintian)"
rm -f build/obscuron_*.deb
(cd build && cpack -G DEB)
lintian --fail-on error build/obscuron_*.deb

echo "=== AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DOBSCURON_SANITIZE=address -DOBSCURON_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_suite build-asan

echo "=== ThreadSanitizer (threaded jobs)"
scripts/build.sh build-tsan -DOBSCURON_SANITIZE=thread -DOBSCURON_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1 run_suite build-tsan --no-tests=error -R 'Threads\.|FirmwareRun\.'

echo "=== fuzz targets (30 s each)"
scripts/fuzz.sh 30

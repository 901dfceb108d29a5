#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs them; any finding, leaks included, fails the run. Extra arguments go to the test
# program, e.g. --gtest_filter='Profile*'.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-asan -DQOX_SANITIZE=ON -DQOX_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$(nproc)" --target qox_unit_tests

# No leak suppressions: GLib's and libsoup's one-time allocations stay reachable from their
# globals, which LeakSanitizer does not report.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
build-asan/tests/qox_unit_tests "$@"

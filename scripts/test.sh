#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit tests under the address and undefined-
# behaviour sanitizers, a short fuzz run, then the unit and GUI tests (under Xvfb) of the
# normal build. Every build treats warnings as errors; the normal one builds the benchmark's
# floor program too, so that it keeps compiling.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh --with-fuzzers
scripts/build.sh -DQOX_WERROR=ON -DQOX_BUILD_BENCH=ON
scripts/sanitize.sh
scripts/fuzz.sh 20
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 900

#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests, then the GUI tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 900

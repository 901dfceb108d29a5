#!/usr/bin/env bash
# Sets up, builds and runs the client against the bundled demo site on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
scripts/build.sh
address=$(sed -n 's/^QOX_SITE_ADDRESS:STRING=//p' build/CMakeCache.txt)
port=${address##*:}
python3 -m http.server "$port" --bind 127.0.0.1 --directory demo/site >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
sleep 0.5
build/qox

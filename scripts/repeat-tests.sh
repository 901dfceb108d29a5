#!/usr/bin/env bash
# Runs the built test suite again and again pinned to the first N cores, as a loaded CI machine
# of that size would, and reports each run's failures. For chasing tests that fail by chance.
#
#   scripts/repeat-tests.sh [RUNS [CORES [ctest arguments...]]]
#
# Defaults: 5 runs on 8 cores, all tests. Logs of every run stay in build/repeat-logs/.
set -uo pipefail
cd "$(dirname "$0")/../build" || { echo "build the project first (scripts/build.sh)" >&2; exit 2; }
runs=${1:-5}
cores=${2:-8}
shift $(($# < 2 ? $# : 2))
logs=repeat-logs/$(date +%Y%m%d-%H%M%S)
mkdir -p "$logs"
failed_runs=0
for i in $(seq 1 "$runs"); do
  start=$(date +%s)
  taskset -c "0-$((cores - 1))" ctest -j"$cores" --timeout 900 --output-on-failure "$@" \
    >"$logs/run-$i.log" 2>&1
  rc=$?
  took=$(($(date +%s) - start))
  failures=$(sed -n '/The following tests FAILED/,$p' "$logs/run-$i.log" | grep -E '^\s+[0-9]+ - ' |
             sed 's/^ *//' | tr '\n' ';')
  if [ "$rc" -eq 0 ]; then
    echo "run $i: passed in ${took} s"
  else
    failed_runs=$((failed_runs + 1))
    echo "run $i: FAILED in ${took} s: ${failures:-exit $rc}"
  fi
done
echo "$((runs - failed_runs)) of $runs runs passed on $cores cores; logs in build/$logs"
[ "$failed_runs" -eq 0 ]

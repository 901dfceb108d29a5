#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each of them for
# SECONDS_PER_TARGET (default 20) seconds, side by side, from a scratch copy of its seeds in
# tests/fuzz_corpus/. Fails on any crash, leak or broken invariant; the failing input is kept
# in build-fuzz/fuzz/artifacts/<target>/ and is replayed by passing it to the target binary.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-20}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS_PER_TARGET]" >&2; exit 2; }

targets=(fuzz_profile fuzz_file_roundtrip fuzz_scheme_color)
declare -A dict=([fuzz_profile]=ini.dict [fuzz_file_roundtrip]=ini.dict
                 [fuzz_scheme_color]=number.dict)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQOX_FUZZ=ON -DQOX_WERROR=ON -DQOX_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target qox_fuzzers

work=$(mktemp -d "${TMPDIR:-/tmp}/qox_fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

declare -A pids
for t in "${targets[@]}"; do
  mkdir -p "$work/$t" "build-fuzz/fuzz/artifacts/$t"
  cp tests/fuzz_corpus/"$t"/* "$work/$t/"
  (
    cd "build-fuzz/fuzz/artifacts/$t"
    exec "$root/build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -dict="$root/fuzz/${dict[$t]}" -artifact_prefix="$PWD/" "$work/$t"
  ) >"$work/$t.log" 2>&1 &
  pids[$t]=$!
done

status=0
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    echo "$t: $(grep -E '^Done [0-9]+ runs' "$work/$t.log" || echo 'no summary')"
  else
    status=1
    echo "$t: FAILED, log tail follows; inputs in build-fuzz/fuzz/artifacts/$t/" >&2
    tail -n 60 "$work/$t.log" >&2
  fi
done
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ in build-fuzz/ and runs each one
# for the given number of seconds (default 300), one after another, starting
# from its committed seeds and from what earlier runs of this script found.
# Prints each target's executions; a crashing input is saved as
# build-fuzz/long/<target>-crash-*, and the script then fails.
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
seconds=${1:-300}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DREELPACK_FUZZ=ON -DREELPACK_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/long
status=0
for binary in build-fuzz/fuzz/fuzz_*; do
  [ -x "$binary" ] || continue
  target=$(basename "$binary")
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  mkdir -p "build-fuzz/long/$target"
  echo "== $target for $seconds s"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/long/$target-" "${dict[@]}" "build-fuzz/long/$target" "fuzz/corpus/$target" \
      > "build-fuzz/long/$target.log" 2>&1; then
    echo "$target failed; see build-fuzz/long/$target.log"
    status=1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "build-fuzz/long/$target.log" || true
done
exit $status

#!/usr/bin/env bash
# Builds reelpack twice, as a Release (the build that the Debian package
# comes from) and, with the default build type, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds; then builds
# the libFuzzer targets with clang++ and runs each for a bounded time. Every
# build treats compiler warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for build in build:OFF:Release build-asan:ON:RelWithDebInfo; do
  IFS=: read -r dir sanitize type <<<"$build"
  echo "== $dir (sanitizers $sanitize, $type)"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DREELPACK_SANITIZE="$sanitize" -DREELPACK_TESTS=ON \
    -DREELPACK_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
done

echo "== build-fuzz (libFuzzer targets, clang++)"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DREELPACK_FUZZ=ON -DREELPACK_TESTS=OFF \
  -DREELPACK_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz/fuzz -j "$jobs" --output-on-failure

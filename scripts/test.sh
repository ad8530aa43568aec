#!/usr/bin/env bash
# Builds reelpack twice, plainly and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

jobs=$(nproc)
for build in build:OFF build-asan:ON; do
  dir=${build%%:*}
  sanitize=${build##*:}
  echo "== $dir (sanitizers $sanitize)"
  cmake -S . -B "$dir" -DREELPACK_SANITIZE="$sanitize" -DREELPACK_TESTS=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure
done

#!/usr/bin/env bash
# Builds V3SPERA and runs every test: a normal build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build, and the lock-free utilities under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
jobs="${V3_JOBS:-$(nproc)}"
out="${V3_BUILD_ROOT:-$root/build}"

echo "== normal build =="
bash scripts/build.sh "$out/release" -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$out/release" --output-on-failure -j "$jobs"

echo "== address + undefined-behaviour sanitizers =="
V3_TARGETS="v3_all_tests" bash scripts/build.sh "$out/asan" -DCMAKE_BUILD_TYPE=Release \
  "-DV3_SANITIZE=address;undefined" -DV3_BUILD_BENCH=OFF -DV3_WITH_JUCE=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$out/asan" --output-on-failure -j "$jobs"

echo "== thread sanitizer (lock-free utilities) =="
V3_TARGETS="v3_tsan_tests" bash scripts/build.sh "$out/tsan" -DCMAKE_BUILD_TYPE=Release \
  -DV3_SANITIZE=thread -DV3_BUILD_BENCH=OFF -DV3_WITH_JUCE=OFF
ctest --test-dir "$out/tsan" --output-on-failure -j "$jobs" -L tsan

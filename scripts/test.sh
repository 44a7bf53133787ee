#!/usr/bin/env bash
# Builds V3SPERA and runs every test: a normal build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build, and the lock-free utilities under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
jobs="${V3_JOBS:-$(nproc)}"
out="${V3_BUILD_ROOT:-$root/build}"

# Stage timings: wall time, and CPU time (user+sys) of every finished child process, read from
# this shell's own counters so that parallel compilers and test runs are all included.
ticks="$(getconf CLK_TCK)"
stage_name=""
cpu_now() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.1f", ($14 + $15) / t }' /proc/$$/stat; }
stage_end() {
  [ -n "$stage_name" ] || return 0
  local wall cpu
  wall=$(awk -v a="$stage_wall" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  cpu=$(awk -v a="$stage_cpu" -v b="$(cpu_now)" 'BEGIN { printf "%.1f", b - a }')
  echo "== stage $stage_name: wall ${wall} s, cpu ${cpu} s =="
  stage_name=""
}
stage() {
  stage_end
  stage_name="$1"; stage_wall="$(date +%s.%N)"; stage_cpu="$(cpu_now)"
  echo "== $2 =="
}

stage normal "normal build"
bash scripts/build.sh "$out/release" -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$out/release" --output-on-failure -j "$jobs"

stage asan "address + undefined-behaviour sanitizers"
V3_TARGETS="v3_all_tests" bash scripts/build.sh "$out/asan" -DCMAKE_BUILD_TYPE=Release \
  "-DV3_SANITIZE=address;undefined" -DV3_BUILD_BENCH=OFF -DV3_WITH_JUCE=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$out/asan" --output-on-failure -j "$jobs"

stage tsan "thread sanitizer (lock-free utilities)"
V3_TARGETS="v3_tsan_tests" bash scripts/build.sh "$out/tsan" -DCMAKE_BUILD_TYPE=Release \
  -DV3_SANITIZE=thread -DV3_BUILD_BENCH=OFF -DV3_WITH_JUCE=OFF
ctest --test-dir "$out/tsan" --output-on-failure -j "$jobs" -L tsan

stage fuzz "fuzz targets (clang, ${V3_FUZZ_SECONDS:-20} s each)"
V3_TARGETS="v3_fuzzers" CC=clang CXX=clang++ bash scripts/build.sh "$out/fuzz" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DV3_BUILD_FUZZERS=ON \
  -DV3_WITH_JUCE=OFF -DV3_BUILD_TESTS=OFF -DV3_BUILD_BENCH=OFF
for target in "$out"/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  scratch="$out/fuzz/corpus-$name"
  mkdir -p "$scratch"
  seeds="tests/fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  # New inputs go to the scratch folder; a crash fails the run and leaves its input in $out/fuzz.
  (cd "$out/fuzz" && "$target" -max_total_time="${V3_FUZZ_SECONDS:-20}" -timeout=10 -print_final_stats=0 \
     "$scratch" ${seeds:+"$root/$seeds"} > "$out/fuzz/$name.log" 2>&1) \
    || { tail -40 "$out/fuzz/$name.log"; echo "fuzz target $name failed"; exit 1; }
  echo "$name: $(grep -Eo 'Done [0-9]+ runs' "$out/fuzz/$name.log" || echo ran)"
done
stage_end

#!/usr/bin/env bash
# Builds V3SPERA and runs every test once: a normal build (the product, the tools, the
# benchmarks, and the tests that need its JUCE-backed parts), an AddressSanitizer +
# UndefinedBehaviorSanitizer build (clang, which also builds the fuzz targets) for every other
# test, the concurrency tests again under ThreadSanitizer, and each fuzz target for a bounded
# time. Prints the wall and CPU time of each stage. V3_SOAK=1 also runs the long runs (label
# "soak").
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
trap 'stage_end; ahead_stop' EXIT
stage() {
  stage_end
  stage_name="$1"; stage_wall="$(date +%s.%N)"; stage_cpu="$(cpu_now)"
  echo "== $2 =="
}

# A failing step fails the run; with V3_KEEP_GOING=1 the later stages still run (for timing).
status=0
check() { "$@" || { status=1; echo "FAILED: $*"; [ "${V3_KEEP_GOING:-0}" = 1 ] || exit 1; }; }

# The next stage's build runs beside a stage's tests at the lowest priority, on the processor time
# the tests leave (the editor's display tests mostly wait on a window's message loop, and a
# stage's last tests run one at a time): `ahead <log> <build.sh arguments...>` starts it (with the
# caller's V3_TARGETS, CC and CXX), `ahead_wait` waits for it and shows its log's last lines, all
# of it when it fails; its processor time counts in the stage that waits for it.
# A run that stops early stops it too: it runs in a process group of its own (the build and its
# compilers), in this shell's session, since a scheduler that shares the processor between
# sessions (Linux's autogroups) would give a session of its own an equal share whatever its
# priority.
ahead_pid=""; ahead_log=""
ahead() {
  ahead_log="$1"; shift
  set -m
  nice -n 19 bash scripts/build.sh "$@" > "$ahead_log" 2>&1 &
  ahead_pid=$!
  set +m
}
ahead_stop() { [ -z "$ahead_pid" ] || kill -- "-$ahead_pid" 2> /dev/null || true; }
ahead_wait() {
  local rc=0
  wait "$ahead_pid" || rc=$?
  ahead_pid=""
  if [ "$rc" = 0 ]; then tail -n 3 "$ahead_log"; else cat "$ahead_log"; fi
  return "$rc"
}

# Long runs (CTest label "soak") only when asked for. Every run gives the tests added without a
# timeout of their own (the tools' command-line tests) the 300 s the others have.
soak=(-LE soak); [ "${V3_SOAK:-0}" = 1 ] && soak=()

# Every test runs once, in the sanitizer build (clang, address + undefined-behaviour sanitizers,
# optimised library code), except those that build needs and does not have (the JUCE-backed
# shell, editor and bundle): the normal build runs those, and builds the product, the tools and
# the benchmarks, but no other test executable. The long grids (label "grid") run in both: in
# their full form in the normal build, where they run 3-10 times faster, and in their short form
# under the sanitizers (see tests/support/ShortForm.h).
asan_dir="$out/asan-clang"
asan_options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  "-DV3_SANITIZE=address;undefined" -DV3_BUILD_FUZZERS=ON -DV3_BUILD_BENCH=OFF -DV3_WITH_JUCE=OFF)
[ -f "$asan_dir/build.ninja" ] || CC=clang CXX=clang++ check cmake -S "$root" -B "$asan_dir" -G Ninja "${asan_options[@]}" > /dev/null
# The tests a build defines (its build files regenerated first, so that new test files count).
test_names() {
  ninja -C "$1" build.ninja > /dev/null
  ctest --test-dir "$1" -N "${soak[@]}" | awk '/Test +#[0-9]+:/ { print $3 }' | sort
}

stage normal "normal build (product, tools, benchmarks, the tests only it can run, the full grids)"
if [ -f "$out/release/build.ninja" ]; then cmake -B "$out/release" -DV3_TESTS_IN_ALL=OFF > /dev/null
else cmake -S "$root" -B "$out/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DV3_TESTS_IN_ALL=OFF > /dev/null; fi
check bash scripts/build.sh "$out/release"
mapfile -t normal_tests < <({ comm -23 <(test_names "$out/release") <(test_names "$asan_dir")
  ctest --test-dir "$out/release" -N -L grid "${soak[@]}" | awk '/Test +#[0-9]+:/ { print $3 }'; } | sort -u)
if [ "${#normal_tests[@]}" -gt 0 ]; then
  # Their executables (tests of the tools run the tools, which the default target builds).
  mapfile -t normal_targets < <(printf '%s\n' "${normal_tests[@]}" |
    awk 'NR == FNR { want[$1] = 1; next } ($1 in want) { print $2 }' - "$out/release/test-targets.txt" | sort -u)
  [ "${#normal_targets[@]}" -eq 0 ] || V3_TARGETS="${normal_targets[*]}" check bash scripts/build.sh "$out/release"
fi
# The sanitizer build, beside the normal build's tests.
V3_TARGETS="v3_all_tests v3_fuzzers" CC=clang CXX=clang++ ahead "$out/asan-build.log" "$asan_dir" "${asan_options[@]}"
if [ "${#normal_tests[@]}" -gt 0 ]; then
  regex="^($(printf '%s|' "${normal_tests[@]}" | sed 's/|$//'))\$"
  # Twice as many at a time as there are jobs: the editor's display tests mostly wait on a window's
  # message loop.
  check ctest --test-dir "$out/release" --output-on-failure --timeout 300 -j "$((jobs * 2))" -R "$regex"
fi

# One clang build serves the sanitizer tests and the fuzz targets: the same objects, with
# libFuzzer's coverage instrumentation on top of the sanitizers.
stage asan "address + undefined-behaviour sanitizers (clang, with the fuzz targets; built beside the normal tests)"
check ahead_wait
# The thread-sanitizer build, beside these tests.
V3_TARGETS="v3_tsan_tests" ahead "$out/tsan-build.log" "$out/tsan" -DCMAKE_BUILD_TYPE=Sanitize \
  -DV3_SANITIZE=thread -DV3_BUILD_BENCH=OFF -DV3_WITH_JUCE=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  check ctest --test-dir "$asan_dir" --output-on-failure --timeout 300 -j "$jobs" "${soak[@]}"

stage tsan "thread sanitizer (concurrency tests; built beside the sanitizer tests)"
check ahead_wait
check ctest --test-dir "$out/tsan" --output-on-failure --timeout 300 -j "$jobs" -L tsan "${soak[@]}"

seconds="${V3_FUZZ_SECONDS:-5}"
stage fuzz "fuzz targets (${seconds} s each, ${jobs} at a time)"
# Each target's new inputs and temporary files stay in a folder of the stage's own, removed at
# its end; a crash fails the run and leaves its input in $out/asan-clang/fuzz.
fuzz_tmp="$(mktemp -d "${TMPDIR:-/tmp}/v3-fuzz-XXXXXX")"
trap 'stage_end; ahead_stop; rm -rf "$fuzz_tmp"' EXIT
fuzz_one() {
  local target="$1" name scratch seeds
  name="$(basename "$target")"
  scratch="$fuzz_tmp/$name"
  mkdir -p "$scratch/corpus" "$scratch/tmp"
  seeds="$root/tests/fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] || seeds=""
  # New inputs go to the scratch folder; a crash fails the run and leaves its input in $out/asan-clang/fuzz.
  # An input that takes 30 s hangs (they take milliseconds, also on a busy machine).
  if (cd "$out/asan-clang/fuzz" && TMPDIR="$scratch/tmp" "$target" -max_total_time="$seconds" -timeout=30 \
        -print_final_stats=0 "$scratch/corpus" ${seeds:+"$seeds"} > "$out/asan-clang/fuzz/$name.log" 2>&1); then
    echo "$name: $(grep -Eo 'Done [0-9]+ runs' "$out/asan-clang/fuzz/$name.log" || echo ran)"
  else
    tail -40 "$out/asan-clang/fuzz/$name.log"; echo "fuzz target $name failed"; return 1
  fi
}
mkdir -p "$out/asan-clang/fuzz"
pids=(); failed=0
for target in "$out"/asan-clang/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  fuzz_one "$target" & pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then wait "${pids[0]}" || failed=1; pids=("${pids[@]:1}"); fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
rm -rf "$fuzz_tmp"
[ "$failed" = 0 ] || { echo "fuzzing found a failure"; status=1; }
stage_end
[ "$status" = 0 ] || echo "FAILED: see the messages above"
exit "$status"

#!/usr/bin/env bash
# ci-time.sh [revision]: measures a cold CI run as CI sees it. Clones the given revision
# (default: HEAD) into a temporary folder, gives it an empty ccache of its own, runs .ci/run
# pinned to two cores and prints the wall and CPU time (user+sys) of each stage and the total.
#
# On a machine where other work runs at the same time the wall times are noisy; the CPU time
# is not, and CPU time / 2 estimates the wall time on two free cores.
#   V3_CI_CPUS   cores to pin to (default 0,1)
#   V3_CI_KEEP=1 keeps the temporary folder (clone, build trees, log) for inspection
#   V3_CI_CCACHE=<folder> compiles with that cache instead of an empty one: a warm run, e.g.
#                with the cache a kept cold run left in <its folder>/ccache
#   V3_CI_DIR=<folder> clones into <folder>/src (removed first) instead of a new temporary
#                folder, and keeps it: a CI workspace at a fixed path. Its cache <folder>/ccache
#                starts empty, unless V3_CI_CCACHE=<folder>/ccache: a warm run there, whose
#                objects all hit the cache
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rev="$(git -C "$root" rev-parse "${1:-HEAD}")"
cpus="${V3_CI_CPUS:-0,1}"
if [ -n "${V3_CI_DIR:-}" ]; then
  tmp="$V3_CI_DIR"; V3_CI_KEEP=1
  mkdir -p "$tmp"; rm -rf "$tmp/src" "$tmp/ci.log"
  # cold unless the run is given a cache
  [ -n "${V3_CI_CCACHE:-}" ] || rm -rf "$tmp/ccache"
else
  tmp="$(mktemp -d "${TMPDIR:-/tmp}/v3-ci-time.XXXXXX")"
fi
cleanup() { [ "${V3_CI_KEEP:-0}" = 1 ] && echo "kept: $tmp" || rm -rf "$tmp"; }
trap cleanup EXIT

git clone -q --no-hardlinks "$root" "$tmp/src"
git -C "$tmp/src" checkout -q --detach "$rev"
log="$tmp/ci.log"
echo "measuring $(git -C "$tmp/src" log -1 --format='%h %s') on cores $cpus${V3_CI_CCACHE:+ with the cache $V3_CI_CCACHE}"

# Only the clone's own cache, and none of the caller's build settings.
unset V3_JOBS V3_TARGETS V3_BUILD_ROOT CCACHE_BASEDIR
# A failing stage does not hide the timing of the later ones; the run still reports the failure.
export V3_KEEP_GOING=1
export CCACHE_DIR="${V3_CI_CCACHE:-$tmp/ccache}"
ticks="$(getconf CLK_TCK)"
cpu_now() { awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.1f", ($14 + $15) / t }' /proc/$$/stat; }
t0="$(date +%s.%N)"; c0="$(cpu_now)"
status=0
(cd "$tmp/src" && taskset -c "$cpus" bash .ci/run) > "$log" 2>&1 || status=$?
wall=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
cpu=$(awk -v a="$c0" -v b="$(cpu_now)" 'BEGIN { printf "%.1f", b - a }')
mkdir -p "$root/build"
cp "$log" "$root/build/ci-time-${rev:0:9}-cpus${cpus//,/_}.log"
echo "log: $root/build/ci-time-${rev:0:9}-cpus${cpus//,/_}.log"

echo
printf '%-8s %10s %10s %10s\n' stage "wall min" "cpu min" "cpu/2 min"
{ grep -E '^== stage [a-z]+: wall' "$log" || true; } | sed -E 's/^== stage ([a-z]+): wall ([0-9.]+) s, cpu ([0-9.]+) s ==$/\1 \2 \3/' |
  while read -r name w c; do
    awk -v n="$name" -v w="$w" -v c="$c" 'BEGIN { printf "%-8s %10.1f %10.1f %10.1f\n", n, w / 60, c / 60, c / 120 }'
  done
awk -v w="$wall" -v c="$cpu" 'BEGIN { printf "%-8s %10.1f %10.1f %10.1f\n", "total", w / 60, c / 60, c / 120 }'
echo
echo "longest tests (s):"
awk '/^== stage [a-z]+: wall/ { next } /^== / { stage = $2 }
     / Test +#[0-9]+: / { for (i = 1; i <= NF; ++i) if ($i == "sec") print $(i - 1), stage, $4 }' "$log" |
  sort -rn | awk 'NR <= 8 { printf "  %8.1f  %-8s %s\n", $1, $2, $3 }'
if [ "$status" -ne 0 ]; then
  echo "CI run FAILED (status $status):"
  grep -E '^FAILED|\*\*\*(Failed|Timeout|Exception)|fuzz target .* failed' "$log" || tail -40 "$log"
  V3_CI_KEEP=1
fi
exit "$status"

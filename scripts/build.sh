#!/usr/bin/env bash
# build.sh <build-dir> [cmake options...]: configures (once) and builds with Ninja.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
# Objects compiled against a precompiled header are cacheable only with this sloppiness.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
# A miss compiles once: the compiler's own dependency list (Ninja's -MD) keys the cache entry,
# where ccache would otherwise run the preprocessor first (about a tenth of an object's time).
export CCACHE_DEPEND="${CCACHE_DEPEND:-true}"
# Paths inside the tree hash as relative ones, so a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
jobs="${V3_JOBS:-$(nproc)}"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "$@"
fi
cmake --build "$dir" --parallel "$jobs" ${V3_TARGETS:+--target $V3_TARGETS}

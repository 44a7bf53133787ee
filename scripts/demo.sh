#!/usr/bin/env bash
# Builds V3SPERA and runs the main job on the default content.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh "${V3_BUILD_ROOT:-$root/build}/release" -DCMAKE_BUILD_TYPE=Release
out="${V3_BUILD_ROOT:-$root/build}/release"
"$out/tools/kernel_smoke/kernel_smoke" --scale "$root/content/tunings/example.scl"

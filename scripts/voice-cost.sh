#!/usr/bin/env bash
# voice-cost.sh [--block FRAMES] [preset.json ...]: instructions per voice-sample of a preset,
# counted by callgrind (independent of the machine's load). Renders an eight-note chord held for
# 2 s and the same length of silence through zntrender at host blocks of FRAMES (default 512);
# the difference over 8 voices x the frames is the cost. Smaller blocks show the per-call cost.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${V3_BUILD_DIR:-$root/build/release}"
render="$build/tools/zntrender/zntrender"
block=512
if [ "${1:-}" = "--block" ]; then block="$2"; shift 2; fi
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 2; }
[ -x "$render" ] || { echo "build first: $render is missing" >&2; exit 2; }
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
# A format-0 file of 4 beats at 120 bpm and no notes: the same render length as the chord.
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\5\217\0\377\57\0' > "$tmp/silence.mid"
frames=$((2 * 44100))
instructions() { # preset midi
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" "$render" --preset "$1" --midi "$2" --content "$build/data.zntz" \
    --block "$block" --out "$tmp/x.wav" --tail 0 --format float >/dev/null 2>"$tmp/log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/log"
}
[ $# -gt 0 ] || set -- "$root"/content/presets/*.json
for preset in "$@"; do
  chord="$(instructions "$preset" "$root/content/midi/chord8.mid")"
  quiet="$(instructions "$preset" "$tmp/silence.mid")"
  echo "$(basename "$preset"): $(awk -v c="$chord" -v q="$quiet" -v n=$((8 * frames)) 'BEGIN { printf "%.1f", (c - q) / n }') instructions per voice-sample"
done

#!/usr/bin/env bash
# voice-cost.sh [--block FRAMES] [--voices N[,N...]] [--jobs J] [--table] [preset.json ...]:
# instructions per voice-sample of a preset, counted by callgrind (independent of the machine's
# load). For each voice count N (default 8) it renders a chord of N notes held for 2 s and the
# same length of silence through zntrender at host blocks of FRAMES (default 512); the difference
# over N voices x the frames is the cost per voice-sample, over the frames alone the cost per
# sample of the whole chord. Smaller blocks show the per-call cost. J renders run at once (each
# is single-threaded; default 1). --table prints one Markdown row per preset, the voice counts as
# columns, each cell "per voice-sample / per sample".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${V3_BUILD_DIR:-$root/build/release}"
render="$build/tools/zntrender/zntrender"
block=512
voices=8
jobs=1
table=0
while [ $# -gt 0 ]; do
  case "$1" in
    --block) block="$2"; shift 2 ;;
    --voices) voices="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --table) table=1; shift ;;
    --help|-h) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *) break ;;
  esac
done
IFS=, read -r -a counts <<< "$voices"
for n in "${counts[@]}"; do
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ] && [ "$n" -le 32 ] || { echo "--voices takes counts from 1 to 32, not \"$n\"" >&2; exit 2; }
done
[[ "$jobs" =~ ^[0-9]+$ ]] && [ "$jobs" -ge 1 ] || { echo "--jobs takes a whole number from 1, not \"$jobs\"" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 2; }
[ -x "$render" ] || { echo "build first: $render is missing" >&2; exit 2; }
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
frames=$((2 * 44100))

# Format-0 files at 480 ticks a beat, 120 bpm (the tempo zntrender reports): no notes for 4 beats
# (the render length of a chord), and chords of n notes at velocity 100 held for 4 beats, all
# struck at 0 and let go at 1920 ticks. The first eight keys are content/midi/chord8.mid's, the
# next eight the same two octaves up.
keys=(48 52 55 59 60 64 67 71 72 76 79 83 84 88 91 95 96 100 103 107 108 112 115 119 120 121 122 123 124 125 126 127)
hex() { printf '\\x%02x' "$@"; }
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\5\217\0\377\57\0' > "$tmp/silence.mid"
chord() { # n
  local n="$1" body="" i
  for ((i = 0; i < n; ++i)); do body+="\\x00\\x90$(hex "${keys[i]}")\\x64"; done
  for ((i = 0; i < n; ++i)); do body+="$([ "$i" = 0 ] && echo '\x8f\x00' || echo '\x00')\\x80$(hex "${keys[i]}")\\x00"; done
  body+='\x00\xff\x2f\x00'
  local length=$((8 * n + 5))
  printf "MThd\\0\\0\\0\\6\\0\\0\\0\\1\\1\\340MTrk$(hex $((length >> 24 & 255)) $((length >> 16 & 255)) $((length >> 8 & 255)) $((length & 255)))$body"
}
for n in "${counts[@]}"; do chord "$n" > "$tmp/chord$n.mid"; done

run() { # preset midi result: the instruction count in result, empty when the render failed
  if valgrind --tool=callgrind --callgrind-out-file="$3.out" "$render" --preset "$1" --midi "$2" --content "$build/data.zntz" \
    --block "$block" --out "$3.wav" --tail 0 --format float >/dev/null 2>"$3.log"; then
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$3.log" > "$3"
  else
    : > "$3"
  fi
  rm -f "$3.out" "$3.wav"
}
[ $# -gt 0 ] || set -- "$root"/content/presets/*.json
running=0
launch() {
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  run "$@" & running=$((running + 1))
}
p=0
for preset in "$@"; do
  launch "$preset" "$tmp/silence.mid" "$tmp/r$p.quiet"
  for n in "${counts[@]}"; do launch "$preset" "$tmp/chord$n.mid" "$tmp/r$p.$n"; done
  p=$((p + 1))
done
wait

if [ "$table" = 1 ]; then
  printf '| preset |'; for n in "${counts[@]}"; do printf ' %s |' "$n"; done; echo
  printf '| --- |'; for n in "${counts[@]}"; do printf ' --- |'; done; echo
fi
p=0
for preset in "$@"; do
  name="$(basename "$preset" .json)"
  quiet="$(cat "$tmp/r$p.quiet" 2>/dev/null || true)"
  [ -n "$quiet" ] || { echo "$name: the silent render failed: $(grep -v "^==" "$tmp/r$p.quiet.log" | tail -3)" >&2; exit 1; }
  [ "$table" = 1 ] && printf '| %s |' "$name"
  for n in "${counts[@]}"; do
    played="$(cat "$tmp/r$p.$n" 2>/dev/null || true)"
    [ -n "$played" ] || { echo "$name: the render of $n voices failed: $(grep -v "^==" "$tmp/r$p.$n.log" | tail -3)" >&2; exit 1; }
    each=$(awk -v c="$played" -v q="$quiet" -v n=$((n * frames)) 'BEGIN { printf "%.1f", (c - q) / n }')
    total=$(awk -v c="$played" -v q="$quiet" -v n="$frames" 'BEGIN { printf "%.0f", (c - q) / n }')
    if [ "$table" = 1 ]; then printf ' %s / %s |' "$each" "$total"
    else echo "$name.json, $n voices: $each instructions per voice-sample, $total per sample"; fi
  done
  [ "$table" = 1 ] && echo
  p=$((p + 1))
done

#!/usr/bin/env bash
# render-diff.sh --reference DIR --build DIR [--rate HZ] [--block N] [--jobs J] [--presets "A B"]:
# renders every shipped preset with the content's MIDI files and the tests' phrase through
# zntrender of two builds, and prints for each preset the largest difference of a sample between
# them relative to the reference's peak (dB; "identical" for the same samples). For a change
# that may move the last bits of the samples (another order of float operations), where
# render-compare.sh can only say that the bytes differ.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reference=""; build=""; rate=44100; block=512; jobs=4; presets=""
while [ $# -gt 0 ]; do
  case "$1" in
    --reference) reference="$2"; shift 2;; --build) build="$2"; shift 2;; --rate) rate="$2"; shift 2;;
    --block) block="$2"; shift 2;; --jobs) jobs="$2"; shift 2;; --presets) presets="$2"; shift 2;;
    --help|-h) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0;;
    *) echo "render-diff: unknown option $1 (see --help)" >&2; exit 2;;
  esac
done
[ -n "$reference" ] && [ -n "$build" ] || { echo "render-diff: --reference and --build are needed" >&2; exit 2; }
for b in "$reference" "$build"; do
  [ -x "$b/tools/zntrender/zntrender" ] || { echo "render-diff: $b/tools/zntrender/zntrender is missing" >&2; exit 2; }
done
[ -n "$presets" ] || presets="$(cd "$root/content/presets" && ls *.json | sed 's/\.json$//')"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
midis=("$root"/content/midi/*.mid "$root/tests/data/synths/phrase.mid")
export root tmp rate block reference build
one() { # preset midi -> "preset peak maxdiff"
  local preset="$1" midi="$2" key; key="$1-$(basename "$(dirname "$2")")-$(basename "$2" .mid)"
  for side in reference build; do
    "${!side}/tools/zntrender/zntrender" --preset "$root/content/presets/$preset.json" --midi "$midi" \
      --content "${!side}/data.zntz" --rate "$rate" --block "$block" --tail 1 --format float \
      --out "$tmp/$key.$side.wav" >/dev/null 2>&1 || { echo "$preset failed"; return 0; }
  done
  python3 - "$preset" "$tmp/$key.reference.wav" "$tmp/$key.build.wav" <<'PY'
import array, sys
def samples(path):
    d = open(path, 'rb').read(); i = d.find(b'data')
    a = array.array('f'); a.frombytes(d[i + 8:i + 8 + (len(d) - i - 8) // 4 * 4]); return a
a, b = samples(sys.argv[2]), samples(sys.argv[3])
if len(a) != len(b):
    print(sys.argv[1], 'length', len(a), len(b)); sys.exit()
peak = max(map(abs, a), default=0.0)
diff = 0.0 if a == b else max(abs(x - y) for x, y in zip(a, b))
print(sys.argv[1], peak, diff)
PY
  rm -f "$tmp/$key".*.wav
}
export -f one
for p in $presets; do for m in "${midis[@]}"; do echo "$p $m"; done; done |
  xargs -P "$jobs" -L 1 bash -c 'one "$@"' _ > "$tmp/result"
python3 - "$tmp/result" <<'PY'
import math, sys
worst = {}
bad = []
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) != 3: bad.append(line.strip()); continue
    p, peak, diff = f[0], float(f[1]), float(f[2])
    ratio = diff / peak if peak > 0 else (0.0 if diff == 0 else math.inf)
    worst[p] = max(worst.get(p, 0.0), ratio)
for p in sorted(worst):
    r = worst[p]
    print(f"{p}: {'identical' if r == 0 else '%.1f dB' % (20 * math.log10(r))}")
for l in bad: print('render-diff:', l)
sys.exit(1 if bad else 0)
PY

#!/usr/bin/env bash
# render-compare.sh record|compare|list [options]: renders every shipped preset with the MIDI files
# the content and the tests play, at several host blocks and rates, through zntrender and through
# the VST3 bundle, and records or compares the rendered samples byte for byte (SHA-256 of each
# render's float samples). "record" writes the digests of a build (the reference) to a file;
# "compare" renders with another build and names every render whose bytes differ. A change that
# must not change what a user hears passes "compare" against the digests of the tree before it.
#
#   --build DIR      the build whose zntrender, data.zntz and bundle render (default build/release)
#   --digests FILE   the reference digests (default build/render-digests.txt)
#   --vst3host PATH  the host program that drives the bundle (default: the build's tools/vst3host)
#   --jobs N         renders at once (default 3)
#   --only WHAT      zntrender or vst3: one road only
#   --presets "A B"  preset names (file names without .json) instead of all shipped ones
#   --blocks "..."   host blocks (default "512 37 16 1");  --rates "..." (default "44100 96000")
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"; shift || true
case "$mode" in record|compare|list) ;; *) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2;; esac
build="$root/build/release"; digests="$root/build/render-digests.txt"; host=""; jobs=3; only=""
presets=""; blocks="512 37 16 1"; rates="44100 96000"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2;; --digests) digests="$2"; shift 2;; --vst3host) host="$2"; shift 2;;
    --jobs) jobs="$2"; shift 2;; --only) only="$2"; shift 2;; --presets) presets="$2"; shift 2;;
    --blocks) blocks="$2"; shift 2;; --rates) rates="$2"; shift 2;;
    *) echo "render-compare: unknown option $1" >&2; exit 2;;
  esac
done
build="$(cd "$build" && pwd)"
render="$build/tools/zntrender/zntrender"
bundle="$build/plugin/V3SPERA_artefacts/Release/VST3/V3SPERA.vst3"
[ -n "$host" ] || host="$build/tools/vst3host/vst3host"
[ "$only" = vst3 ] || [ -x "$render" ] || { echo "render-compare: $render is missing (build zntrender)" >&2; exit 2; }
[ "$only" = zntrender ] || { [ -x "$host" ] && [ -d "$bundle" ]; } || { echo "render-compare: $host or $bundle is missing" >&2; exit 2; }

tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
# The reference as it is now: a file being recorded meanwhile is neither half read nor mixed in.
if [ "$mode" = compare ]; then
  [ -f "$digests" ] || { echo "render-compare: no reference digests at $digests (run record first)" >&2; exit 2; }
  cp "$digests" "$tmp/digests"
  bad="$(grep -cvE '^[^ ]+ ([0-9a-f]{64}|failed:.*)$' "$tmp/digests" || true)"
  [ "$bad" -eq 0 ] || { echo "render-compare: $digests has $bad lines that are no \"key digest\" (cut short or being written?)" >&2; exit 2; }
fi
# A build that is out of date, or relinked while the renders run, renders the old code: the
# comparison would call a changed tree identical. The dry run reads the manifest through an
# include, which ninja never regenerates (its own one would always stop at the glob check).
tools=(); [ "$only" = vst3 ] || tools+=("$render" "$build/data.zntz"); [ "$only" = zntrender ] || tools+=("$host" "$bundle")
if [ -f "$build/build.ninja" ] && command -v ninja >/dev/null; then
  echo "include build.ninja" > "$tmp/check.ninja"
  targets="$( [ "$only" = vst3 ] || echo zntrender v3_content ) $( [ "$only" = zntrender ] || echo vst3host V3SPERA_VST3 )"
  stale="$(ninja -C "$build" -f "$tmp/check.ninja" -n $targets 2>/dev/null | grep -c '^\[' || true)"
  [ "$stale" -eq 0 ] || { echo "render-compare: $build is out of date ($stale build steps to do for $targets): build it first" >&2; exit 2; }
fi
fingerprint() { find "${tools[@]}" -type f -print0 | sort -z | xargs -0 sha256sum; }
fingerprint > "$tmp/before"
# Each render gets a user data folder of its own: the plug-in reads and writes settings there
# (fine tune, bend range, tuning), and a shared one would let any other run change a render.
mkdir -p "$tmp/home"
# A phrase whose events fall between blocks of every size: notes at odd frames, overlapping
# notes, pitch bend, modulation wheel, channel pressure and the sustain pedal.
python3 - "$tmp/events.mid" <<'EOF'
import struct, sys
def vlq(n):
    out = [n & 0x7F]
    while n > 0x7F:
        n >>= 7; out.insert(0, (n & 0x7F) | 0x80)
    return bytes(out)
ev = []  # (tick, bytes); 480 ticks a beat at 120 BPM: a tick is 1/960 s
for i, (key, start, length) in enumerate([(48, 0, 700), (55, 13, 511), (60, 37, 1200), (64, 401, 333),
                                          (67, 600, 997), (72, 601, 50), (60, 1500, 480), (79, 1511, 1)]):
    ev.append((start, bytes([0x90, key, 40 + 9 * i]))); ev.append((start + length, bytes([0x80, key, 64])))
for t in range(0, 1900, 23):
    ev.append((t, bytes([0xE0, 0, 64 + (t // 23) % 40 - 20])))
for t in range(5, 1900, 61):
    ev.append((t, bytes([0xB0, 1, (t // 61 * 9) % 128])))
    ev.append((t + 3, bytes([0xD0, (t // 61 * 13) % 128])))
ev += [(350, bytes([0xB0, 64, 127])), (1300, bytes([0xB0, 64, 0]))]
ev.sort(key=lambda e: e[0])
track, last = b'', 0
for t, b in ev:
    track += vlq(t - last) + b; last = t
track += vlq(0) + b'\xff\x2f\x00'
open(sys.argv[1], 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 480) + b'MTrk' + struct.pack('>I', len(track)) + track)
EOF
midis=("$root"/content/midi/*.mid "$root/tests/data/synths/phrase.mid" "$tmp/events.mid")
if [ -z "$presets" ]; then presets="$(cd "$root/content/presets" && ls *.json | sed 's/\.json$//')"; fi
roads="zntrender vst3"; [ -z "$only" ] || roads="$only"

# One line a render: road preset midi rate block.
jobsFile="$tmp/jobs"
for road in $roads; do for p in $presets; do for m in "${midis[@]}"; do for r in $rates; do for b in $blocks; do
  echo "$road $p $m $r $b"; done; done; done; done; done > "$jobsFile"
if [ "$mode" = list ]; then cat "$jobsFile"; exit 0; fi

export render bundle host tmp root build
one() { # road preset midi rate block -> "key digest"
  local road="$1" preset="$2" midi="$3" rate="$4" block="$5"
  local folder; folder="$(basename "$(dirname "$midi")")"; [ "$midi" != "$tmp/events.mid" ] || folder=generated
  local key="$road/$preset/$folder-$(basename "$midi" .mid)/$rate/$block"
  local out="$tmp/$(echo "$key" | tr / _).wav" status=0
  local user="$tmp/home/$(echo "$key" | tr / _)"; mkdir -p "$user"; export HOME="$user" XDG_DATA_HOME="$user/share"
  if [ "$road" = zntrender ]; then
    "$render" --preset "$root/content/presets/$preset.json" --midi "$midi" --content "$build/data.zntz" --rate "$rate" \
      --block "$block" --tail 1 --format float --out "$out" >/dev/null 2>"$out.log" || status=$?
  else
    "$host" --bundle "$bundle" --preset "$root/content/presets/$preset.json" --midi "$midi" --rate "$rate" --block "$block" \
      --tail 1 --float --out "$out" >/dev/null 2>"$out.log" || status=$?
  fi
  if [ "$status" -ne 0 ]; then echo "$key failed:$status:$(head -c 200 "$out.log" | tr '\n' ' ')"; rm -f "$out" "$out.log"; return 0; fi
  # The samples only: the header's bytes say nothing of the sound.
  echo "$key $(python3 -c "import sys,hashlib; d=open(sys.argv[1],'rb').read(); i=d.find(b'data'); print(hashlib.sha256(d[i+8:]).hexdigest())" "$out")"
  rm -rf "$out" "$out.log" "$user"
}
export -f one
xargs -P "$jobs" -L 1 bash -c 'one "$@"' _ < "$jobsFile" | sort > "$tmp/result"
fingerprint > "$tmp/after"
cmp -s "$tmp/before" "$tmp/after" || { echo "render-compare: the build changed while rendering: run again once it is built" >&2; exit 2; }
rendered="$(wc -l < "$tmp/result")"; asked="$(wc -l < "$jobsFile")"
[ "$rendered" -eq "$asked" ] || { echo "render-compare: $rendered results for $asked renders" >&2; exit 2; }

if [ "$mode" = record ]; then
  # Whole or not at all: a compare reading the file meanwhile sees the old one or the new one.
  cp "$tmp/result" "$digests.partial.$$" && mv -f "$digests.partial.$$" "$digests"
  echo "recorded $(wc -l < "$digests") renders to $digests"
  failed="$(grep -c ' failed:' "$digests" || true)"; [ "$failed" -eq 0 ] || { grep ' failed:' "$digests" >&2; exit 1; }
  exit 0
fi
# Only the renders asked for now are compared (the reference may hold more): whole keys, so
# ".../22050/1" does not take ".../22050/16" too.
cut -d' ' -f1 "$tmp/result" > "$tmp/keys"
awk 'NR == FNR { want[$1] = 1; next } ($1 in want)' "$tmp/keys" "$tmp/digests" | sort > "$tmp/reference"
compared="$(wc -l < "$tmp/result")"
if diff -q "$tmp/reference" "$tmp/result" >/dev/null; then
  echo "render-compare: $compared renders byte-identical to the reference"
  exit 0
fi
echo "render-compare: renders that differ from the reference (of $compared):"
join -a1 -a2 -e missing -o 0,1.2,2.2 "$tmp/reference" "$tmp/result" | awk '$2 != $3 {print "  " $1 ": " $2 " -> " $3}'
exit 1

#!/usr/bin/env bash
# rate-sweep.sh [options]: renders every shipped preset with the content's MIDI phrases at every
# host rate and block, through zntrender and through the VST3 bundle, and compares each render with
# the same road, phrase and block at 44.1 kHz in tools/rate_sweep's figures (loudness per 50 ms,
# centroid, octave bands, attack and release times, LFO and echo periods, DC, clicks, NaN,
# silence). Prints one row a preset and rate with the worst figure of each kind over phrases,
# blocks and roads, and the checks that failed; each render's line goes to --results.
# A run by hand (a few thousand renders): CI does not run it.
#
#   --build DIR      the build whose zntrender, rate_sweep, data.zntz and bundle to use (default build/dev)
#   --jobs N         groups rendered at once (default 3)
#   --only WHAT      zntrender or vst3: one road only
#   --presets "A B"  preset names (file names without .json) instead of all shipped ones
#   --blocks "..."   host blocks (default "1 37 512 8192")
#   --rates "..."    rates compared with 44.1 kHz (default "22050 32000 48000 88200 96000 176400 192000")
#   --tail S         seconds rendered after each phrase (default 3, room for long releases)
#   --results FILE   every render's figures (default build/rate-sweep.txt)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/dev"; jobs=3; only=""; presets=""; blocks="1 37 512 8192"
rates="22050 32000 48000 88200 96000 176400 192000"; tail=3; results=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2;; --jobs) jobs="$2"; shift 2;; --only) only="$2"; shift 2;;
    --presets) presets="$2"; shift 2;; --blocks) blocks="$2"; shift 2;; --rates) rates="$2"; shift 2;;
    --tail) tail="$2"; shift 2;; --results) results="$2"; shift 2;;
    --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0;;
    *) echo "rate-sweep: unknown option $1" >&2; exit 2;;
  esac
done
build="$(cd "$build" && pwd)"
[ -n "$results" ] || results="$build/rate-sweep.txt"
render="$build/tools/zntrender/zntrender"; sweep="$build/tools/rate_sweep/rate_sweep"
bundle="$build/plugin/V3SPERA_artefacts/Release/VST3/V3SPERA.vst3"; host="$build/tools/vst3host/vst3host"
[ -x "$sweep" ] || { echo "rate-sweep: $sweep is missing (build rate_sweep)" >&2; exit 2; }
[ "$only" = vst3 ] || [ -x "$render" ] || { echo "rate-sweep: $render is missing" >&2; exit 2; }
[ "$only" = zntrender ] || { [ -x "$host" ] && [ -d "$bundle" ]; } || { echo "rate-sweep: $host or $bundle is missing" >&2; exit 2; }
if [ -z "$presets" ]; then presets="$(cd "$root/content/presets" && ls *.json | sed 's/\.json$//')"; fi
roads="zntrender vst3"; [ -z "$only" ] || roads="$only"

tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
export render sweep bundle host root tmp tail rates build
# One group a road, preset, phrase and block: its 44.1 kHz reference, then each rate against it,
# each render removed once measured (a whole sweep's files would fill a disk).
group() {
  local road="$1" preset="$2" midi="$3" block="$4"
  local name; name="$(basename "$midi" .mid)"
  local base="$tmp/$road-$preset-$name-$block"
  # A user data folder of its own: the plug-in's settings there (fine tune, bend, tuning) are
  # shared by every run that uses the real one.
  mkdir -p "$base.home"; export HOME="$base.home" XDG_DATA_HOME="$base.home/share"
  draw() { # rate file -> status
    if [ "$road" = zntrender ]; then
      "$render" --preset "$root/content/presets/$preset.json" --midi "$midi" --content "$build/data.zntz" --rate "$1" \
        --block "$block" --tail "$tail" --format float --out "$2" >/dev/null 2>"$2.log"
    else
      "$host" --bundle "$bundle" --preset "$root/content/presets/$preset.json" --midi "$midi" --rate "$1" --block "$block" \
        --tail "$tail" --float --out "$2" >/dev/null 2>"$2.log"
    fi
  }
  if ! draw 44100 "$base-44100.wav"; then
    echo "$road $preset $name 44100 $block failed $(head -c 200 "$base-44100.wav.log" | tr '\n' ' ')"; return 0
  fi
  for rate in $rates; do
    local out="$base-$rate.wav" line
    if ! draw "$rate" "$out"; then
      line="failed $(head -c 200 "$out.log" | tr '\n' ' ')"
    else
      line="$("$sweep" --reference "$base-44100.wav" --render "$out" --tail "$tail" 2>&1)" || line="failed $line"
    fi
    echo "$road $preset $name $rate $block $line"
    rm -f "$out" "$out.log"
  done
  rm -rf "$base-44100.wav" "$base-44100.wav.log" "$base.home"
}
export -f group
for road in $roads; do for p in $presets; do for m in "$root"/content/midi/*.mid; do for b in $blocks; do
  echo "$road $p $m $b"; done; done; done; done > "$tmp/groups"
xargs -P "$jobs" -L 1 bash -c 'group "$@"' _ < "$tmp/groups" | sort > "$tmp/results"
mv "$tmp/results" "$results"

# The table: per preset and rate, the worst of each figure over phrases, blocks and roads.
python3 - "$results" <<'EOF'
import re, sys
rows = {}
for line in open(sys.argv[1]):
    road, preset, midi, rate, block, verdict, *rest = line.split()
    row = rows.setdefault((preset, int(rate)), {'n': 0, 'bad': set(), 'fail': 0, 'loud': 0.0, 'cent': 0.0, 'band': 0.0, 'time': 0.0, 'click': 0.0})
    row['n'] += 1
    if verdict == 'failed':
        row['fail'] += 1; row['bad'].add('render'); continue
    fig = dict(kv.split('=', 1) for kv in rest if '=' in kv)
    if '|' in rest:
        row['bad'].update(rest[rest.index('|') + 1:])
    row['loud'] = max(row['loud'], float(fig['loud'].split('@')[0]))
    row['cent'] = max(row['cent'], abs(float(fig['cent'])), key=abs)
    row['band'] = max(row['band'], float(fig['band'].split('@')[0]), key=abs)
    row['click'] = max(row['click'], float(fig['click']))
    for k in ('att20', 'att60', 'rel20', 'rel60', 'ampT', 'centT'):
        v, r = fig[k].split('/')
        if v != '-' and r != '-' and abs(float(r)) > 0.01:
            row['time'] = max(row['time'], 100 * abs(float(v) - float(r)) / abs(float(r)))
print(f"{'preset':24} {'rate':>6} {'n':>3} {'loud dB':>7} {'cent %':>6} {'band dB':>7} {'time %':>6} {'click':>6}  failed checks")
for (preset, rate), r in sorted(rows.items()):
    print(f"{preset:24} {rate:6d} {r['n']:3d} {r['loud']:7.2f} {r['cent']:6.1f} {r['band']:7.2f} {r['time']:6.1f} {r['click']:6.1f}  {' '.join(sorted(r['bad'])) or 'ok'}")
bad = sum(1 for r in rows.values() if r['bad'])
print(f"rate-sweep: {bad} of {len(rows)} preset-rate pairs differ from 44.1 kHz; every render's figures in {sys.argv[1]}")
EOF

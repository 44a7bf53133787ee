#!/usr/bin/env bash
# Renders the screenshots of the README (docs/*.png): the plug-in's editor on the default
# content, opened headless by render-panel on the product's own engine, while notes play.
#   bash scripts/screenshots.sh [build folder, default build/release]
# The build folder must hold render-panel and data.zntz (scripts/build.sh builds both).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/release}"
tool="$out/tools/render_panel/render-panel"
if [ ! -x "$tool" ] || [ ! -e "$out/data.zntz" ]; then
  echo "screenshots.sh: build first (render-panel and data.zntz in $out)" >&2
  exit 1
fi
docs="$root/docs"
mkdir -p "$docs"
# A user data folder of its own: no configuration or user preset of this machine shows.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/user"

# shot <preset> <tab 0..5> <png>: the preset loaded, a page tab clicked (tabs at x 288 + 124 i),
# then notes played a tenth of a second apart, the meters and the level history following them.
shot() {
  local x=$((288 + 124 * $2)) i
  {
    echo '[{"clock": 100},'
    echo " {\"mouse\": \"down\", \"x\": $x, \"y\": 73}, {\"mouse\": \"up\", \"x\": $x, \"y\": 73},"
    echo ' {"mouse": "move", "x": 600, "y": 500, "buttons": 0},'
    for i in $(seq 0 59); do
      echo " {\"play\": {\"note\": $((48 + (i * 7) % 24)), \"ms\": 90}}, {\"clock\": 100},"
    done
    echo ' {"play": {"note": 60, "ms": 200}}, {"clock": 50}]'
  } > "$work/events.json"
  "$tool" --content "$out" --preset "$1" --events "$work/events.json" --out "$3"
  echo "$3"
}

shot wavetable-formant 1 "$docs/front-end-oscillators.png"
shot pad-chorus-phaser 4 "$docs/front-end-effects.png"

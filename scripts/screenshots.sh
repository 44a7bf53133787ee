#!/usr/bin/env bash
# Renders the screenshots of the README (docs/front-end-*.png): the plug-in's editor on the default
# content, opened headless by render-panel on the product's own engine, while notes play.
#   bash scripts/screenshots.sh [build folder, default build/release]
#   bash scripts/screenshots.sh --check
# The build folder must hold render-panel and data.zntz (scripts/build.sh builds both; the build's
# "screenshots" target builds them and runs this). Beside the pictures it writes the digest of the
# front end they show (content/ui); --check fails when the front end changed since, so the
# pictures are made again whenever it does (a test of the build runs the check).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
docs="$root/docs"
stamp="$docs/front-end-screenshots.sha256"

# The digest of every file of the front end, by its path and bytes.
front_end_digest() {
  (cd "$root" && find content/ui -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
}

if [ "${1:-}" = "--check" ]; then
  if [ ! -f "$stamp" ] || [ "$(grep -v '^#' "$stamp")" != "$(front_end_digest)" ]; then
    echo "screenshots.sh: the front end (content/ui) changed since docs/front-end-*.png were made:" >&2
    echo "  run bash scripts/screenshots.sh and commit docs/" >&2
    exit 1
  fi
  exit 0
fi

out="${1:-$root/build/release}"
tool="$out/tools/render_panel/render-panel"
if [ ! -x "$tool" ] || [ ! -e "$out/data.zntz" ]; then
  echo "screenshots.sh: build first (render-panel and data.zntz in $out)" >&2
  exit 1
fi
mkdir -p "$docs"
# A user data folder of its own: no configuration or user preset of this machine shows.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/user"

# shot <preset> <page title> <png>: the preset loaded, its page of that title shown, then notes
# played a tenth of a second apart, the meters and the level history following them.
shot() {
  local i
  {
    echo '[{"clock": 100},'
    echo " {\"eval\": \"showPageTitled('$2') ? 'shown' : 'no page $2'\"},"
    echo ' {"mouse": "move", "x": 600, "y": 500, "buttons": 0},'
    for i in $(seq 0 59); do
      echo " {\"play\": {\"note\": $((48 + (i * 7) % 24)), \"ms\": 90}}, {\"clock\": 100},"
    done
    echo ' {"play": {"note": 60, "ms": 200}}, {"clock": 50}]'
  } > "$work/events.json"
  local said
  said="$("$tool" --content "$out" --preset "$1" --events "$work/events.json" --out "$3")"
  if [ "$said" != "= shown" ]; then
    echo "screenshots.sh: $1 has no page $2" >&2
    exit 1
  fi
  echo "$3"
}

shot wavetable-formant Oscillators "$docs/front-end-oscillators.png"
shot pad-chorus-phaser Effects "$docs/front-end-effects.png"
{
  echo "# The digest of content/ui that docs/front-end-*.png show (scripts/screenshots.sh)."
  front_end_digest
} > "$stamp"

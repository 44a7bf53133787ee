#!/usr/bin/env bash
# Builds V3SPERA and runs the main job on the default content: renders the shipped presets
# (wavetables read from the packed default content) through the instrument to WAV files, prints
# the impulse responses of the effect containers, renders a demo through the plug-in object and
# through the VST3 bundle, then
# shows the kernel's foundations at work.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
out="${V3_BUILD_ROOT:-$root/build}/release"
# The main job needs no test executable.
bash scripts/build.sh "$out" -DCMAKE_BUILD_TYPE=Release -DV3_TESTS_IN_ALL=OFF
demo="${V3_DEMO_OUT:-$root/build/demo.wav}"
wavs="$(dirname "$demo")"
mkdir -p "$wavs"

for preset in "$root"/content/presets/*.json; do
  name="$(basename "$preset" .json)"
  "$out/tools/zntrender/zntrender" --preset "$preset" --midi "$root/content/midi/phrase.mid" \
    --out "$wavs/$name.wav" --time --expect-sound
done

# The routing of the effect containers: a parallel chain in each mode and an effects bus.
"$out/tools/effect_impulse/effect_impulse"

examples="$root/tools/vst2_testhost/examples"
"$out/tools/vst2_testhost/vst2_testhost" --desc "$examples/pluginDescription.json" \
  --params "$examples/parameters.json" --midi "$examples/notes.txt" --out "$demo" \
  --data "$out/demo-data" --chunk-roundtrip --expect-sound
echo "demo rendered through the plug-in object: $demo"

# The real engine on the packed default content, hosted through its VST 2.4 entry.
"$out/tools/vst2_testhost/vst2_testhost" --engine "$out" --preset saw-lead.zntp \
  --midi "$examples/notes.txt" --out "$wavs/engine-saw-lead.wav" --data "$out/demo-data" \
  --chunk-roundtrip --expect-sound
echo "preset rendered through the engine: $wavs/engine-saw-lead.wav"

# The product itself: the VST3 bundle, loaded by our JUCE-based host, plays the MIDI phrase.
bundle="$out/plugin/V3SPERA_artefacts/Release/VST3/V3SPERA.vst3"
"$out/tools/vst3host/vst3host" --bundle "$bundle" --midi "$root/content/midi/phrase.mid" \
  --out "$wavs/vst3-demo.wav" --expect-sound
echo "demo rendered through the VST3 bundle: $wavs/vst3-demo.wav (bundle: $bundle)"

"$out/tools/kernel_smoke/kernel_smoke" --scale "$root/content/tunings/example.scl" \
  --config-dir "$out/demo-data"

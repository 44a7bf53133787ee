#!/usr/bin/env python3
"""Writes the renderer's shipped content: four presets (instrument state documents) under
content/presets/ and a short MIDI phrase under content/midi/, plus the broken inputs of the
renderer's tests beside this script. Run from the repository root, with the path of a built
preset_roundtrip as the argument: each preset is then written in the complete form the engine
writes back (every member with its value), so that loading and saving it changes nothing."""

import json
import struct
import subprocess
import sys

# Oscillator base parameters 0-10: Bypass, Tempo sync, Fadein, Level, Pan, Pitch, Tune,
# Pitch Shift, Portamento, Keytrack low, Keytrack hi.
OSC_BASE = [1.0, 0.0, 0.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.0, 1.0]

# Perihelon parameters 11-53 (defaults).
PERIHELON = OSC_BASE + [
    0.5, 0.5, 0.5, 0.0, 1.0, 0.0, 0.0, 0.0,   # Semitones1 … SIN Level1
    0.5, 0.5, 0.5, 0.0, 0.0, 1.0, 0.0, 0.0,   # Semitones2 … SIN Level2
    0.0, 0.0, 0.0, 0.0,                       # PW1, PW2, NegSaw1, NegSaw2
    0.0, 0.0, 1.0,                            # OSC2->OSC1 FM, OSC2->OSC1 PWM, Linear FM
    1.0, 0.0, 0.0,                            # OSC1 Out, OSC2 Out, RingMod Out
    1.0, 0.0, 1.0, 0.0,                       # Cutoff1, Res1, Cutoff2, Res2
    1.0, 0.0, 0.0, 0.0, 1.0,                  # Lowpass1Out … Lowpass2Out
    0.0, 0.0, 0.0,                            # PreFilterSine1, PreFilterSine2, PreFilterRingMod
    1.0, 0.0, 0.0,                            # Filter2 PreMix In, BandPass In, Notch In
    0.0, 0.0,                                 # PreFilterNoise, Noise Color
]
assert len(PERIHELON) == 54

# Quillo parameters 11-34 (defaults): shapes, levels, transposes, fines, pulse widths, phases.
QUILLO = OSC_BASE + [0.0] * 4 + [1.0, 0.0, 0.0, 0.0] + [0.5] * 16
assert len(QUILLO) == 35

PERIHELON_INDEX = {name: 11 + i for i, name in enumerate([
    "Semitones1", "Cents1", "Fine1", "Fixed1", "SQR Level1", "SAW Level1", "TRI Level1", "SIN Level1",
    "Semitones2", "Cents2", "Fine2", "Fixed2", "SQR Level2", "SAW Level2", "TRI Level2", "SIN Level2",
    "PW1", "PW2", "NegSaw1", "NegSaw2", "OSC2->OSC1 FM", "OSC2->OSC1 PWM", "Linear FM",
    "OSC1 Out", "OSC2 Out", "RingMod Out", "Cutoff1", "Res1", "Cutoff2", "Res2",
    "Lowpass1Out", "Hipass1Out", "Bandpass1Out", "BandpassInvert", "Lowpass2Out",
    "PreFilterSine1", "PreFilterSine2", "PreFilterRingMod", "Filter2 PreMix In", "Filter2 BandPass In",
    "Filter2 Notch In", "PreFilterNoise", "Noise Color"])}
QUILLO_INDEX = {name: 11 + i for i, name in enumerate(
    ["Shape1", "Shape2", "Shap3", "Shape4", "Level1", "Level2", "Level3", "Level4"]
    + ["Transpose%d" % k for k in range(1, 5)] + ["Fine%d" % k for k in range(1, 5)]
    + ["PW%d" % k for k in range(1, 5)] + ["Phase%d" % k for k in range(1, 5)])}
# Wavetable oscillator parameters 11-29 (defaults): index, detunes, pans, volumes, cross-fade,
# system wavetable select, phases.
WAVETABLE = OSC_BASE + [0.0, 0.5, 0.25, 0.40000001, 0.75] + [0.5] * 4 + [1.0, 0.0, 0.0, 0.0] + [0.31622776, 0.0] + [0.0] * 4
assert len(WAVETABLE) == 30
WAVETABLE_INDEX = {"Index": 11, "Wavetable": 25}
WAVETABLE_SETTINGS = {"fixedTableSize": True, "interpolation": 0, "levelsDezipTimeMillis": 20.0, "numWavetablesIdx": 3,
                      "oversampleAmount": 0, "phaseDezipTimeMillis": 20.0, "removeRipples": True, "tablesPerOctave": 5,
                      "wavetableLengthIdx": 2}

BASE_INDEX = {"Fadein": 2, "Level": 3, "Pan": 4, "Pitch": 5, "Tune": 6, "Portamento": 8}


def parameters(defaults, index, values):
    p = list(defaults)
    for name, v in values.items():
        p[BASE_INDEX[name] if name in BASE_INDEX else index[name]] = float(v)
    return p


def oscillator(path, name, uid, params, settings):
    s = {"transposeMin": -12, "transposeMax": 12, "pitchMin": -48, "pitchMax": 48, "maxPortaTime": 400.0,
         "fixedRatePortamento": False, "gainBoost": 0.0, "skipRenderingIfZeroLevel": False,
         "quantizeKeyTrack": True, "quantizePitch": False}
    s.update(settings)
    return {"path": path, "pluginName": name, "uid": uid, "instanceName": uid, "programName": "Default",
            "parameters": params, "pluginSettings": s, "keyTrackValid": True, "ncop": 8,
            "isSealed": False, "processingLevel": 0}


def instrument(name, oscs, fade_out_ms):
    layer = {"path": "@ZntLayer", "pluginName": "ZntLayer", "uid": "Layer1", "instanceName": "Layer1",
             "programName": "Default", "pluginSettings": {"polyphony": 16, "noEnvFadeoutTimeMs": fade_out_ms},
             "oscs": oscs, "midiPlayers": [], "fxs": {"a": []}, "mods": [], "mainEnv": "", "isOff": False,
             "isSealed": False, "oscGlobalParameters": oscillator("@LayerGlobalOscParameters", "GlobalOsc",
                                                                 "Layer1.oscGlobalParameters", list(OSC_BASE),
                                                                 {"pitchMin": -12, "pitchMax": 12})}
    return {"path": "@ZntInstrument", "pluginName": ".ZntInstrument", "uid": "Instrument", "instanceName": name,
            "programName": name, "pluginVersion": 1, "patchFormatVersion": 1, "templateVersion": "0",
            "sourceProject": "", "pitchBendRangeUp": 2, "pitchBendRangeDown": 2, "pitchBendSmoothSteps": 64,
            "stash": "", "layers": [layer], "fxs": {"a": []}, "mods": [], "midiPlayers": [], "utilities": [],
            "tags": ["zntrender"],
            # Level (0) at 1: the gain an instrument without stored parameters plays at.
            "parameters": [1.0, 0.5, 0.5, 0.0, 0.0, 0.0, 1.0]}


PRESETS = {
    # Two saws a few cents apart through the resonant state-variable low-pass, with a short glide.
    "saw-lead": instrument("Saw Lead", [oscillator("@Perihelon", "Perihelon Osc", "Saws", parameters(PERIHELON, PERIHELON_INDEX, {
        "Level": 0.7, "Portamento": 0.12, "SQR Level1": 0.0, "SAW Level1": 1.0, "NegSaw1": 1.0, "NegSaw2": 1.0,
        "Cents2": 0.53, "OSC2 Out": 0.8, "Cutoff1": 0.8, "Res1": 0.35, "Lowpass2Out": 0.0}),
        {"hiq": True, "oversampleAmount": 1, "frequencySmoothingTimeMs": 0.0, "levelSmoothingTimeMs": 20.0})], 250.0),
    # Four Quillo lanes: two saws ten cents either side, a fat triangle an octave up and a triangle an octave down.
    "detuned-pad": instrument("Detuned Pad", [oscillator("@QuilloOsc", "Quillo Osc", "Lanes", parameters(QUILLO, QUILLO_INDEX, {
        "Level": 0.35, "Fadein": 0.8, "Shape1": 0.8, "Shape2": 0.8, "Shap3": 0.2, "Shape4": 0.0,
        "Level1": 0.5, "Level2": 0.5, "Level3": 0.35, "Level4": 0.4, "Fine1": 0.45, "Fine2": 0.55,
        "Transpose3": 0.75, "Transpose4": 0.25, "Phase2": 0.3}), {})], 1200.0),
    # A sine phase-modulated by a sine at three times its frequency (19 semitones up).
    "fm-bell": instrument("FM Bell", [oscillator("@Perihelon", "Perihelon Osc", "Bell", parameters(PERIHELON, PERIHELON_INDEX, {
        "Level": 0.6, "SQR Level1": 0.0, "SIN Level1": 1.0, "Semitones1": 0.6, "SAW Level2": 0.0, "SIN Level2": 1.0,
        "Semitones2": 0.5 + 31.0 / 120.0, "OSC2->OSC1 FM": 0.35, "Linear FM": 1.0, "OSC2 Out": 0.0,
        "Lowpass2Out": 0.0}), {"hiq": False, "oversampleAmount": 0, "levelSmoothingTimeMs": 20.0})], 1500.0),
    # The second system wavetable (a formant sweep), read from the content root, at 40 % of its frames.
    "wavetable-formant": instrument("Wavetable Formant", [dict(oscillator("@WTOSC", "Wavetable Osc", "Table",
        parameters(WAVETABLE, WAVETABLE_INDEX, {"Level": 0.6, "Index": 0.4, "Wavetable": 1.0}), WAVETABLE_SETTINGS),
        sample="wavetables/02-Formant Sweep.znts")], 600.0),
}


def variable_length(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def midi_file(events, ticks_per_quarter=480, tempo=500000):
    """events: (tick, bytes) in any order; one track with a tempo event."""
    track = bytearray(b"\x00\xff\x51\x03" + tempo.to_bytes(3, "big"))
    last = 0
    for tick, data in sorted(events, key=lambda e: e[0]):
        track += variable_length(tick - last) + bytes(data)
        last = tick
    track += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks_per_quarter) + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


def phrase():
    q = 480
    events = []

    def note(key, start, length, velocity=100):
        events.append((start, [0x90, key, velocity]))
        events.append((start + length, [0x80, key, 64]))

    # A rising line, a repeated note, then a held chord with a pitch bend up and back.
    for i, key in enumerate([60, 64, 67, 72, 71, 67]):
        note(key, i * q // 2, q // 2 - 20)
    note(69, 3 * q, q // 4)
    note(69, 3 * q + q // 4, q // 4, 80)
    for key in (57, 60, 64):
        note(key, 4 * q, 3 * q, 90)
    events.append((5 * q, [0xE0, 0x00, 0x50]))
    events.append((6 * q, [0xE0, 0x00, 0x40]))
    return midi_file(events)


def complete(doc):
    """The document as the engine writes it back, when a preset_roundtrip is given."""
    if len(sys.argv) < 2:
        return doc
    path = "content/presets/.incomplete.json"
    with open(path, "w") as f:
        json.dump(doc, f)
    try:
        return json.loads(subprocess.run([sys.argv[1], path], check=True, capture_output=True).stdout)
    finally:
        subprocess.run(["rm", "-f", path])


if __name__ == "__main__":
    for name, doc in PRESETS.items():
        doc = complete(doc)
        with open("content/presets/%s.json" % name, "w") as f:
            json.dump(doc, f, indent=1, sort_keys=True)
            f.write("\n")
    data = phrase()
    with open("content/midi/phrase.mid", "wb") as f:
        f.write(data)
    with open("tools/zntrender/examples/truncated.mid", "wb") as f:
        f.write(data[:40])
    with open("tools/zntrender/examples/not-an-instrument.json", "w") as f:
        json.dump({"path": "@Perihelon", "layers": []}, f)
        f.write("\n")
    broken = json.loads(json.dumps(PRESETS["saw-lead"]))
    broken["layers"][0]["oscs"][0]["path"] = "@NoSuchOsc"
    with open("tools/zntrender/examples/unknown-oscillator.json", "w") as f:
        json.dump(broken, f, indent=1, sort_keys=True)
        f.write("\n")

// What the cards of the default front end call a module's controls, and where they show them:
// for each module kind the shipped content uses, its own controls ("own": the oscillator's,
// the filter's, the effect's), and the controls of a filter or an envelope of its own, which
// the Filters and Modulation pages show beside the modules of that kind. Each control is
// [engine name, label, unit]: the unit is added to an engine text that is a bare number
// ("division": a tempo division, "8" reads "1/8"; "frame": a wavetable's frame, "51" reads
// "Frame 51"). Kinds not listed show their first named
// controls, a control named like a filter's or an envelope's on that page. A library effect
// with a mix of its own ("Mix") also shows the module's "Dry/Wet", which a host parameter may
// drive (the effect "Effect" of a preset).

var moduleControls = {
    "@Perihelon": {
        own: [["Level", "Level"], ["Pan", "Pan"], ["Pitch", "Transpose", "st"], ["Tune", "Fine Tune", "ct"],
              ["Portamento", "Glide"], ["Fadein", "Fade-in"],
              ["SAW Level1", "Saw 1"], ["SQR Level1", "Square 1"], ["TRI Level1", "Triangle 1"], ["SIN Level1", "Sine 1"],
              ["PW1", "Pulse Width 1"], ["NegSaw1", "Invert Saw 1"],
              ["Semitones2", "Osc 2 Pitch", "st"], ["Cents2", "Osc 2 Detune", "ct"],
              ["SAW Level2", "Saw 2"], ["SQR Level2", "Square 2"], ["TRI Level2", "Triangle 2"], ["SIN Level2", "Sine 2"],
              ["OSC1 Out", "Osc 1 Level"], ["OSC2 Out", "Osc 2 Level"], ["RingMod Out", "Ring Mod"],
              ["OSC2->OSC1 FM", "FM Amount"], ["Linear FM", "Linear FM"], ["PreFilterNoise", "Noise"]],
        filter: [["Cutoff1", "Cutoff"], ["Res1", "Resonance"], ["Lowpass1Out", "Low-pass"], ["Hipass1Out", "High-pass"],
                 ["Bandpass1Out", "Band-pass"], ["Cutoff2", "Cutoff 2"], ["Res2", "Resonance 2"], ["Lowpass2Out", "Low-pass 2"]]
    },
    "@QuilloOsc": {
        own: [["Level", "Level"], ["Pan", "Pan"], ["Pitch", "Transpose", "st"], ["Tune", "Fine Tune", "ct"],
              ["Portamento", "Glide"], ["Fadein", "Fade-in"],
              ["Shape1", "Shape 1"], ["Level1", "Level 1"], ["Transpose1", "Transpose 1", "st"], ["Fine1", "Fine 1", "ct"],
              ["Shape2", "Shape 2"], ["Level2", "Level 2"], ["Transpose2", "Transpose 2", "st"], ["Fine2", "Fine 2", "ct"],
              ["Shap3", "Shape 3"], ["Level3", "Level 3"], ["Transpose3", "Transpose 3", "st"], ["Fine3", "Fine 3", "ct"],
              ["Shape4", "Shape 4"], ["Level4", "Level 4"], ["Transpose4", "Transpose 4", "st"], ["Fine4", "Fine 4", "ct"],
              ["PW1", "Pulse Width 1"], ["PW2", "Pulse Width 2"]]
    },
    "@WTOSC": {
        own: [["WavetableSelect", "Table"], ["Index", "Position", "frame"], ["Level", "Level"], ["Pan", "Pan"],
              ["Pitch", "Transpose", "st"], ["Tune", "Fine Tune", "ct"], ["Portamento", "Glide"], ["XFade", "Crossfade"],
              ["Volume1", "Level 1"], ["Detune1", "Detune 1"], ["Volume2", "Level 2"], ["Detune2", "Detune 2"],
              ["Volume3", "Level 3"], ["Detune3", "Detune 3"], ["Volume4", "Level 4"], ["Detune4", "Detune 4"],
              ["Phase1", "Phase 1"]]
    },
    "@Sampler": {
        own: [["Level", "Level"], ["Pan", "Pan"], ["Pitch", "Transpose", "st"], ["Tune", "Fine Tune", "ct"],
              ["Portamento", "Glide"], ["Fadein", "Fade-in"]]
    },
    "lLFO": {
        own: [["Shape", "Shape"], ["Speed", "Rate"], ["Speed x", "Rate Range"], ["Min", "Minimum"], ["Max", "Maximum"],
              ["Mod amount", "Amount"], ["Retrigger", "Retrigger"], ["Random Phase", "Random Phase"]]
    },
    "@ADSRxt": {
        own: [["Delay", "Delay"], ["Attack", "Attack"], ["Decay1", "Decay 1"], ["Decay1 Level", "Break Level"],
              ["Decay2", "Decay 2"], ["Sustain", "Sustain"], ["Release", "Release"], ["Timescale", "Time Scale"],
              ["Mode", "Mode"], ["Mod amount", "Amount"], ["Retrigger", "Retrigger"]]
    },
    "nPAft": {
        own: [["Min", "Minimum"], ["Max", "Maximum"], ["Shape", "Curve"], ["Mod amount", "Amount"]]
    },
    "@OTAF": {
        own: [["Cutoff", "Cutoff"], ["Rez", "Resonance"], ["Mode", "Mode"], ["12dB", "12 dB Slope"], ["Dry/Wet", "Mix"]]
    },
    "@SH101F": {
        own: [["Cutoff", "Cutoff"], ["Rez", "Resonance"], ["12dB", "12 dB Blend"], ["Dry/Wet", "Mix"]]
    },
    "@XPANDF": {
        own: [["Cutoff", "Cutoff"], ["Rez", "Resonance"], ["Mode", "Mode"], ["Mode B", "Mode B"], ["Morph", "Morph"],
              ["Dry/Wet", "Mix"]]
    },
    "@Allpass": {
        own: [["Cutoff", "Frequency"], ["Feedback", "Feedback", "%"], ["Stereo Spread", "Spread"], ["Dry/Wet", "Mix"]]
    },
    "@J5Delay": {
        own: [["Delay", "Time", "division"], ["Sync", "Tempo Sync"], ["Feedback", "Feedback"], ["Mode", "Mode"],
              ["L/R Ratio", "Left/Right"], ["Width", "Width"], ["Low Cut", "Low Cut"], ["High Cut", "High Cut"],
              ["Mix", "Mix"], ["Dry/Wet", "Dry/Wet"]]
    },
    "@J5StereoReverb": {
        own: [["Time", "Time"], ["Room Size", "Room Size"], ["Pre-Delay", "Pre-Delay"], ["ER/Tail Mix", "Early/Late"],
              ["High Cut", "High Cut"], ["Low Cut", "Low Cut"], ["Density", "Density"], ["Mix", "Mix"], ["Dry/Wet", "Dry/Wet"]]
    },
    "@J5ParametricEQ": {
        own: [["Low Freq", "Low Freq"], ["Low Gain", "Low Gain"], ["Low Mid Freq", "Low Mid Freq"], ["Low Mid Gain", "Low Mid Gain"],
              ["High Mid Freq", "Hi Mid Freq"], ["High Mid Gain", "Hi Mid Gain"], ["High Freq", "High Freq"],
              ["High Gain", "High Gain"], ["Output", "Output"]]
    },
    "@J5Compressor": {
        own: [["Threshold", "Threshold"], ["Ratio", "Ratio"], ["Attack", "Attack"], ["Release", "Release"],
              ["Knee", "Knee"], ["Mode", "Mode"], ["Output", "Output"], ["Dry/Wet", "Mix"]]
    },
    "@J5Chorus": {
        own: [["Rate", "Rate"], ["Depth", "Depth"], ["Pre-Delay", "Pre-Delay"], ["Feedback", "Feedback"],
              ["LFO Wave", "LFO Wave"], ["Offset", "Stereo Phase"], ["Mix", "Mix"], ["Dry/Wet", "Dry/Wet"]]
    },
    "@J5Phaser": {
        own: [["Rate", "Rate"], ["Depth", "Depth"], ["Feedback", "Feedback"], ["Center", "Centre"], ["Poles", "Poles", "poles"],
              ["Sync", "Tempo Sync"], ["Offset", "Stereo Phase"], ["Mix", "Mix"], ["Dry/Wet", "Dry/Wet"]]
    },
    "@J5TubeDrive": {
        own: [["Drive", "Drive"], ["Saturation", "Saturation"], ["Headroom", "Headroom"], ["Output", "Output"],
              ["Dry/Wet", "Mix"]]
    }
};

// Filter ids whose modules draw their response (on the Filters page).
var filterKinds = ["@OTAF", "@SH101F", "@XPANDF", "@Allpass", "@RCSMPL", "@2PLP", "@2ZHP", "@DRXFVA1", "@DRXFSVF",
                   "@DRXFKorg35", "@DRXFMoog", "@DRXFDiode"];

// Labels of the names the filter kinds without a table share.
var commonLabels = { "Rez": "Resonance", "Dry/Wet": "Mix", "Bass Comp": "Bass Boost", "Output": "Response" };

// Parameters no card shows: the module base's, and the placeholders.
var hiddenNames = ["Bypass", "Tempo sync", "Contextual", "unused", "Unused", "Freeze", "Keytrack low", "Keytrack hi",
                   "Pitch Shift", ""];

// Names that belong to a filter or an envelope of a module of another kind.
var filterNamePattern = /cutoff|reso|^rez|^res\d/i;
var envelopeNamePattern = /^(attack|decay|sustain|release)/i;

function contains(list, item) {
    for (var i = 0; i < list.length; i++)
        if (list[i] == item)
            return true;
    return false;
}

// The engine text of a control as the card shows it: trailing blanks cut, "ON"/"OFF" as "On"/"Off",
// the unit after a bare number, a tempo division as a note length.
function shownText(text, unit) {
    var t = String(text).replace(/\s+$/, "");
    if (t == "ON")
        return "On";
    if (t == "OFF")
        return "Off";
    if (unit == "frame" && /^\d+$/.test(t))
        return "Frame " + t;
    if (unit == "division") {
        var d = /^(\d+)([TD]?)$/.exec(t);
        return d ? "1/" + d[1] + (d[2] == "T" ? " triplet" : d[2] == "D" ? " dotted" : "") : t;
    }
    if (unit && /^[-+]?\d+(\.\d+)?$/.test(t))
        return t + " " + unit;
    return t;
}

// The named parameters of a module, by name: {name: index}, and the names in index order.
function namedParameters(module) {
    var byName = {};
    var order = [];
    for (var i = 0; i < 128; i++) {
        var n = module.getParameterName(i);
        if (n === "" && i > 16)
            break;
        if (contains(hiddenNames, n) || byName[n] !== undefined)
            continue;
        byName[n] = i;
        order.push(n);
    }
    return { byName: byName, order: order };
}

// The controls of a module for one group ("own", "filter" or "envelope"): values with their
// labels and units, at most limit.
function moduleValues(module, group, limit) {
    var named = namedParameters(module);
    var table = moduleControls[module.pluginKey];
    var entries = [];
    if (table)
        entries = table[group] || [];
    else {
        // An oscillator's filter and envelope controls go to their pages; every other module's
        // controls are its own (a filter's cutoff, an envelope's attack).
        // A module's mix comes after the controls of what it does.
        var splits = isOscillator(module);
        var mix = [];
        for (var k = 0; k < named.order.length; k++) {
            var n = named.order[k];
            var kind = !splits ? "own" : filterNamePattern.test(n) ? "filter" : envelopeNamePattern.test(n) ? "envelope" : "own";
            if (kind == group)
                (n == "Dry/Wet" ? mix : entries).push([n, commonLabels[n] || n]);
        }
        entries = entries.concat(mix);
    }
    var values = [];
    for (var e = 0; e < entries.length && values.length < limit; e++)
        if (named.byName[entries[e][0]] !== undefined)
        {
            var index = named.byName[entries[e][0]];
            values.push(moduleOrHost(module, index, boundHostId(module, index), entries[e][1], entries[e][2]));
        }
    return values;
}

function isOscillator(module) {
    return typeof plugin !== "undefined" && plugin && plugin.getOscillator(module.uid) ? true : false;
}

// The label a module parameter has on the cards ("Cutoff1" of a Perihelon reads "Cutoff").
function parameterLabel(module, index) {
    var name = module.getParameterName(index);
    var table = moduleControls[module.pluginKey];
    if (table)
        for (var group in table)
            for (var i = 0; i < table[group].length; i++)
                if (table[group][i][0] == name)
                    return table[group][i][1];
    return commonLabels[name] || name;
}

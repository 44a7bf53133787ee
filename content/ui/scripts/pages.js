// Pages of the default front end, built from what the loaded preset holds: its layers, their
// oscillators and filters, its modulators and effects, and its macro controls. Each module is a
// card with its name, kind, on/off switch, main controls and, where the module draws one, its
// display (an oscillator's waveform, a filter's response, a modulator's shape).

// The main controls of the module kinds the shipped content uses, by parameter name; other kinds
// show their first named parameters.
var mainParameters = {
    "@Perihelon": ["Level", "Pan", "Pitch", "Tune", "Portamento", "SAW Level1", "SQR Level1", "PW1", "Cents2", "OSC2 Out",
                   "Cutoff1", "Res1"],
    "@QuilloOsc": ["Level", "Pan", "Pitch", "Tune", "Shape1", "Shape2", "Level1", "Level2", "Transpose2", "Fine2", "PW1",
                   "Fadein"],
    "@WTOSC": ["WavetableSelect", "Level", "Pan", "Pitch", "Tune", "Index", "Volume1", "Volume2", "Detune2", "XFade", "Phase1",
               "Portamento"],
    "@Sampler": ["Level", "Pan", "Pitch", "Tune", "Portamento", "Fadein"],
    "lLFO": ["Shape", "Speed", "Speed x", "Min", "Max", "Mod amount", "Retrigger", "Random Phase"],
    "@ADSRxt": ["Attack", "Decay1", "Decay1 Level", "Decay2", "Sustain", "Release", "Delay", "Timescale", "Mode", "Retrigger",
                "Mod amount"],
    "@J5ParametricEQ": ["Low Freq", "Low Gain", "Low Mid Freq", "Low Mid Gain", "High Mid Freq", "High Mid Gain", "High Freq",
                        "High Gain", "Output", "Dry/Wet"],
    "@J5StereoReverb": ["Time", "Room Size", "Pre-Delay", "ER/Tail Mix", "High Cut", "Density", "Mix", "Dry/Wet"],
    "@J5Compressor": ["Threshold", "Ratio", "Attack", "Release", "Knee", "Output", "Mode", "Dry/Wet"],
    "@J5Chorus": ["Rate", "Depth", "Pre-Delay", "Feedback", "LFO Wave", "Mix", "Dry/Wet"],
    "@J5Phaser": ["Rate", "Depth", "Feedback", "Center", "Poles", "Mix", "Sync", "Dry/Wet"],
    "@J5Delay": ["Delay", "Feedback", "Sync", "Mode", "Low Cut", "High Cut", "Mix", "Dry/Wet"],
    "@J5TubeDrive": ["Drive", "Saturation", "Headroom", "Output", "Dry/Wet"]
};

// Names the cards show in place of a parameter's own.
var shownNames = { "WavetableSelect": "Table" };

// Effect ids whose modules are filters (they draw their response).
var filterKinds = ["@OTAF", "@SH101F", "@XPANDF", "@Allpass", "@RCSMPL", "@2PLP", "@2ZHP", "@DRXFVA1", "@DRXFSVF",
                   "@DRXFKorg35", "@DRXFMoog", "@DRXFDiode"];
// Parameters no page shows: the module base's, and the placeholders.
var hiddenNames = ["Bypass", "Tempo sync", "Contextual", "unused", "Unused", "Freeze", "Keytrack low", "Keytrack hi", ""];

function contains(list, item) {
    for (var i = 0; i < list.length; i++)
        if (list[i] == item)
            return true;
    return false;
}

// The parameters a card shows: the kind's main ones that the module has, else its first named
// ones; at most limit.
function mainValues(module, limit) {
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
    var names = mainParameters[module.pluginKey] || order;
    var values = [];
    for (var k = 0; k < names.length && values.length < limit; k++) {
        var index = byName[names[k]];
        if (index !== undefined)
            values.push(moduleOrHost(module, index, boundHostId(module, index), shownNames[names[k]] || names[k]));
    }
    return values;
}

// The module parameters that host parameters of the project's definitions drive (by module uid
// and parameter index): their knobs are those host parameters, so host automation moves them.
var hostBindings = {
    "Filter": { 5: "filterCutoff", 6: "filterResonance" },
    "AmpEnv": { 8: "ampAttack", 13: "ampRelease" },
    "Effect": { 3: "effectMix" }
};
function boundHostId(module, index) {
    var bound = hostBindings[module.uid];
    return bound && bound[index] ? bound[index] : "";
}

// What the preset holds, by page ----

function scanModules() {
    var found = { layers: [], oscs: [], filters: [], mods: [], fx: [], macros: [] };
    if (typeof plugin === "undefined" || !plugin || !plugin.instrument)
        return found;
    var uids = plugin.findModules("*");
    for (var i = 0; i < uids.length; i++) {
        var uid = uids[i];
        var m = plugin.getModule(uid);
        if (!m)
            continue;
        var key = m.pluginKey;
        if (key == "@Layer")
            found.layers.push(m);
        else if (key == "@LayerGlobalOscParameters")
            continue;
        else if (plugin.getOscillator(uid))
            found.oscs.push(m);
        else if (plugin.getEffect(uid))
            (contains(filterKinds, key) ? found.filters : found.fx).push(m);
        else if (plugin.getModulator(uid))
            (key == "lMAC" ? found.macros : found.mods).push(m);
    }
    return found;
}

// The layer a module plays in ("" for the instrument's own racks).
function layerOf(m) {
    var layer = m.getLayer();
    return layer ? layer.uid : "";
}

// Cards ----

var cellWidth = 88, cellHeight = 90, cardPad = 10, cardHeader = 26, displayWidth = 160;

// A card of the page: title, kind, switch (module may be null), then rows of cells for values
// and an optional display source. Returns the card's height (unscaled).
function addCard(page, y, title, kind, module, values, displaySource, extra) {
    var perRow = displaySource ? 6 : 8;
    var rows = Math.max(1, Math.ceil(values.length / perRow));
    var height = cardHeader + rows * cellHeight + cardPad;
    var card = new Panel("frontCard");
    page.addView(card);
    card.x = px(0);
    card.y = px(y);
    card.height = px(height);

    var name = new TextBox("frontCardTitle", -1);
    card.addView(name);
    name.x = px(cardPad);
    name.y = px(3);
    name.text = title;
    var kindBox = new TextBox("frontCardKind", -1);
    card.addView(kindBox);
    kindBox.x = px(748 - cardPad - 200 - (module ? 56 : 0));
    kindBox.y = px(3);
    kindBox.text = kind;
    if (module)
        addBypassSwitch(card, px(748 - cardPad - 48), px(5), module);

    for (var i = 0; i < values.length; i++) {
        var row = Math.floor(i / perRow), col = i % perRow;
        addCell(card, px(cardPad + col * cellWidth), px(cardHeader + row * cellHeight), values[i]);
    }
    if (displaySource)
        addDisplay(card, px(748 - cardPad - displayWidth), px(cardHeader), displaySource, module && contains(filterKinds, module.pluginKey));
    if (extra)
        extra(card, perRow);
    return height;
}

// All displays of the shown pages, redrawn as their modules change.
var frontDisplays = [];

function addDisplay(card, x, y, uid, response) {
    var display = new Waveform(response ? "frontResponse" : "frontDisplay");
    card.addView(display);
    display.x = x;
    display.y = y;
    display.sampleSource = uid;
    if (display.numWaveforms < 1) {
        display.visible = false;
        return null;
    }
    frontDisplays.push(display);
    return display;
}

// The value an engine parameter id of the project's definitions drives, when the definitions
// have it (the host parameters of the first layer and the macros).
var globalObject = (function() { return this; })();
function hostValue(id) {
    var index = typeof globalObject[id] === "number" ? globalObject[id] : -1;
    return index >= 0 ? new HostValue(index) : null;
}

// A module value, or the host parameter bound to it when the module is the one the project's
// definitions name (so the host sees the change and its automation moves the knob).
function moduleOrHost(module, index, hostId, name) {
    var host = hostId ? hostValue(hostId) : null;
    if (host) {
        host.name = name;
        return host;
    }
    return new ModuleValue(module, index, name);
}

// Layer page: the instrument's master controls, then each layer's level, pan, tuning,
// polyphony and voice mode.
function buildLayerPage(page, found) {
    var y = 0;
    var master = [];
    var ids = ["masterLevel", "masterPan", "transpose"];
    var names = ["Level", "Pan", "Transpose"];
    for (var i = 0; i < ids.length; i++) {
        var v = hostValue(ids[i]);
        if (v) {
            v.name = names[i];
            master.push(v);
        }
    }
    if (master.length)
        y += addCard(page, y, "Instrument", presetTitle(plugin.programName), null, master, null) + 8;
    for (var l = 0; l < found.layers.length; l++)
        y += addCard(page, y, found.layers[l].instanceName || found.layers[l].uid, "Layer", found.layers[l],
                     layerValues(found.layers[l]), null) + 8;
    return y;
}

function layerValues(layer) {
    var uid = layer.uid;
    var first = uid == "Layer1";
    var global = plugin.getModule(uid + ".oscGlobalParameters");
    var values = [moduleOrHost(layer, 3, first ? "layerLevel" : "", "Level"), moduleOrHost(layer, 4, first ? "layerPan" : "", "Pan")];
    if (global) {
        values.push(moduleOrHost(global, 5, first ? "layerTranspose" : "", "Transpose"));
        values.push(moduleOrHost(global, 6, first ? "layerTune" : "", "Fine Tune"));
        values.push(moduleOrHost(global, 8, first ? "layerGlide" : "", "Glide"));
    }
    var scripted = plugin.getLayer(uid);
    if (scripted) {
        values.push(polyphonyValue(scripted));
        values.push(voiceModeValue(scripted));
    }
    return values;
}

// The layer's voice count, 1 to maxVoices, as a stepped value.
var maxVoices = 64;
function polyphonyValue(layer) {
    var toValue = function(n) { return (n - 1) / (maxVoices - 1); };
    var toVoices = function(v) { return 1 + Math.round(Math.max(0, Math.min(1, v)) * (maxVoices - 1)); };
    var value = new ScriptValue("Polyphony", function() { return toValue(layer.polyphony); },
                                function(v) { layer.polyphony = toVoices(v); },
                                function(v) { var n = toVoices(v); return n + (n == 1 ? " voice" : " voices"); }, -1);
    value.defaultValue = value.get();
    var choices = [];
    for (var n = 1; n <= maxVoices; n++)
        choices.push({ text: n + " voices", value: toValue(n) });
    value.choices = choices;
    return value;
}

// Poly, mono or legato. Mono and legato are one voice (the layer's polyphony 1): mono plays the
// newest key again and returns to keys still held, legato glides one voice from key to key (the
// layer setting "trueLegato"). Back to poly restores the voice count the layer had.
var polyphonyBeforeMono = {};
function voiceModeValue(layer) {
    var modes = ["Poly", "Mono", "Legato"];
    var modeOf = function(v) { return Math.round(Math.max(0, Math.min(1, v)) * 2); };
    var read = function() {
        if (layer.polyphony > 1)
            return 0;
        return layer.settings.trueLegato ? 2 : 1;
    };
    var value = new ScriptValue("Voice Mode", function() { return read() / 2; },
                                function(v) {
                                    var mode = modeOf(v);
                                    if (mode == read())
                                        return;
                                    if (layer.polyphony > 1)
                                        polyphonyBeforeMono[layer.uid] = layer.polyphony;
                                    // The settings read and write as an object.
                                    var s = layer.settings;
                                    s.trueLegato = mode == 2;
                                    s.monoBehavior = true;
                                    layer.settings = s;
                                    layer.polyphony = mode == 0 ? (polyphonyBeforeMono[layer.uid] || 16) : 1;
                                    refreshCells();
                                },
                                function(v) { return modes[modeOf(v)]; }, -1);
    value.defaultValue = value.get();
    value.choices = [{ text: "Poly", value: 0 }, { text: "Mono", value: 0.5 }, { text: "Legato", value: 1 }];
    return value;
}

// A card title: the module's name, with its layer when the preset has several.
function titleOf(m, found) {
    var name = m.instanceName || m.uid;
    var layer = layerOf(m);
    return found.layers.length > 1 && layer ? name + "  (" + layer + ")" : name;
}

// Oscillator page: each oscillator with its main controls and waveform (a wavetable
// oscillator's first control chooses its table among the pack's).
function buildOscillatorPage(page, found) {
    var y = 0;
    for (var i = 0; i < found.oscs.length; i++) {
        var m = found.oscs[i];
        y += addCard(page, y, titleOf(m, found), m.pluginName, m, mainValues(m, 12), m.uid) + 8;
    }
    return y;
}

// Filter page: each filter with its main controls and response.
function buildFilterPage(page, found) {
    var y = 0;
    for (var i = 0; i < found.filters.length; i++) {
        var m = found.filters[i];
        y += addCard(page, y, titleOf(m, found), m.pluginName, m, mainValues(m, 6), m.uid) + 8;
    }
    return y;
}

// Modulation page: envelopes, LFOs and the other modulators with their shapes.
function buildModulationPage(page, found) {
    var y = 0;
    for (var i = 0; i < found.mods.length; i++) {
        var m = found.mods[i];
        y += addCard(page, y, titleOf(m, found), m.pluginName, m, mainValues(m, 12), m.uid) + 8;
    }
    return y;
}

// Effect page: the effect racks, each effect with its switch and main parameters (the
// instrument's rack first).
function buildEffectPage(page, found) {
    var y = 0;
    var ordered = [];
    for (var pass = 0; pass < 2; pass++)
        for (var i = 0; i < found.fx.length; i++)
            if ((layerOf(found.fx[i]) === "") == (pass == 0))
                ordered.push(found.fx[i]);
    for (var k = 0; k < ordered.length; k++) {
        var m = ordered[k];
        var where = layerOf(m) === "" ? "Instrument effects" : "Layer " + layerOf(m) + " effects";
        y += addCard(page, y, titleOf(m, found), m.pluginName + "  \u00b7  " + where, m, mainValues(m, 8), null) + 8;
    }
    return y;
}

// Macro page: each macro control module's controls; the first macros are host parameters.
function buildMacroPage(page, found) {
    var y = 0;
    for (var i = 0; i < found.macros.length; i++) {
        var m = found.macros[i];
        var values = [];
        for (var c = 0; c < 4; c++) {
            var name = m.getParameterName(7 + c);
            if (name === "")
                continue;
            values.push(m.uid == "Macro" ? moduleOrHost(m, 7 + c, "macro" + (c + 1), name) : new ModuleValue(m, 7 + c));
        }
        y += addCard(page, y, titleOf(m, found), m.pluginName, m, values, null) + 8;
    }
    return y;
}

// Redraws the module displays (after an edit that changes what they draw).
function redrawDisplays() {
    for (var i = 0; i < frontDisplays.length; i++)
        frontDisplays[i].refresh();
}

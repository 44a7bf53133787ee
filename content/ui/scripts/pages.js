// Pages of the default front end, built from what the loaded preset holds: its layers, their
// oscillators and filters, its modulators and effects, and its macro controls. Each module is a
// card with its name, kind, on/off switch, its controls (labels.js) and, where the module draws
// one, its display (an oscillator's waveform, a filter's response, a modulator's shape). A filter
// or an envelope built into a module of another kind (an oscillator's own filter) is a card of
// its own on the page of its kind.

// The module parameters that host parameters of the project's definitions drive (by module uid
// and parameter index): their knobs are those host parameters, so host automation moves them.
// "FilterOsc" is the Perihelon oscillator whose own filter is the preset's filter.
var hostBindings = {
    "Filter": { 5: "filterCutoff", 6: "filterResonance" },
    "FilterOsc": { 37: "filterCutoff", 38: "filterResonance" },
    "AmpEnv": { 8: "ampAttack", 13: "ampRelease" },
    "Effect": { 3: "effectMix" }
};
function boundHostId(module, index) {
    var bound = hostBindings[module.uid];
    return bound && bound[index] ? bound[index] : "";
}

// The host parameter that turns a module on and off ("Layer 1 On", of the first layer), or null.
function bypassHostValue(module) {
    return module.uid == "Layer1" ? hostValue("layerOn") : null;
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
// and an optional display (source uid, and whether it is a filter's response). Returns the
// card's height (unscaled).
function addCard(page, y, title, kind, module, values, displaySource, response) {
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
    name.text = fitText(name, title);
    // The kind (with what a modulator drives) takes the room the title leaves.
    var kindBox = new TextBox("frontCardKind", -1);
    card.addView(kindBox);
    var kindRight = px(748 - cardPad - (module ? 56 : 0));
    kindBox.width = Math.max(kindBox.width, kindRight - px(cardPad + 16) - name.getStringWidth(name.text));
    kindBox.x = kindRight - kindBox.width;
    kindBox.y = px(3);
    kindBox.text = fitText(kindBox, kind);
    frontCards.push({ title: name, kind: kindBox });
    if (module)
        addBypassSwitch(card, px(748 - cardPad - 48), px(5), module, bypassHostValue(module));

    for (var i = 0; i < values.length; i++) {
        var row = Math.floor(i / perRow), col = i % perRow;
        addCell(card, px(cardPad + col * cellWidth), px(cardHeader + row * cellHeight), values[i]);
    }
    if (displaySource)
        addDisplay(card, px(748 - cardPad - displayWidth), px(cardHeader), displaySource, response);
    return height;
}

// The cards of the pages (their title and kind boxes), all displays of the shown pages, redrawn
// as their modules change, and the labels of the response displays' frequency axes.
var frontCards = [];
var frontDisplays = [];
var frontAxisLabels = [];

// A filter's response is drawn over notes 0 to 128 (8.2 Hz to 13.3 kHz) of its width; the axis
// marks these frequencies.
var responseMarks = [{ hz: 100, text: "100" }, { hz: 1000, text: "1k" }, { hz: 10000, text: "10k" }];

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
    if (response)
        addFrequencyAxis(card, x, y, display);
    frontDisplays.push(display);
    return display;
}

// Lines and labels of the response display's frequency axis, under and over its curve.
function addFrequencyAxis(card, x, y, display) {
    var inset = 2, width = displayWidth - 2 * inset;
    for (var i = 0; i < responseMarks.length; i++) {
        var note = 69 + 12 * Math.log(responseMarks[i].hz / 440) / Math.LN2;
        var at = x + px(inset + note / 128 * (width - 1));
        var line = new Panel("frontAxisLine");
        card.addView(line);
        line.x = at;
        line.y = y + px(inset);
        var label = new TextBox("frontAxisLabel", -1);
        card.addView(label);
        label.text = responseMarks[i].text;
        label.x = at - Math.round(label.width / 2);
        label.y = y + display.height;
        frontAxisLabels.push(label);
    }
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
function moduleOrHost(module, index, hostId, name, unit) {
    var host = hostId ? hostValue(hostId) : null;
    if (host) {
        host.name = name;
        host.unit = unit;
        return host;
    }
    return new ModuleValue(module, index, name, unit);
}

// Names as a musician reads them: a module's or a kind's name in words ("LowSine" reads "Low
// Sine", "Layer1" "Layer 1", "ParametricEQ" "Parametric EQ"). The presets keep their module
// names, which the host parameters bind to.
function displayName(name) {
    return String(name).replace(/([a-z])([A-Z0-9])/g, "$1 $2").replace(/([A-Z]+)([A-Z][a-z])/g, "$1 $2");
}

// A module's name on its card.
function moduleName(m) {
    return displayName(m.instanceName || m.uid);
}

// The name of the layer a module plays in ("" for the instrument's own racks).
function layerName(m) {
    var layer = m.getLayer();
    return layer ? moduleName(layer) : "";
}

// Layer page: the instrument's master controls, then each layer's level, pan, tuning,
// polyphony and voice mode.
function buildLayerPage(page, found) {
    var y = 0;
    var master = [];
    var ids = ["masterLevel", "masterPan", "transpose"];
    var names = ["Level", "Pan", "Transpose"];
    var units = ["", "", "st"];
    for (var i = 0; i < ids.length; i++) {
        var v = hostValue(ids[i]);
        if (v) {
            v.name = names[i];
            v.unit = units[i];
            master.push(v);
        }
    }
    if (master.length)
        y += addCard(page, y, "Instrument", presetTitle(plugin.programName), null, master, null) + 8;
    for (var l = 0; l < found.layers.length; l++)
        y += addCard(page, y, moduleName(found.layers[l]), "Layer", found.layers[l], layerValues(found.layers[l]), null) + 8;
    return y;
}

function layerValues(layer) {
    var uid = layer.uid;
    var first = uid == "Layer1";
    var global = plugin.getModule(uid + ".oscGlobalParameters");
    var values = [moduleOrHost(layer, 3, first ? "layerLevel" : "", "Level"), moduleOrHost(layer, 4, first ? "layerPan" : "", "Pan")];
    if (global) {
        values.push(moduleOrHost(global, 5, first ? "layerTranspose" : "", "Transpose", "st"));
        values.push(moduleOrHost(global, 6, first ? "layerTune" : "", "Fine Tune", "ct"));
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
    var built = toValue(layer.polyphony);
    var value = new ScriptValue("Polyphony", function() { return toValue(layer.polyphony); },
                                function(v) { layer.polyphony = toVoices(v); },
                                function(v) { var n = toVoices(v); return n + (n == 1 ? " voice" : " voices"); },
                                function() {
                                    var kept = presetValues ? presetValues.layers[layer.uid] : undefined;
                                    return kept ? toValue(kept.polyphony) : built;
                                });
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
                                function(v) { return modes[modeOf(v)]; },
                                function() {
                                    var kept = presetValues ? presetValues.layers[layer.uid] : undefined;
                                    if (!kept)
                                        return built;
                                    return (kept.polyphony > 1 ? 0 : kept.legato ? 2 : 1) / 2;
                                });
    var built = value.get();
    value.choices = [{ text: "Poly", value: 0 }, { text: "Mono", value: 0.5 }, { text: "Legato", value: 1 }];
    return value;
}

// A card's kind: the module kind's name, with the layer it plays in when the preset has
// several.
function kindOf(m, found, kind) {
    var layer = layerName(m);
    return (kind || displayName(m.pluginName)) + (found.layers.length > 1 && layer ? "  \u00b7  " + layer : "");
}

// Oscillator page: each oscillator with its own controls and waveform (a wavetable
// oscillator's first control chooses its table among the pack's).
function buildOscillatorPage(page, found) {
    var y = 0;
    for (var i = 0; i < found.oscs.length; i++) {
        var m = found.oscs[i];
        y += addCard(page, y, moduleName(m), kindOf(m, found), m, moduleValues(m, "own", 24), m.uid) + 8;
    }
    return y;
}

// The display source of the filter built into an oscillator: "<uid>/filter", its response as
// a filter module draws its own (a module without one draws none).
function ownResponse(osc) {
    return osc.uid + "/filter";
}

// Filter page: each filter with its controls and response, then the filters built into the
// oscillators, with their responses.
function buildFilterPage(page, found) {
    var y = 0;
    for (var i = 0; i < found.filters.length; i++) {
        var m = found.filters[i];
        y += addCard(page, y, moduleName(m), kindOf(m, found), m, moduleValues(m, "own", 6), m.uid, true) + 8;
    }
    for (var o = 0; o < found.oscs.length; o++) {
        var osc = found.oscs[o];
        var own = moduleValues(osc, "filter", 16);
        if (own.length)
            y += addCard(page, y, moduleName(osc) + " Filter", kindOf(osc, found, "Built into " + displayName(osc.pluginName)), null,
                         own, ownResponse(osc), true) + 8;
    }
    return y;
}

// Modulation page: envelopes, LFOs and the other modulators with their shapes, then the
// envelopes built into the oscillators.
function buildModulationPage(page, found) {
    var y = 0;
    for (var i = 0; i < found.mods.length; i++) {
        var m = found.mods[i];
        y += addCard(page, y, moduleName(m), kindOf(m, found) + drivesText(m, found), m, moduleValues(m, "own", 12), m.uid) + 8;
    }
    for (var o = 0; o < found.oscs.length; o++) {
        var own = moduleValues(found.oscs[o], "envelope", 16);
        if (own.length)
            y += addCard(page, y, moduleName(found.oscs[o]) + " Envelope", kindOf(found.oscs[o], found, "Built into " + displayName(found.oscs[o].pluginName)),
                         null, own, null) + 8;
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
        var where = layerOf(m) === "" ? "Instrument effects" : layerName(m) + " effects";
        y += addCard(page, y, moduleName(m), displayName(m.pluginName) + "  \u00b7  " + where, m, moduleValues(m, "own", 16), null) + 8;
    }
    return y;
}

// Links ----

// What output of a modulator drives, read from its links now: ["Filter Cutoff", ...].
function linkTargets(m, output) {
    var targets = [];
    var count = typeof m.numLinks === "function" ? m.numLinks() : 0;
    for (var l = 0; l < count; l++) {
        if (output >= 0 && m.getLinkSource(l) != output)
            continue;
        var target = plugin.getModule(m.getLinkTarget(l));
        if (!target)
            continue;
        var where = moduleName(target);
        var label = parameterLabel(target, m.getLinkTargetParameter(l));
        targets.push(label ? where + " " + label : where);
    }
    return targets;
}

// What a modulator drives, after its kind: "  ·  drives Lanes Level 1" for its links; the
// envelope a layer takes as its own shapes the level of every note the layer plays.
function drivesText(m, found) {
    var parts = [];
    for (var l = 0; l < found.layers.length; l++) {
        var layer = plugin.getLayer(found.layers[l].uid);
        var envelope = layer ? layer.layerEnvelope : null;
        if (envelope && envelope.uid == m.uid)
            parts.push("shapes each note's level in " + moduleName(found.layers[l]));
    }
    var targets = linkTargets(m, -1);
    if (targets.length)
        parts.push("drives " + targets.join(", "));
    return parts.length ? "  \u00b7  " + parts.join("; ") : "";
}

// Macro page: each macro module's four controls, named by what they drive (a control the
// preset gave a name of its own keeps it, unless the name is only a slot's: "V2", "Voice 4");
// the controls of the module "Macro" are host parameters.
var placeholderName = /^(V|Voice )[0-9]+$/;
function buildMacroPage(page, found) {
    var y = 0;
    for (var i = 0; i < found.macros.length; i++) {
        var m = found.macros[i];
        var values = [];
        var assigned = 0;
        for (var c = 0; c < 4; c++) {
            var own = m.getParameterName(7 + c);
            if (own === "")
                continue;
            var targets = linkTargets(m, c);
            if (targets.length)
                ++assigned;
            var label = placeholderName.test(own) ? (targets.length ? targets[0] + (targets.length > 1 ? " +" + (targets.length - 1) : "")
                                                               : "Macro " + (c + 1))
                                            : own;
            values.push(m.uid == "Macro" ? moduleOrHost(m, 7 + c, "macro" + (c + 1), label) : new ModuleValue(m, 7 + c, label));
        }
        var kind = displayName(m.pluginName) + "  \u00b7  " + (assigned == 0 ? "no control drives anything" : assigned + " of " + values.length + " controls drive the sound");
        y += addCard(page, y, moduleName(m), kind, m, values, null) + 8;
    }
    return y;
}

// Redraws the module displays (after an edit that changes what they draw).
function redrawDisplays() {
    for (var i = 0; i < frontDisplays.length; i++)
        frontDisplays[i].refresh();
}

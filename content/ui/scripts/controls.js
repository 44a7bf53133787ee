// Controls of the default front end: a value (a host parameter or a parameter of a module),
// shown as a cell with its name, a knob and the engine's display text of the value; an on/off
// value as a switch, a choice among named settings as buttons or a menu. The knob drags, the
// wheel steps (one choice at a time for a value with few texts), a double click returns the
// control to the value the loaded preset gave it, and a click on the text lets the user type a
// value. Each edit is one gesture of a host parameter, and only an edit that changes the value
// is one.

// The UI scale: script positions are pixels, skin sizes follow the scale (frontRoot is 1000
// wide at scale 1).
var frontScale = 1;
function px(v) { return Math.round(v * frontScale); }

// The preset's values ----

// What the loaded preset (or the state the host restored) gave every control: the host
// parameters by index, every module's parameters by uid and index and whether it played, and
// each layer's voice count and legato switch. A double click returns a control to it. Taken at every preset change
// through plugin.whenPresetChanged, with an editor open or not; the engine's script heap keeps it
// across editor openings (a script file run again declares it without resetting it).
var presetValues;
function takePresetValues() {
    var taken = { host: {}, modules: {}, layers: {}, bypassed: {} };
    presetValues = taken;
    if (typeof plugin === "undefined" || !plugin || !plugin.instrument)
        return;
    for (var i = 0; i < 128; i++)
        if (plugin.getParameterName(i) !== "")
            taken.host[i] = plugin.getParameter(i);
    var uids = plugin.findModules("*");
    for (var u = 0; u < uids.length; u++) {
        var m = plugin.getModule(uids[u]);
        if (!m)
            continue;
        var values = {};
        for (var p = 0; p < 128; p++) {
            if (m.getParameterName(p) === "" && p > 16)
                break;
            values[p] = m.getParameter(p);
        }
        taken.modules[uids[u]] = values;
        taken.bypassed[uids[u]] = m.bypassed ? true : false;
        var layer = plugin.getLayer(uids[u]);
        if (layer)
            taken.layers[uids[u]] = { polyphony: layer.polyphony, legato: layer.settings.trueLegato ? true : false };
    }
}
if (typeof plugin !== "undefined" && plugin)
    plugin.whenPresetChanged = takePresetValues;

// The preset's value of a control, or fallback when the preset gave it none (a module made
// since).
function presetValue(found, fallback) {
    return typeof found === "number" ? found : fallback;
}

// Values ----

// A host parameter of the project's definitions, by index.
function HostValue(index) {
    this.index = index;
    this.tag = index;
    this.name = plugin.getParameterName(index);
    this.builtWith = this.get();
}
HostValue.prototype.get = function() { return plugin.getParameter(this.index); };
HostValue.prototype.set = function(v) { plugin.setParameterAutomated(this.index, v); };
HostValue.prototype.display = function(v) { return shownText(plugin.getParameterDisplay(this.index, v), this.unit); };
HostValue.prototype.presetValue = function() {
    return presetValue(presetValues ? presetValues.host[this.index] : undefined, this.builtWith);
};

// A module parameter, by index, with the label and unit the cards give it.
function ModuleValue(module, index, name, unit) {
    this.module = module;
    this.index = index;
    this.tag = -1;
    this.name = name || module.getParameterName(index);
    this.unit = unit;
    this.builtWith = this.get();
}
ModuleValue.prototype.get = function() { return this.module.getParameter(this.index); };
ModuleValue.prototype.set = function(v) { this.module.setParameter(this.index, v); };
ModuleValue.prototype.display = function(v) { return shownText(this.module.getParameterDisplay(this.index, v), this.unit); };
ModuleValue.prototype.presetValue = function() {
    var values = presetValues ? presetValues.modules[this.module.uid] : undefined;
    return presetValue(values ? values[this.index] : undefined, this.builtWith);
};

// A value the script computes (a layer's polyphony, its voice mode): get, set and display are
// given, and the preset's value (a function); choices (texts) make it stepped.
function ScriptValue(name, get, set, display, preset) {
    this.name = name;
    this.tag = -1;
    this.get = get;
    this.set = set;
    this.display = display;
    this.presetValue = preset;
}

// The texts a value shows across its range, as runs of equal text: [{text, from, to}].
var probePoints = 256;
function textRuns(value) {
    var runs = [];
    for (var k = 0; k <= probePoints; k++) {
        var v = k / probePoints;
        var t = value.display(v);
        var last = runs.length ? runs[runs.length - 1] : null;
        if (last && last.text == t)
            last.to = v;
        else
            runs.push({ text: t, from: v, to: v });
    }
    return runs;
}

// The choices of a stepped value (few distinct texts), or null for a continuous one. Each
// choice is the middle of its run, so the engine shows that text for it.
function choicesOf(value) {
    if (value.choices !== undefined)
        return value.choices;
    var runs = textRuns(value);
    if (runs.length > 48) {
        value.choices = null;
        return null;
    }
    var list = [];
    for (var i = 0; i < runs.length; i++) {
        var r = runs[i];
        list.push({ text: r.text, value: i == 0 ? r.from : (i == runs.length - 1 ? r.to : (r.from + r.to) / 2) });
    }
    value.choices = list;
    return list;
}

// The number a display text starts with, in the unit's base: a unit beginning with k reads x1000
// and milli- and microseconds read as seconds, so a value whose texts pass from "999 us" to
// "1.0 ms" or from "999 ms" to "1.00 s" reads in one rising scale: "1.20 kHz" reads 1200,
// "-6.0 dB" -6, "25 ms" 0.025, "2 s" 2. NaN when the text holds no number.
function numberOf(text) {
    var m = /(-?\d+(\.\d*)?|-?\.\d+)\s*([a-zA-Z\u00b5\u03bc]*)/.exec(String(text));
    if (!m)
        return /-\s*(oo|inf)/i.test(String(text)) ? -Infinity : NaN;
    var n = parseFloat(m[1]);
    var unit = m[3].toLowerCase();
    if (unit.charAt(0) == "k")
        n *= 1000;
    else if (unit == "ms" || unit == "msec")
        n *= 0.001;
    else if (unit == "us" || unit == "usec" || unit == "\u00b5s" || unit == "\u03bcs")
        n *= 0.000001;
    return n;
}

// Whether a typed text is a number alone, without a unit.
function isBareNumber(text) {
    return /^[-+]?(\d+(\.\d*)?|\.\d+)$/.test(text);
}

// Whether the value's texts are times that read in milliseconds at an end of its range: a number
// typed without a unit is milliseconds there, as the shorter times read.
function readsMilliseconds(value) {
    return /\d\s*ms$/.test(String(value.display(0))) || /\d\s*ms$/.test(String(value.display(1)));
}

// The point next to a named one (its text holds no number) where the texts begin to hold
// numbers, between named and numeric (normalised values whose texts are a name and a number).
function numericEdge(value, named, numeric) {
    for (var step = 0; step < 30; step++) {
        var mid = (named + numeric) / 2;
        if (isNaN(numberOf(value.display(mid))))
            named = mid;
        else
            numeric = mid;
    }
    return numeric;
}

// The normalised value for a typed text: an exact text of the value's choices first, then the
// number, found by bisection over the value's texts (which rise or fall with the value). null
// when the text says nothing the value can show.
function valueFromText(value, typed) {
    var t = String(typed).replace(/^\s+|\s+$/g, "").toLowerCase();
    if (t == "")
        return null;
    var runs = textRuns(value);
    for (var i = 0; i < runs.length; i++)
        if (String(runs[i].text).replace(/\s+$/, "").toLowerCase() == t)
            return (runs[i].from + runs[i].to) / 2;
    // A pan ("L", "C", "R" and left:right shares between): a number alone, or after a colon,
    // is the right share in percent, as the host's own text entry reads it ("75" is "25:75").
    if (String(value.display(0)) == "L" && String(value.display(1)) == "R") {
        var share = /^(?:\d+(?:\.\d*)?\s*:\s*)?(\d+(\.\d*)?|\.\d+)$/.exec(t);
        return share ? Math.max(0, Math.min(1, parseFloat(share[1]) / 100)) : null;
    }
    var target = numberOf(t);
    if (isNaN(target))
        return null;
    if (isBareNumber(t) && readsMilliseconds(value))
        target *= 0.001;
    // An end named in words ("Off" below a glide's shortest time) takes no part in the
    // bisection: the numbers run from where its text ends, and a number past them is that end.
    var namedLow = isNaN(numberOf(value.display(0))), namedHigh = isNaN(numberOf(value.display(1)));
    var first = 0, last = runs.length - 1;
    while (first <= last && isNaN(numberOf(runs[first].text)))
        first++;
    while (last >= first && isNaN(numberOf(runs[last].text)))
        last--;
    if (first > last)
        return null;
    var lo = namedLow ? numericEdge(value, runs[first - 1].to, runs[first].from) : 0;
    var hi = namedHigh ? numericEdge(value, runs[last + 1].from, runs[last].to) : 1;
    var a = numberOf(value.display(lo)), b = numberOf(value.display(hi));
    if (isNaN(a) || isNaN(b) || a == b)
        return null;
    var rising = b > a;
    if (rising ? target <= a : target >= a)
        return namedLow && target != a ? 0 : lo;
    if (rising ? target >= b : target <= b)
        return namedHigh && target != b ? 1 : hi;
    // Rising: the texts at lo read below the target, those at hi at or above it; falling: lo
    // at or above, hi below. The end on the target's side shows the typed number itself
    // whenever the value has a text for it ("-12" gives "-12.0 dB", not "-12.1 dB").
    for (var step = 0; step < 40; step++) {
        var mid = (lo + hi) / 2;
        var n = numberOf(value.display(mid));
        if (isNaN(n))
            return null;
        if ((n < target) == rising)
            lo = mid;
        else
            hi = mid;
    }
    return rising ? hi : lo;
}

// Cells ----

// All cells of the shown pages; refreshed when the host changes a value.
var frontCells = [];
// The pause that ends a run of wheel steps (one edit gesture), in ms.
var wheelRunMs = 400;

// Text cut to fit its box, with an ellipsis where it had to be cut. The room is the box's text
// rectangle (a preset row's text starts 10 pixels in), else the whole box.
function fitText(box, text) {
    var t = String(text);
    var room = (typeof box.textWidth === "number" ? box.textWidth : box.width) - px(6);
    if (box.getStringWidth(t) <= room)
        return t;
    while (t.length > 1 && box.getStringWidth(t + "\u2026") > room)
        t = t.substring(0, t.length - 1);
    return t.replace(/\s+$/, "") + "\u2026";
}

// A value whose texts are on and off (at its ends, and in between only those): drawn as a
// switch, its two choices the ends.
function isSwitch(value) {
    if (value.choices !== undefined)
        return value.choices !== null && value.choices.length == 2 && value.isSwitch === true;
    var a = String(value.display(0)).toLowerCase(), b = String(value.display(1)).toLowerCase();
    if (!((a == "off" && b == "on") || (a == "on" && b == "off")))
        return false;
    var between = [0.25, 0.49, 0.51, 0.75];
    for (var i = 0; i < between.length; i++) {
        var t = String(value.display(between[i])).toLowerCase();
        if (t != a && t != b)
            return false;
    }
    value.isSwitch = true;
    value.choices = [{ text: value.display(0), value: 0 }, { text: value.display(1), value: 1 }];
    return true;
}

// The text box of a cell's value: the smaller font when a text the value shows would not fit
// the normal one (a wavetable's name). A few texts across the range stand for all; a longer one
// met later is cut to fit.
function valueBox(parent, value) {
    var box = new TextBox("frontCellValue", -1);
    parent.addView(box);
    for (var k = 0; k <= 16; k++)
        if (box.getStringWidth(String(value.display(k / 16))) > box.width - px(6)) {
            box.destroy();
            box = new TextBox("frontCellValueSmall", -1);
            parent.addView(box);
            return box;
        }
    return box;
}

// Whether v is the value's own (a set to it would change nothing).
function sameValue(a, b) {
    return Math.abs(a - b) < 1e-7;
}

// A cell at (x, y) of parent: the value's name, a knob (a switch for an on/off value, buttons or
// a menu for a choice among named settings) and its text. Returns the cell.
function addCell(parent, x, y, value) {
    var cell = { value: value };
    var label = new TextBox("frontCellLabel", -1);
    parent.addView(label);
    label.x = x;
    label.y = y;
    label.text = fitText(label, value.name);

    // The knob carries the value's gestures (and a bound value's tag) also when a switch
    // stands in its place.
    var knob = new Knob("frontCellKnob", value.tag);
    parent.addView(knob);
    // The root binds the knobs main() made once it returns; a knob made later (the pages of
    // the next preset) is bound by writing its tag. Bound, it shows every change of its
    // parameter, whatever made it (the host's automation included).
    if (value.tag >= 0 && typeof front === "object" && front && !front.building)
        knob.vstParameterOffset = 0;
    knob.x = x + px(22);
    knob.y = y + px(16);
    if (isSwitch(value))
        return addSwitch(parent, x, y, value, cell, knob, label);
    if (isChoice(value))
        return addChoice(parent, x, y, value, cell, knob, label);

    var text = valueBox(parent, value);
    text.x = x;
    text.y = y + px(64);

    cell.label = label;
    cell.knob = knob;
    cell.text = text;
    cell.show = function(v) { text.text = fitText(text, value.display(v)); };
    // Sets the value from the front end: the engine, the knob and the text.
    cell.apply = function(v) {
        v = Math.max(0, Math.min(1, v));
        value.set(v);
        knob.setValue(v);
        cell.show(v);
        redrawDisplays();
    };
    cell.refresh = function() {
        var v = value.get();
        knob.setValue(v);
        cell.show(v);
    };

    addGestures(cell, knob, value);
    cell.wheeling = false;
    cell.endWheelRun = function() {
        if (!cell.wheeling)
            return;
        cell.wheeling = false;
        knob.removeTimer();
        knob.endEdit();
    };

    knob.whenChanged = function(v) {
        if (value.tag < 0)
            value.set(v);
        cell.show(v);
        redrawDisplays();
    };
    // The root pushes host automation into a bound knob.
    knob.wantAutomationNotifications = value.tag >= 0;
    knob.whenAutomated = function(v) { cell.show(v); };
    knob.whenDoubleClick = function() { cell.applyAsGesture(value.presetValue()); };
    // A run of wheel steps ends once the wheel has rested for wheelRunMs; it begins with the
    // first step that changes the value (a step past the end of the range edits nothing).
    knob.whenWheel = function(distance) {
        var next = stepFrom(cell.value, distance > 0 ? 1 : -1, knob.isShiftDown);
        if (sameValue(next, value.get()))
            return;
        if (!cell.wheeling) {
            cell.wheeling = true;
            knob.beginEdit();
        }
        cell.apply(next);
        knob.addTimer(wheelRunMs);
    };
    knob.onTimer = function() {
        cell.endWheelRun();
        return false;
    };

    text.whenClick = function() { text.editText(); };
    text.whenTextEntered = function() {
        var v = valueFromText(value, text.text);
        if (v === null)
            cell.refresh();
        else
            cell.applyAsGesture(v);
    };
    text.whenWheel = knob.whenWheel;

    cell.refresh();
    frontCells.push(cell);
    return cell;
}

// A switch cell: the knob hidden under a switch that shows the value's text ("On", "Off") and
// turns it over on a click, as one gesture.
function addSwitch(parent, x, y, value, cell, knob, label) {
    knob.visible = false;
    knob.mouseEnabled = false;
    var box = new TextBox("frontCellSwitch", -1);
    parent.addView(box);
    box.x = x + px(20);
    box.y = y + px(28);
    var choices = choicesOf(value);
    var onIndex = String(choices[0].text).toLowerCase() == "on" ? 0 : 1;
    var isOn = function(v) { return Math.abs(v - choices[onIndex].value) < Math.abs(v - choices[1 - onIndex].value); };
    cell.label = label;
    cell.knob = knob;
    cell.text = box;
    cell.show = function(v) {
        box.text = isOn(v) ? "ON" : "OFF";
        box.setValue(isOn(v) ? 1 : 0);
    };
    cell.apply = function(v) {
        value.set(v);
        knob.setValue(v);
        cell.show(v);
        redrawDisplays();
    };
    addGestures(cell, knob, value);
    cell.refresh = function() {
        var v = value.get();
        knob.setValue(v);
        cell.show(v);
    };
    box.whenClick = function() { cell.applyAsGesture(choices[isOn(value.get()) ? 1 - onIndex : onIndex].value); };
    box.whenDoubleClick = function() { cell.applyAsGesture(value.presetValue()); };
    knob.wantAutomationNotifications = value.tag >= 0;
    knob.whenAutomated = function(v) { cell.show(v); };
    cell.refresh();
    frontCells.push(cell);
    return cell;
}

// Every change the user makes is one edit gesture of the cell's knob (a drag brackets its own):
// a host records a bound value's reset, typed value, click or run of wheel steps as one touch.
// A change to the value the control has already is no edit and no gesture.
function addGestures(cell, knob, value) {
    cell.applyAsGesture = function(v) {
        v = Math.max(0, Math.min(1, v));
        if (sameValue(v, value.get())) {
            cell.refresh();
            return;
        }
        knob.beginEdit();
        cell.apply(v);
        knob.endEdit();
    };
}

// A choice among named settings (a voice mode, a filter mode, an envelope's mode, a wave shape):
// a stepped value whose texts are names, not numbers. Each choice is a setting of its own, so a
// knob, which suggests a quantity, does not fit it.
var maxChoiceButtons = 3;
function isChoice(value) {
    var choices = choicesOf(value);
    if (!choices || choices.length < 2)
        return false;
    for (var i = 0; i < choices.length; i++)
        if (!/^[-+]?\d/.test(String(choices[i].text)))
            return true;
    return false;
}

// The index of the choice nearest v.
function nearestChoice(choices, v) {
    var at = 0;
    for (var i = 0; i < choices.length; i++)
        if (Math.abs(choices[i].value - v) < Math.abs(choices[at].value - v))
            at = i;
    return at;
}

// A choice cell: the knob (which carries the gestures and a bound value's tag) hidden; up to
// maxChoiceButtons choices whose texts fit as a column of buttons, the chosen one lit (a double
// click on one returns to the preset's choice), others as a menu that shows the chosen one and
// opens the list on a click. The wheel steps through them.
function addChoice(parent, x, y, value, cell, knob, label) {
    knob.visible = false;
    knob.mouseEnabled = false;
    var choices = choicesOf(value);
    cell.label = label;
    cell.knob = knob;
    addGestures(cell, knob, value);
    cell.apply = function(v) {
        value.set(v);
        knob.setValue(v);
        cell.show(v);
        redrawDisplays();
    };
    cell.refresh = function() {
        var v = value.get();
        knob.setValue(v);
        cell.show(v);
    };
    var step = function(distance) {
        var at = nearestChoice(choices, value.get());
        var next = Math.max(0, Math.min(choices.length - 1, at + (distance > 0 ? 1 : -1)));
        cell.applyAsGesture(choices[next].value);
    };
    var reset = function() { cell.applyAsGesture(value.presetValue()); };
    if (choices.length <= maxChoiceButtons && buttonsFit(parent, choices)) {
        var buttons = [];
        for (var i = 0; i < choices.length; i++) {
            var button = new TextBox("frontCellOption", -1);
            parent.addView(button);
            button.x = x + px(8);
            button.y = y + px(18 + 20 * i);
            button.text = fitText(button, choices[i].text);
            button.whenClick = chooseButton(cell, choices[i].value);
            button.whenDoubleClick = reset;
            button.whenWheel = step;
            buttons.push(button);
        }
        cell.options = buttons;
        cell.show = function(v) {
            var at = nearestChoice(choices, v);
            for (var b = 0; b < buttons.length; b++)
                buttons[b].setValue(b == at ? 1 : 0);
            cell.text = buttons[at];
        };
    } else {
        var menu = new DropDown(menuClass(parent, choices), -1);
        parent.addView(menu);
        menu.x = x + px(2);
        menu.y = y + px(28);
        for (var c = 0; c < choices.length; c++)
            menu.addEntry(String(choices[c].text), choices[c].value);
        menu.menuButton = 2;
        menu.editButton = 0;
        menu.wantChangesNotifications = true;
        menu.whenChanged = function(v) { cell.applyAsGesture(v); };
        menu.whenWheel = step;
        var arrow = new TextBox("frontCellMenuArrow", -1);
        parent.addView(arrow);
        arrow.x = menu.x + menu.width - arrow.width - px(1);
        arrow.y = menu.y + Math.round((menu.height - arrow.height) / 2);
        arrow.text = "\u25be";
        arrow.mouseEnabled = false;
        cell.menu = menu;
        cell.text = menu;
        cell.show = function(v) { menu.current = nearestChoice(choices, v); };
    }
    knob.wantAutomationNotifications = value.tag >= 0;
    knob.whenAutomated = function(v) { cell.show(v); };
    cell.refresh();
    frontCells.push(cell);
    return cell;
}

function chooseButton(cell, v) {
    return function() { cell.applyAsGesture(v); };
}

// Whether every choice's text fits a button (else the choices go in a menu).
function buttonsFit(parent, choices) {
    var probe = new TextBox("frontCellOption", -1);
    parent.addView(probe);
    var fits = true;
    for (var i = 0; i < choices.length && fits; i++)
        fits = probe.getStringWidth(String(choices[i].text)) <= probe.width - px(6);
    probe.destroy();
    return fits;
}

// The menu's class: the smaller font when a choice's text would not fit the normal one.
function menuClass(parent, choices) {
    var probe = new TextBox("frontCellMenu", -1);
    parent.addView(probe);
    var room = probe.width - px(16);
    var small = false;
    for (var i = 0; i < choices.length && !small; i++)
        small = probe.getStringWidth(String(choices[i].text)) > room;
    probe.destroy();
    return small ? "frontCellMenuSmall" : "frontCellMenu";
}

// Shows every cell's value again (after an edit that changes others).
function refreshCells() {
    for (var i = 0; i < frontCells.length; i++)
        frontCells[i].refresh();
}

// The value one wheel step from the current: the next or previous choice of a stepped value,
// else 1 % of the range (0.1 % with Shift), within the range.
function stepFrom(value, direction, fine) {
    var current = value.get();
    var choices = choicesOf(value);
    if (choices && choices.length > 1) {
        var next = Math.max(0, Math.min(choices.length - 1, nearestChoice(choices, current) + direction));
        return choices[next].value;
    }
    return Math.max(0, Math.min(1, current + direction * (fine ? 0.001 : 0.01)));
}

// A module's on/off switch at (x, y) of parent (selected while the module plays). Where a host
// parameter turns the module on and off (host, a HostValue: on at 1), the switch is that
// parameter: a click is one edit gesture the host records, and the host's automation moves it.
function addBypassSwitch(parent, x, y, module, host) {
    var box = new TextBox("frontBypass", -1);
    parent.addView(box);
    box.x = x;
    box.y = y;
    var show = function(v) {
        var on = host ? v >= 0.5 : !module.bypassed;
        box.text = on ? "ON" : "OFF";
        box.setValue(on ? 1 : 0);
    };
    if (host) {
        // A hidden knob of the parameter's tag carries the gestures and hears the automation.
        var knob = new Knob("frontCellKnob", host.tag);
        parent.addView(knob);
        if (typeof front === "object" && front && !front.building)
            knob.vstParameterOffset = 0;
        knob.visible = false;
        knob.mouseEnabled = false;
        knob.x = x;
        knob.y = y;
        knob.wantAutomationNotifications = true;
        knob.whenAutomated = function(v) { show(v); };
        var setOn = function(on) {
            var v = on ? 1 : 0;
            if ((host.get() >= 0.5) == on)
                return;
            knob.beginEdit();
            host.set(v);
            knob.setValue(v);
            knob.endEdit();
            show(v);
        };
        box.whenClick = function() { setOn(host.get() < 0.5); };
        // The second press of a double click returns the switch to the preset's setting (the
        // first turned it over), as a cell's switch does.
        box.whenDoubleClick = function() { setOn(host.presetValue() >= 0.5); };
        show(host.get());
        return box;
    }
    box.whenClick = function() {
        module.bypassed = !module.bypassed;
        show();
    };
    box.whenDoubleClick = function() {
        var kept = presetValues && presetValues.bypassed ? presetValues.bypassed[module.uid] : undefined;
        if (typeof kept === "boolean" && kept != module.bypassed)
            module.bypassed = kept;
        show();
    };
    show();
    return box;
}

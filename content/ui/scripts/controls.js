// Controls of the default front end: a value (a host parameter or a parameter of a module),
// shown as a cell with its name, a knob and the engine's display text of the value. The knob
// drags, the wheel steps (one choice at a time for a value with few texts), a double click
// returns to the default, and a click on the text lets the user type a value.

// The UI scale: script positions are pixels, skin sizes follow the scale (frontRoot is 1000
// wide at scale 1).
var frontScale = 1;
function px(v) { return Math.round(v * frontScale); }

// Values ----

// A host parameter of the project's definitions, by index.
function HostValue(index) {
    this.index = index;
    this.tag = index;
    this.name = plugin.getParameterName(index);
    this.defaultValue = -1;
}
HostValue.prototype.get = function() { return plugin.getParameter(this.index); };
HostValue.prototype.set = function(v) { plugin.setParameterAutomated(this.index, v); };
HostValue.prototype.display = function(v) { return shownText(plugin.getParameterDisplay(this.index, v), this.unit); };

// A module parameter, by index, with the label and unit the cards give it; its default is the
// value the preset gave it.
function ModuleValue(module, index, name, unit) {
    this.module = module;
    this.index = index;
    this.tag = -1;
    this.name = name || module.getParameterName(index);
    this.unit = unit;
    this.defaultValue = module.getParameter(index);
}
ModuleValue.prototype.get = function() { return this.module.getParameter(this.index); };
ModuleValue.prototype.set = function(v) { this.module.setParameter(this.index, v); };
ModuleValue.prototype.display = function(v) { return shownText(this.module.getParameterDisplay(this.index, v), this.unit); };

// A value the script computes (a layer's polyphony, its voice mode): get, set and display are
// given; choices (texts) make it stepped.
function ScriptValue(name, get, set, display, defaultValue) {
    this.name = name;
    this.tag = -1;
    this.get = get;
    this.set = set;
    this.display = display;
    this.defaultValue = defaultValue;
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

// The number a display text starts with, with its k (x1000) or m (x0.001) prefix unit applied:
// "1.20 kHz" reads 1200, "-6.0 dB" -6, "25 ms" 25. NaN when the text holds no number.
function numberOf(text) {
    var m = /(-?\d+(\.\d*)?|-?\.\d+)\s*([kKmM]?)/.exec(String(text));
    if (!m)
        return /-\s*(oo|inf)/i.test(String(text)) ? -Infinity : NaN;
    var n = parseFloat(m[1]);
    if (m[3] == "k" || m[3] == "K")
        n *= 1000;
    return n;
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
    var target = numberOf(t);
    if (isNaN(target))
        return null;
    var lo = 0, hi = 1;
    var a = numberOf(value.display(0)), b = numberOf(value.display(1));
    if (isNaN(a) || isNaN(b) || a == b)
        return null;
    var rising = b > a;
    if (rising ? target <= a : target >= a)
        return 0;
    if (rising ? target >= b : target <= b)
        return 1;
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

// Text cut to fit its box, with an ellipsis where it had to be cut.
function fitText(box, text) {
    var t = String(text);
    var room = box.width - px(6);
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

// A cell at (x, y) of parent: the value's name, a knob (or a switch for an on/off value) and
// its text. Returns the cell.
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

    // Every change the user makes is one edit gesture of the knob (a drag brackets its own): a
    // host records a bound value's reset, typed value or run of wheel steps as one touch.
    cell.applyAsGesture = function(v) {
        knob.beginEdit();
        cell.apply(v);
        knob.endEdit();
    };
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
    knob.whenDoubleClick = function() {
        cell.applyAsGesture(value.defaultValue >= 0 ? value.defaultValue : knob.defaultValue);
    };
    // A run of wheel steps ends once the wheel has rested for wheelRunMs.
    knob.whenWheel = function(distance) {
        if (!cell.wheeling) {
            cell.wheeling = true;
            knob.beginEdit();
        }
        stepCell(cell, distance > 0 ? 1 : -1, knob.isShiftDown);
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
    cell.applyAsGesture = function(v) {
        knob.beginEdit();
        cell.apply(v);
        knob.endEdit();
    };
    cell.refresh = function() {
        var v = value.get();
        knob.setValue(v);
        cell.show(v);
    };
    box.whenClick = function() { cell.applyAsGesture(choices[isOn(value.get()) ? 1 - onIndex : onIndex].value); };
    knob.wantAutomationNotifications = value.tag >= 0;
    knob.whenAutomated = function(v) { cell.show(v); };
    cell.refresh();
    frontCells.push(cell);
    return cell;
}

// Shows every cell's value again (after an edit that changes others).
function refreshCells() {
    for (var i = 0; i < frontCells.length; i++)
        frontCells[i].refresh();
}

// One wheel step: the next or previous choice of a stepped value, else 1 % of the range
// (0.1 % with Shift).
function stepCell(cell, direction, fine) {
    var current = cell.value.get();
    var choices = choicesOf(cell.value);
    if (choices && choices.length > 1) {
        var at = 0;
        for (var i = 0; i < choices.length; i++)
            if (Math.abs(choices[i].value - current) < Math.abs(choices[at].value - current))
                at = i;
        var next = Math.max(0, Math.min(choices.length - 1, at + direction));
        cell.apply(choices[next].value);
        return;
    }
    cell.apply(current + direction * (fine ? 0.001 : 0.01));
}

// A module's on/off switch at (x, y) of parent (selected while the module plays).
function addBypassSwitch(parent, x, y, module) {
    var box = new TextBox("frontBypass", -1);
    parent.addView(box);
    box.x = x;
    box.y = y;
    var show = function() {
        var on = !module.bypassed;
        box.text = on ? "ON" : "OFF";
        box.setValue(on ? 1 : 0);
    };
    box.whenClick = function() {
        module.bypassed = !module.bypassed;
        show();
    };
    show();
    return box;
}

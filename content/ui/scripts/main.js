// The default front panel: a title over four knobs bound to the first four parameters, the
// first oscillator's waveform, the output meters and a playable keyboard.
var frontWave = null;

function main() {
    var panel = new Panel("frontPanel");
    window.addView(panel);
    panel.addView(new TextBox("frontTitle", -1));
    for (var i = 0; i < 4; i++)
        panel.addView(new Knob("frontKnob" + (i + 1), i));
    frontWave = new Waveform("frontWave");
    panel.addView(frontWave);
    var sides = ["frontMeterL", "frontMeterR"];
    for (var m = 0; m < sides.length; m++) {
        var meter = new VuMeter(sides[m]);
        panel.addView(meter);
        meter.provider = "plugin.output";
    }
    panel.addView(new Keyboard("frontKeys"));
    window.notifyEvent = function(name) {
        if (name == "whenPresetChanged")
            showFirstOscillator();
    };
    showFirstOscillator();
}

// Shows the first oscillator of the loaded preset that has a waveform to show; without an
// engine (or such an oscillator) the display stays as it is.
function showFirstOscillator() {
    if (!frontWave || typeof plugin === "undefined" || !plugin || !plugin.findModules || !plugin.getOscillator)
        return;
    var uids = plugin.findModules("*");
    for (var i = 0; i < uids.length; i++) {
        if (!plugin.getOscillator(uids[i]))
            continue;
        if (frontWave.sampleSource != uids[i])
            frontWave.sampleSource = uids[i];
        if (frontWave.numWaveforms > 0)
            return;
    }
}

// Called as the editor closes.
function whenClosed() {
    frontWave = null;
}

// Edit gestures on a bound control ("beginEdit(tag)", "endEdit(tag)"); nothing to do here.
function beginEdit(tag) {}
function endEdit(tag) {}

// The default front panel: a title over four knobs bound to the first four parameters.
function main() {
    var panel = new Panel("frontPanel");
    window.addView(panel);
    panel.addView(new TextBox("frontTitle", -1));
    for (var i = 0; i < 4; i++)
        panel.addView(new Knob("frontKnob" + (i + 1), i));
}

// Called as the editor closes.
function whenClosed() {}

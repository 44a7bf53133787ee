// The default front end: a header with the current preset's name, previous and next, and saving
// a user preset; a browser of the main pack's and the user's presets; tabbed pages of the loaded
// preset's controls (controls.js, pages.js); the output meters, the output level history and a
// playable keyboard. Built by main() through "window"; pages are rebuilt after every preset load.

var front = null;

// The pages, in tab order (made by main(): the builders live in pages.js, which may run later).
var pageBuilders = [];
function listPages() {
    return [
    { title: "Layer", build: buildLayerPage, empty: "No instrument is loaded." },
    { title: "Oscillators", build: buildOscillatorPage, empty: "This preset has no oscillator." },
    { title: "Filters", build: buildFilterPage, empty: "This preset has no filter module." },
    { title: "Modulation", build: buildModulationPage, empty: "This preset has no envelope, LFO or other modulator." },
    { title: "Effects", build: buildEffectPage, empty: "This preset has no effect." },
    { title: "Macros", build: buildMacroPage, empty: "This preset has no macro controls." }
    ];
}

function hasEngine() {
    return typeof plugin !== "undefined" && plugin && plugin.instrument;
}

function main() {
    // building: main() is still running; the root binds the knobs it makes once it returns.
    front = { rows: [], tabs: [], pages: [], current: -1, pendingRow: -1, failedRow: -1, saving: false, ticks: 0, shownPage: 0, filled: [], building: true };
    pageBuilders = listPages();
    var root = new Panel("frontRoot");
    window.addView(root);
    frontScale = root.width / 1000;
    front.root = root;

    buildHeader(root);
    front.browser = new ScrollingPanel("frontBrowser");
    root.addView(front.browser);
    front.browser.hasHorizontalScrollbar = false;
    buildTabs(root);
    root.addView(new Panel("frontBottom"));
    buildBottom(root);

    window.notifyEvent = function(name) {
        if (name == "whenPresetChanged")
            presetChanged();
    };
    // Another instance may have saved user presets since this one last looked.
    if (hasEngine())
        plugin.reloadUserInstruments();
    // The first editor of an instance takes the preset's values now; later preset changes
    // take them as they happen (controls.js).
    if (!presetValues)
        takePresetValues();
    buildBrowser();
    presetChanged();
    front.building = false;
}

// Header ----

function addTextButton(parent, cls, text, onClick) {
    var box = new TextBox(cls, -1);
    parent.addView(box);
    box.text = text;
    box.whenClick = onClick;
    return box;
}

function buildHeader(root) {
    var header = new Panel("frontHeader");
    root.addView(header);
    header.addView(new TextBox("frontTitle", -1));
    var name = new TextBox("frontPresetName", -1);
    header.addView(name);
    front.presetName = name;
    name.whenTextEntered = function() {
        if (!front.saving)
            return;
        front.saving = false;
        saveUserPreset(String(name.text).replace(/^\s+|\s+$/g, ""));
    };
    // Escape, or a click elsewhere, ends the save: its prompt goes with the field.
    name.whenTextCancelled = function() {
        if (!front || !front.saving)
            return;
        front.saving = false;
        front.hint.text = "";
    };
    addTextButton(header, "frontPrev", "\u25c0", function() { stepPreset(-1); });
    addTextButton(header, "frontNext", "\u25b6", function() { stepPreset(1); });
    addTextButton(header, "frontSave", "Save\u2026", function() {
        if (!hasEngine())
            return;
        front.saving = true;
        front.hint.text = "Type a name, then Return";
        // The field opens on the whole name, not the cut one the box shows.
        name.text = presetTitle(plugin.programName);
        name.editText();
    });
    front.hint = new TextBox("frontSaveHint", -1);
    header.addView(front.hint);
}

// The user pack's file a name saves to: the engine drops the characters a file name may not
// hold.
function userPresetFile(name) {
    return "presets/" + String(name).replace(/[\/\\:*?"<>]/g, "").replace(/[\x00-\x1f]/g, "") + ".zntp";
}

// Saves the sound as a user preset and shows it selected in the browser. A name that is taken
// asks first (the engine's question); kept, the old file stays and so does the sound's name. A
// file the engine could not write (a name too long for a file, a folder that refuses it; the
// engine says why) leaves the sound's name and the browser as they were.
function saveUserPreset(text) {
    if (text === "" || !hasEngine()) {
        showPresetName();
        front.hint.text = "";
        return;
    }
    var files = plugin.project.userFilesystem;
    var file = userPresetFile(text);
    // A name of only such characters names no file: the engine would take it as the sound's
    // name and save nothing.
    var stem = presetStem(file);
    if (stem === "" || stem == "." || stem == "..") {
        showPresetName();
        front.hint.text = "Needs a letter or digit";
        return;
    }
    var before = files ? String(files.load(file)) : "";
    var oldName = plugin.programName;
    plugin.saveUserPreset(text);
    var after = files ? String(files.load(file)) : "";
    if (after === "") {
        plugin.programName = oldName;
        showPresetName();
        front.hint.text = "Could not save that preset";
        return;
    }
    var kept = before !== "" && after === before;
    if (kept)
        plugin.programName = oldName;
    plugin.reloadUserInstruments();
    // The other instances' open browsers list it too.
    plugin.runOnAllInstances("if (typeof userPresetsChanged == 'function') userPresetsChanged();", 0);
    buildBrowser();
    front.pendingRow = -1;
    // The row of the file saved: its title is the file's ("warm-pad" reads "Warm Pad"), not
    // always the typed text.
    if (!kept)
        for (var i = 0; i < front.rows.length; i++)
            if (front.rows[i].user && presetStem(front.rows[i].path) == stem)
                front.current = i;
    showCurrentRow();
    showPresetName();
    front.hint.text = kept ? "The saved preset was kept" : "Saved as a user preset";
}

// Browser ----

// Another instance saved a user preset: an open browser lists the user pack again and keeps
// the row of the loaded preset marked.
function userPresetsChanged() {
    if (!front || !hasEngine())
        return;
    var shown = front.current >= 0 && front.current < front.rows.length ? front.rows[front.current] : null;
    plugin.reloadUserInstruments();
    buildBrowser();
    front.current = -1;
    if (shown)
        for (var i = 0; i < front.rows.length && front.current < 0; i++)
            if (front.rows[i].user == shown.user && front.rows[i].path == shown.path)
                front.current = i;
    showCurrentRow();
}

// A preset file's name without folder and extension.
function presetStem(path) {
    return String(path).replace(/^.*\//, "").replace(/\.zntp$/, "");
}

// The title a preset file shows: its file name without folder and extension, words separated
// by blanks and capitalised ("saw-lead.zntp" reads "Saw Lead").
function presetTitle(path) {
    var stem = String(path).replace(/^.*\//, "").replace(/\.[^.]*$/, "");
    if (stem.indexOf(" ") >= 0 || stem.toLowerCase() != stem)
        return stem;
    return stem.replace(/[-_]+/g, " ").replace(/(^| )([a-z])/g, function(all, gap, c) { return gap + c.toUpperCase(); });
}

function addListHeader(text, y) {
    var header = new TextBox("frontListHeader", -1);
    front.browser.addView(header);
    header.x = px(8);
    header.y = px(y);
    header.text = text;
}

// Lists the packs' presets and the user's; a click loads one.
function buildBrowser() {
    var list = front.browser;
    list.removeAll();
    front.rows = [];
    front.failedRow = -1;
    var y = 6;
    var row = 22;
    if (hasEngine()) {
        for (var e = 0; e < plugin.numExpansions; e++) {
            var pack = plugin.getExpansion(e);
            if (!pack || pack.isHidden || pack.numPresets == 0)
                continue;
            addListHeader(e == 0 ? "PRESETS" : String(pack.name).toUpperCase(), y);
            y += row;
            for (var i = 0; i < pack.numPresets; i++) {
                addPresetRow({ pack: e, index: i, path: pack.getPreset(i), user: false }, y);
                y += row;
            }
            y += 8;
        }
        addListHeader("USER PRESETS", y);
        y += row;
        var project = plugin.project;
        for (var u = 0; u < project.numUserInstruments; u++) {
            addPresetRow({ path: project.getUserInstrument(u), user: true }, y);
            y += row;
        }
    } else
        addListHeader("NO ENGINE", y);
    list.setContainerSize(px(212), px(Math.max(y + 6, 484)));
}

function addPresetRow(entry, y) {
    var box = new TextBox("frontPresetRow", -1);
    front.browser.addView(box);
    box.x = px(8);
    box.y = px(y);
    // A name longer than the row is cut with an ellipsis; the row keeps its whole title.
    entry.title = presetTitle(entry.path);
    box.text = fitText(box, entry.title);
    var index = front.rows.length;
    entry.box = box;
    front.rows.push(entry);
    box.whenClick = function() { loadRow(index); };
}

// Loads the preset of browser row index.
function loadRow(index) {
    if (index < 0 || index >= front.rows.length || !hasEngine())
        return;
    var entry = front.rows[index];
    front.pendingRow = index;
    if (entry.user)
        plugin.loadUserPreset(entry.path);
    else
        plugin.getExpansion(entry.pack).loadPreset(entry.index);
}

// Steps from the row last tried: a preset that could not be read leaves the sound and its
// marked row, and the next step goes past it rather than trying it again.
function stepPreset(direction) {
    if (front.rows.length == 0)
        return;
    var from = front.failedRow >= 0 && front.failedRow < front.rows.length ? front.failedRow : front.current;
    var next = from < 0 ? 0 : (from + direction + front.rows.length) % front.rows.length;
    loadRow(next);
}

// The content path a row loads from, as the engine names the sound's origin: the user's
// presets and those of a pack after the first lead with their pack's id.
function rowOrigin(entry) {
    if (entry.user) {
        var user = plugin.project.userExpansion;
        return user ? "<" + user.id + ">:" + entry.path : "";
    }
    return entry.pack == 0 ? String(entry.path) : "<" + plugin.getExpansion(entry.pack).id + ">:" + entry.path;
}

// The row of the sound's name that it came from (the engine keeps its origin in the state, so
// a user "saw-lead" restored by the host is not the shipped Saw Lead); else the first row of
// that name, as for a state that names no origin.
function rowOfSound(name) {
    var origin = hasEngine() && plugin.presetOrigin ? String(plugin.presetOrigin) : "";
    var first = -1;
    for (var i = 0; i < front.rows.length; i++) {
        if (front.rows[i].title != name)
            continue;
        if (origin !== "" && rowOrigin(front.rows[i]) == origin)
            return i;
        if (first < 0)
            first = i;
    }
    return first;
}

// Marks the row of the loaded preset: the one clicked, else the one the sound came from.
function showCurrentRow() {
    for (var i = 0; i < front.rows.length; i++)
        front.rows[i].box.setValue(i == front.current ? 1 : 0);
}

function showPresetName() {
    front.presetName.text = hasEngine() ? fitText(front.presetName, presetTitle(plugin.programName)) : "";
}

// Tabs and pages ----

function buildTabs(root) {
    front.pagesPanel = new TabbedPanel("frontPages");
    root.addView(front.pagesPanel);
    for (var i = 0; i < pageBuilders.length; i++) {
        var tab = addTextButton(root, "frontTab", pageBuilders[i].title, null);
        tab.x = px(228 + i * 124);
        tab.y = px(60);
        tab.whenClick = selectPage(i);
        front.tabs.push(tab);
        var page = new ScrollingPanel("frontPage");
        front.pagesPanel.addTab(page);
        page.hasHorizontalScrollbar = false;
        front.pages.push(page);
    }
    front.filled = [];
    showPage(0);
}

function selectPage(i) {
    return function() { showPage(i); };
}

function showPage(i) {
    front.shownPage = i;
    front.pagesPanel.activeTab = i;
    for (var t = 0; t < front.tabs.length; t++)
        front.tabs[t].setValue(t == i ? 1 : 0);
}

// Shows the page of that title when the preset fills it; answers whether it did.
function showPageTitled(title) {
    for (var i = 0; i < pageBuilders.length; i++)
        if (pageBuilders[i].title == title && front.filled[i]) {
            showPage(i);
            return true;
        }
    return false;
}

// Builds every page for the preset loaded now. Only the pages it fills have a tab, side by
// side; a page that has nothing stays behind its hidden tab (the Layer page always has the
// instrument's card).
function rebuildPages() {
    frontCells = [];
    frontCards = [];
    frontDisplays = [];
    frontAxisLabels = [];
    front.pageCells = [];
    front.filled = [];
    var found = scanModules();
    var slot = 0;
    for (var i = 0; i < front.pages.length; i++) {
        var page = front.pages[i];
        page.removeAll();
        var first = frontCells.length;
        var height = hasEngine() ? pageBuilders[i].build(page, found) : 0;
        front.pageCells.push(frontCells.slice(first));
        front.filled.push(height > 0 || i == 0);
        if (height == 0) {
            var empty = new TextBox("frontEmpty", -1);
            page.addView(empty);
            empty.x = px(4);
            empty.y = px(40);
            empty.text = pageBuilders[i].empty;
        }
        page.setContainerSize(px(748), px(Math.max(height, 440)));
        page.verticalScroll = 0;
        front.tabs[i].visible = front.filled[i];
        if (front.filled[i])
            front.tabs[i].x = px(228 + (slot++) * 124);
    }
    showPage(front.filled[front.shownPage] ? front.shownPage : 0);
}

function presetChanged() {
    if (!front)
        return;
    var name = hasEngine() ? presetTitle(plugin.programName) : "";
    // The row clicked is the loaded preset's when the sound took its name; a preset that could
    // not be read left the sound and its name as they were.
    var failed = front.pendingRow >= 0 && front.pendingRow < front.rows.length && front.rows[front.pendingRow].title != name;
    if (front.pendingRow >= 0 && !failed)
        front.current = front.pendingRow;
    else
        front.current = rowOfSound(name);
    front.failedRow = failed ? front.pendingRow : -1;
    front.pendingRow = -1;
    front.saving = false;
    front.hint.text = failed ? "Could not read that preset" : "";
    showCurrentRow();
    showPresetName();
    rebuildPages();
}

// Bottom: meters, level history, keyboard ----

function buildBottom(root) {
    var sides = ["frontMeterL", "frontMeterR"];
    front.meters = [];
    for (var m = 0; m < sides.length; m++) {
        var meter = new VuMeter(sides[m]);
        root.addView(meter);
        meter.provider = "plugin.output";
        front.meters.push(meter);
    }
    // The history is the display's own waveform, shown once cleared (it starts as a ramp).
    var scope = new Waveform("frontScope");
    scope.currentWaveform = -1;
    root.addView(scope);
    front.scope = scope;
    front.scopeCleared = false;
    root.addView(new TextBox("frontScopeLabel", -1));
    root.addView(new Keyboard("frontKeys"));
    // Every 50 ms the history moves on by the louder channel's level; the module displays
    // follow their modules' changes (automation, macros) five times a second.
    scope.onTimer = function() {
        tick();
        return true;
    };
    scope.addTimer(50);
}

function tick() {
    // The history's own waveform exists once the display is shown; it starts empty.
    if (!front.scopeCleared) {
        front.scope.currentWaveform = 0;
        for (var i = 0; i < front.scope.numSamples; i++)
            front.scope.setSample(0, i, 0);
        front.scopeCleared = front.scope.numSamples > 0;
    }
    var level = 0;
    for (var m = 0; m < front.meters.length; m++)
        level = Math.max(level, Math.min(1, front.meters[m].peak));
    var at = front.scope.shiftSamples();
    front.scope.setSample(0, at, level);
    front.scope.setSample(0, at, -level);
    front.scope.refresh();
    if (++front.ticks % 4 == 0)
        redrawDisplays();
}

// Called as the editor closes: the items go with it.
function whenClosed() {
    front = null;
    frontCells = [];
    frontCards = [];
    frontDisplays = [];
    frontAxisLabels = [];
}

// Edit gestures on a bound control ("beginEdit(tag)", "endEdit(tag)"); nothing to do here.
function beginEdit(tag) {}
function endEdit(tag) {}

// The default front end on the shipped content, opened by render-panel on the product's own
// engine: every page of three shipped presets (a Perihelon, a wavetable and an effects preset)
// draws its controls' names and values where the layout puts them and fills the whole window;
// choosing a preset in the browser changes what the engine plays; a drag, the wheel, a double
// click and a typed value reach the module and its value text; a user preset is saved, listed
// and loaded again; the meters and the level history move while a note plays; the configured UI
// scale sizes the window.
#include "tools/render_panel/RenderPanel.h"

#include "engine/content/FileSystem.h"

#include "platform/gui/CBitmap.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace DefaultFrontEndTests
{
namespace fs = std::filesystem;
namespace Probe = V3Test::PixelProbes;
using Vgui::CColor;

// The layout of content/ui (frontpanel.properties and the scripts), at UI scale 1.
constexpr int kWidth = 1000, kHeight = 640;
/** The centre of page tab i. */
int tabX(int i) { return 288 + 124 * i; }
constexpr int kTabY = 73;
constexpr int kPageLeft = 228, kPageTop = 92, kPageRight = 992, kPageBottom = 532;
/** Cell c of the first row of the first card: its name, knob and value boxes. */
struct CellBoxes
{
    int left, labelTop, knobTop, valueTop;
};
CellBoxes firstCardCell(int c) { return {238 + 88 * c, 118, 134, 182}; }
/** The centre of browser row r (the pack's presets first, one header row above them). */
int rowY(int r) { return 91 + 22 * r; }
constexpr CColor kCard{0x2A, 0x2E, 0x35, 255}, kCellValue{0x1B, 0x1D, 0x22, 255}, kAccent{0xF0, 0xB4, 0x3C, 255};

const char* pageNames[] = {"Layer", "Oscillators", "Filters", "Modulation", "Effects", "Macros"};

/** Pixels of [l, r) x [t, b) that differ from background by more than tolerance. */
long inkIn(const Vgui::CBitmap& image, int l, int t, int r, int b, const CColor& background, int tolerance = 40)
{
    long n = 0;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            n += Probe::near(image.getPixel(x, y), background, tolerance) ? 0 : 1;
    return n;
}

/** Where no view drew: transparent pixels, or the black of an empty frame. */
Probe::Box undrawn(const Vgui::CBitmap& image)
{
    return Probe::boxWhere(image, [&](int x, int y) {
        const CColor p = image.getPixel(x, y);
        return p.alpha < 255 || (p.red == 0 && p.green == 0 && p.blue == 0);
    });
}

/** Where colour c lies inside [l, r) x [t, b). */
Probe::Box colourIn(const Vgui::CBitmap& image, const CColor& c, int l, int t, int r, int b)
{
    return Probe::boxWhere(image, [&](int x, int y) { return x >= l && x < r && y >= t && y < b && Probe::near(image.getPixel(x, y), c, 2); });
}

/** The browser's part of the window. */
constexpr int kBrowserRight = 220, kBrowserTop = 52, kBrowserBottom = 536;

std::string describe(const Probe::Box& b)
{
    return std::to_string(b.count) + " pixels in " + std::to_string(b.left) + ".." + std::to_string(b.right) + " x "
           + std::to_string(b.top) + ".." + std::to_string(b.bottom);
}

/** The float samples of a WAV file's data chunk (both channels, interleaved). */
std::vector<float> wavSamples(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0)
        {
            samples.resize(std::min<std::size_t>(size, bytes.size() - at - 8) / sizeof(float));
            std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * sizeof(float));
            break;
        }
        at += 8 + size + (size & 1u);
    }
    return samples;
}

/** The shipped presets as the main pack lists them (ascending byte order of their paths). */
std::vector<std::string> shippedPresets()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(V3_CONTENT_UI_DIR).parent_path() / "presets"))
        names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

int rowOf(const std::string& preset)
{
    const auto names = shippedPresets();
    return static_cast<int>(std::find(names.begin(), names.end(), preset) - names.begin());
}

std::string click(int x, int y, int buttons = 2)
{
    const std::string at = "\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y);
    return "{\"mouse\":\"down\"," + at + ",\"buttons\":" + std::to_string(buttons) + "},{\"mouse\":\"up\"," + at + "}";
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
        out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

/** The values and texts of page i's cells: "name=text|...". */
std::string pageCells(int page)
{
    return "{\"eval\":" + quoted("front.pageCells[" + std::to_string(page)
                                 + "].map(function(c) { return c.label.text + '=' + c.text.text; }).join('|')")
           + "}";
}

class DefaultFrontEnd : public ::testing::Test
{
protected:
    DefaultFrontEnd()
    {
        const char* tmp = std::getenv("V3_TEST_TMP");
        dir = fs::path(tmp != nullptr ? tmp : "/tmp") / ("default-front-end-" + std::to_string(::getpid()) + "-"
                                                        + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "user");
        // The engine keeps its configuration and the user's presets in the user data folder.
        ::setenv("XDG_DATA_HOME", (dir / "user").c_str(), 1);
    }
    ~DefaultFrontEnd() override { fs::remove_all(dir); }

    void SetUp() override
    {
        // The browser lists the pack's ".zntp" presets; a pack that ships its presets in another
        // form has none to choose from, and every case here starts by choosing one.
        std::unique_ptr<Znt::FileSystem> pack(Znt::FileSystem::openPath(V3_DATA_ZNTZ));
        ASSERT_NE(pack, nullptr) << V3_DATA_ZNTZ;
        if (pack->collectFilesOfType("zntp", "presets", -1).empty())
            GTEST_SKIP() << V3_DATA_ZNTZ << " ships no \".zntp\" preset: the browser has nothing to list";
    }

    fs::path file(const std::string& name) const { return dir / name; }

    /** Opens the shipped content (with preset unless empty), runs the events (a JSON array's
        elements) and renders; the printed results of its "eval" steps, one per element. */
    std::vector<std::string> run(const std::string& preset, const std::string& events, const std::string& out = "final.png")
    {
        std::ofstream(file("events.json")) << "[" << events << "]";
        std::vector<std::string> args{"--content", fs::path(V3_DATA_ZNTZ).parent_path().string(), "--events",
                                      file("events.json").string(), "--out", file(out).string()};
        if (!preset.empty())
            args.insert(args.end(), {"--preset", preset});
        std::ostringstream o, e;
        const int status = Tolvane::runRenderPanel(args, o, e);
        EXPECT_EQ(status, 0) << e.str();
        std::vector<std::string> results;
        std::istringstream lines(o.str());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("= ", 0) == 0)
                results.push_back(line.substr(2));
        return results;
    }
    /** From saw-lead, chooses each shipped preset in the browser in turn and evaluates script
        after each: one result a preset, in the browser's order. */
    std::vector<std::string> evaluateInEveryPreset(const std::string& script)
    {
        const auto presets = shippedPresets();
        std::string events;
        for (std::size_t r = 0; r < presets.size(); ++r)
            events += std::string(r > 0 ? "," : "") + click(100, rowY(static_cast<int>(r))) + ",{\"eval\":" + quoted(script) + "}";
        auto results = run("saw-lead", events);
        EXPECT_EQ(results.size(), presets.size());
        results.resize(presets.size());
        return results;
    }
    Vgui::SharedPointer<Vgui::CBitmap> image(const std::string& name) const
    {
        auto b = Vgui::CBitmap::fromFile(file(name).string());
        EXPECT_TRUE(b) << name;
        return b;
    }

    juce::ScopedJuceInitialiser_GUI juceGui;
    Vgui::JuceGraphicsFactory graphics;
    fs::path dir;
};

TEST_F(DefaultFrontEnd, EveryPageShowsThePresetsControlsNamedAndValuedWhereTheLayoutPutsThem)
{
    // What the first cells of the pages say, per preset, in readable names and with units.
    struct Page
    {
        const char* title;
        const char* cells;
    };
    struct Case
    {
        const char* preset;
        std::vector<Page> pages;
    };
    const Case cases[] = {
        {"saw-lead",
         {{"Layer", "Level=0.0 dB|Pan=C|Transpose=0 st|Level=100 %|Pan=C|Transpose=0 st"},
          {"Oscillators", "Level=-11.0 dB|Pan=C|Transpose=0 st|Fine Tune=0 ct|Glide=Off|Fade-in=0.0 ms|Saw 1=100 %"},
          // The oscillator's own filter has a card on the Filters page.
          {"Filters", "Cutoff=80 %|Resonance=20 %|Low-pass=100 %"}}},
        {"wavetable-formant", {{"Oscillators", "Table=Formant Sweep|Position=Frame 51|Level=0.0 dB|Pan=C"}}},
        // Every control of an effect's table shows (the compressor's Mode, a choice, by its
        // chosen button).
        {"bell-eq-compressor",
         {{"Effects", "Low Freq=100 Hz|Low Gain=0.0 dB|Low Mid Freq=200 Hz|Low Mid Gain=0.0 dB|Hi Mid Freq=2.00 kHz|Hi Mid Gain=0.0 dB|"
                      "High Freq=2.00 kHz|High Gain=+9.0 dB|Output=0.0 dB|Threshold=-30.0 dB|Ratio=6.0:1|Attack=500 us|Release=10.0 ms|"
                      "Knee=0 %|Mode=Peak|Output=+6.0 dB|Mix=100 %"}}},
        {"lead-synced-delay", {{"Effects", "Time=1/8|Tempo Sync=ON|Feedback=30 %|Mode=Mono|Left/Right=100:100|Width=100 %|Low Cut=20.0 Hz|"
                                             "High Cut=20.0 kHz|Mix=35 %"}}},
        {"pad-ladder-allpass", {{"Filters", "Frequency=320 Hz|Feedback=50 %|Spread=50 %|Mix=50 %|Cutoff=656 Hz|Resonance=50 %|Bass Boost=25 %"}}},
    };
    std::map<std::string, std::map<std::string, Vgui::SharedPointer<Vgui::CBitmap>>> shots;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.preset);
        std::string events;
        for (const Page& p : c.pages)
        {
            const std::string shot = std::string(c.preset) + "-" + p.title + ".png";
            events += std::string(events.empty() ? "" : ",") + "{\"eval\":" + quoted(std::string("showPageTitled('") + p.title + "')")
                      + "},{\"eval\":" + quoted(std::string("front.pageCells[front.shownPage].map(function(c) { return c.label.text + '=' + c.text.text; }).join('|')"))
                      + "},{\"shot\":" + quoted(file(shot).string()) + "}";
        }
        const auto results = run(c.preset, events);
        ASSERT_EQ(results.size(), 2 * c.pages.size());
        for (std::size_t i = 0; i < c.pages.size(); ++i)
        {
            const Page& p = c.pages[i];
            SCOPED_TRACE(p.title);
            EXPECT_EQ(results[2 * i], "true") << "the preset fills the page";
            const std::string& cells = results[2 * i + 1];
            EXPECT_EQ(cells.substr(0, std::strlen(p.cells)), p.cells) << cells;
            auto shot = image(std::string(c.preset) + "-" + p.title + ".png");
            ASSERT_TRUE(shot);
            ASSERT_EQ(shot->getWidth(), static_cast<std::uint32_t>(kWidth));
            ASSERT_EQ(shot->getHeight(), static_cast<std::uint32_t>(kHeight));
            EXPECT_TRUE(undrawn(*shot).empty()) << "pixels of the window nothing drew: " << describe(undrawn(*shot));
            shots[c.preset][p.title] = shot;
            // The first three cells draw their names, their knobs (switches, buttons or menus)
            // and values.
            for (int k = 0; k < 3; ++k)
            {
                const CellBoxes b = firstCardCell(k);
                EXPECT_GT(inkIn(*shot, b.left, b.labelTop, b.left + 88, b.labelTop + 14, kCard), 15) << "cell " << k << ": no name";
                EXPECT_GT(inkIn(*shot, b.left + 4, b.knobTop, b.left + 84, b.valueTop + 16, kCard), 100) << "cell " << k << ": no control";
            }
        }
    }
    // A page shows what its preset holds: the same page differs between presets.
    const Probe::Box oscillators = Probe::changedPixels(*shots["saw-lead"]["Oscillators"], *shots["wavetable-formant"]["Oscillators"], 8);
    EXPECT_GT(oscillators.count, 1000) << "the Perihelon's and the wavetable's oscillator pages look alike";
    EXPECT_GE(oscillators.left, kPageLeft - 220) << "outside the pages, the browser's selection only";
}

// The knobs of the module parameters that the host's "Sound" group drives are those host
// parameters, whichever module holds them in the preset (a filter module or an oscillator's own
// filter, the amplitude envelope, the effect), so host automation moves them.
TEST_F(DefaultFrontEnd, TheSoundGroupsKnobsAreItsHostParameters)
{
    struct Knob
    {
        const char* page;
        const char* label;
        const char* id;
    };
    struct Case
    {
        const char* preset;
        std::vector<Knob> knobs;
    };
    const Case cases[] = {
        {"saw-lead", {{"Filters", "Cutoff", "filterCutoff"}, {"Filters", "Resonance", "filterResonance"}}},
        {"saw-otaf", {{"Filters", "Cutoff", "filterCutoff"}, {"Filters", "Resonance", "filterResonance"}}},
        {"pluck-envelope", {{"Modulation", "Attack", "ampAttack"}, {"Modulation", "Release", "ampRelease"}}},
        {"lead-tube-drive", {{"Effects", "Mix", "effectMix"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.preset);
        std::string events;
        for (const Knob& k : c.knobs)
            events += std::string(events.empty() ? "" : ",") + "{\"eval\":" + quoted(std::string("showPageTitled('") + k.page + "')")
                      + "},{\"eval\":"
                      + quoted(std::string("(function() { var c = front.pageCells[front.shownPage].filter(function(c) { return c.label.text == '")
                               + k.label + "'; })[0]; return c ? c.value.tag == " + k.id + " : 'no such cell'; })()")
                      + "}";
        const auto results = run(c.preset, events);
        ASSERT_EQ(results.size(), 2 * c.knobs.size());
        for (std::size_t i = 0; i < c.knobs.size(); ++i)
            EXPECT_EQ(results[2 * i + 1], "true") << c.knobs[i].label << " of the " << c.knobs[i].page << " page is not " << c.knobs[i].id;
    }
}

// In every shipped preset, each host parameter of the "Sound" group that drives a module (its
// value has a text) has a knob on a page: the host's automation of it shows, and the user can
// edit it.
TEST_F(DefaultFrontEnd, EverySoundParameterAPresetDrivesHasAKnob)
{
    const std::string missing =
        "(function() { var ids = [filterCutoff, filterResonance, ampAttack, ampRelease, effectMix]; var out = []; "
        "for (var k = 0; k < ids.length; k++) { var i = ids[k]; "
        "if (String(plugin.getParameterDisplay(i, plugin.getParameter(i))) === '') continue; var found = false; "
        "for (var p = 0; p < front.pageCells.length; p++) for (var c = 0; c < front.pageCells[p].length; c++) "
        "found = found || front.pageCells[p][c].value.tag == i; "
        "if (!found) out.push(plugin.getParameterName(i)); } return out.join(','); })()";
    const auto presets = shippedPresets();
    const auto results = evaluateInEveryPreset(missing);
    for (std::size_t r = 0; r < presets.size(); ++r)
        EXPECT_EQ(results[r], "") << presets[r] << ": host parameters without a knob";
}

TEST_F(DefaultFrontEnd, EveryShippedPresetOffersThePagesItFillsAndTheirTextsFit)
{
    // For every preset of the browser: each page's title, whether its tab shows, the tab's x
    // and the page's cells; every label or value that does not fit its box; every card title or
    // kind in the presets' internal spelling ("Layer1", "LowSine"); every value shown as a bare
    // number, without its unit; and every choice among named settings drawn as a knob.
    const std::string summary =
        "(function() { var out = []; for (var i = 0; i < front.tabs.length; i++) out.push(pageBuilders[i].title + ':' + "
        "(front.tabs[i].visible ? 1 : 0) + ':' + front.tabs[i].x + ':' + front.pageCells[i].length); var cut = [], bare = [], knobs = []; "
        "for (var p = 0; p < front.pageCells.length; p++) for (var c = 0; c < front.pageCells[p].length; c++) { "
        "var cell = front.pageCells[p][c]; var boxes = [cell.label, cell.text]; for (var b = 0; b < 2; b++) { "
        "var t = String(boxes[b].text); if (t.indexOf('\\u2026') >= 0 || boxes[b].getStringWidth(t) > boxes[b].width) "
        "cut.push(cell.label.text + '=' + cell.text.text); } "
        "if (/^[-+]?[0-9]+([.][0-9]+)?$/.test(String(cell.text.text))) bare.push(cell.label.text + '=' + cell.text.text); "
        "if (isChoice(cell.value) && /^frontCellValue/.test(cell.text.className)) knobs.push(cell.label.text); } "
        "var internal = []; for (var k = 0; k < frontCards.length; k++) { var n = frontCards[k].title.text + ' / ' + frontCards[k].kind.text; "
        "if (frontCards[k].title.text != 'Instrument' && /[a-z][A-Z0-9]|[(]Layer/.test(n)) internal.push(n); } "
        "return out.join(' ') + '|' + cut.join(',') + '|' + internal.join(',') + '|' + bare.join(',') + '|' + knobs.join(','); })()";
    const auto presets = shippedPresets();
    const auto results = evaluateInEveryPreset(summary);
    int views = 0;
    for (std::size_t r = 0; r < presets.size(); ++r)
    {
        SCOPED_TRACE(presets[r]);
        std::vector<std::string> parts;
        std::istringstream fields(results[r]);
        for (std::string field; std::getline(fields, field, '|');)
            parts.push_back(field);
        parts.resize(5);
        EXPECT_EQ(parts[1], "") << "texts cut or wider than their boxes";
        EXPECT_EQ(parts[2], "") << "cards named in the presets' internal spelling";
        EXPECT_EQ(parts[3], "") << "values shown without their unit";
        EXPECT_EQ(parts[4], "") << "choices among named settings drawn as knobs";
        std::istringstream pages(parts[0]);
        int slot = 0;
        for (std::string page; pages >> page;)
        {
            SCOPED_TRACE(page);
            char title[32] = {};
            int shown = 0, x = 0, cells = 0;
            ASSERT_EQ(std::sscanf(page.c_str(), "%31[^:]:%d:%d:%d", title, &shown, &x, &cells), 4);
            EXPECT_EQ(shown != 0, cells > 0) << "a tab for a page the preset does not fill, or none for one it fills";
            if (shown == 0)
                continue;
            ++views;
            EXPECT_EQ(x, 228 + 124 * slot++) << "the shown tabs stand side by side";
        }
        EXPECT_GE(slot, 2) << "the layer page and at least one of the preset's modules";
    }
    EXPECT_GT(views, 2 * static_cast<int>(presets.size()));
}

TEST_F(DefaultFrontEnd, OnOffControlsAreSwitchesAndKnobsKeepTheirPointerWhenHovered)
{
    // The Perihelon's "Invert Saw 1" is the sixth cell of its second row: a switch.
    const std::string invert = "{\"eval\":\"plugin.getModule('FilterOsc').getParameterDisplay(29, plugin.getModule('FilterOsc').getParameter(29)) + ' ' + "
                               "front.pageCells[1][11].text.className + ' ' + front.pageCells[1][11].text.text\"}";
    const int switchX = 238 + 88 * 5 + 44, switchY = 118 + 90 + 28 + 11;
    const CellBoxes level = firstCardCell(0);
    const int kx = level.left + 44, ky = level.knobTop + 22;
    const auto results = run("saw-lead", "{\"eval\":\"showPageTitled('Oscillators')\"}," + invert + "," + click(switchX, switchY) + ","
                                             + invert + ",{\"mouse\":\"move\",\"x\":900,\"y\":500,\"buttons\":0},{\"shot\":"
                                             + quoted(file("plain.png").string()) + "},{\"mouse\":\"move\",\"x\":" + std::to_string(kx)
                                             + ",\"y\":" + std::to_string(ky) + ",\"buttons\":0},{\"shot\":"
                                             + quoted(file("hovered.png").string()) + "}");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1], "ON frontCellSwitch ON");
    EXPECT_EQ(results[2], "OFF frontCellSwitch OFF") << "a click turns the switch and the parameter over";

    // Hovered, the knob's disc lightens and its arc and pointer stay.
    auto plain = image("plain.png"), hovered = image("hovered.png");
    ASSERT_TRUE(plain && hovered);
    const CColor mark{0x23, 0x26, 0x2C, 255}, arc{0x7F, 0xD1, 0xC7, 255}, arcHovered{0xA8, 0xE4, 0xDC, 255};
    const Probe::Box plainMark = colourIn(*plain, mark, kx - 12, ky - 12, kx + 12, ky + 12);
    const Probe::Box hoveredMark = colourIn(*hovered, mark, kx - 12, ky - 12, kx + 12, ky + 12);
    EXPECT_GT(plainMark.count, 4);
    EXPECT_GT(hoveredMark.count, plainMark.count / 2) << "the pointer vanished under the mouse";
    EXPECT_GT(colourIn(*plain, arc, kx - 22, ky - 22, kx + 22, ky + 22).count, 30);
    EXPECT_GT(colourIn(*hovered, arcHovered, kx - 22, ky - 22, kx + 22, ky + 22).count, 30) << "the value arc vanished under the mouse";
}

TEST_F(DefaultFrontEnd, MacrosAreNamedByWhatTheyDriveAndFilterResponsesByTheirFrequencies)
{
    // A link from a macro's fourth control to an oscillator's level, made now: the control is
    // named after what it drives, read from the links when the page is built.
    const std::string labels = "{\"eval\":" + quoted("showPageTitled('Macros'); front.pageCells[front.shownPage].map(function(c) { return c.label.text; })[3]") + "}";
    const std::string third = "{\"eval\":" + quoted("showPageTitled('Macros'); front.pageCells[front.shownPage][2].label.text") + "}";
    const auto results = run("string-split",
                             labels + ",{\"eval\":" + quoted("var o = scanModules().oscs[0]; scanModules().macros[0].createLink(3, o.uid, 3); "
                                                             "window.notifyEvent('whenPresetChanged'); (o.instanceName || o.uid) + ' ' + parameterLabel(o, 3)")
                                 + "}," + labels);
    ASSERT_EQ(results.size(), 3u);
    const std::string& before = results[0];
    const std::string& target = results[1];
    const std::string& after = results[2];
    EXPECT_NE(target.find(" Level"), std::string::npos) << target;
    if (before == "Macro 4")
        EXPECT_EQ(after, target) << "an unassigned control takes the name of what it now drives";
    else
        EXPECT_EQ(after.substr(0, after.rfind(" +")), before.substr(0, before.rfind(" +"))) << "a second target counts on: " << after;

    // A name that only numbers a slot ("Voice 3", as a preset may name a macro control) gives
    // way to what the control drives: the wavetable preset's third control renamed so.
    const std::string renamed = "{\"eval\":" + quoted("var m = scanModules().macros[0]; var own = m.getParameterName; "
                                                          "m.getParameterName = function(i) { return i == 9 ? 'Voice 3' : own.call(m, i); }; "
                                                          "window.notifyEvent('whenPresetChanged')") + "}";
    const auto slots = run("wavetable-formant", renamed + "," + third);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[1], "Table Level 4");

    // The response display's frequency axis: 100 Hz, 1 kHz and 10 kHz from left to right, where
    // their notes fall on the curve's 156 pixels (notes 0 to 128), which start 580 pixels into
    // the card.
    const auto axis = run("saw-otaf", "{\"eval\":\"showPageTitled('Filters')\"},{\"eval\":" + quoted(
        "frontAxisLabels.map(function(l) { return l.text + '@' + (l.x + l.width / 2); }).join(' ')") + "}");
    ASSERT_EQ(axis.size(), 2u);
    std::istringstream marks(axis[1]);
    const std::pair<const char*, double> expected[] = {{"100", 100.0}, {"1k", 1000.0}, {"10k", 10000.0}};
    for (const auto& [text, hz] : expected)
    {
        std::string mark;
        ASSERT_TRUE(marks >> mark) << axis[1];
        const auto at = mark.find('@');
        EXPECT_EQ(mark.substr(0, at), text);
        const double note = 69.0 + 12.0 * std::log2(hz / 440.0);
        EXPECT_NEAR(std::stod(mark.substr(at + 1)), 580.0 + note / 128.0 * 155.0, 2.0) << text;
    }
}

TEST_F(DefaultFrontEnd, ChoicesAreButtonsOrAMenuAndADoubleClickReturnsToThePresetsChoice)
{
    // String Split's first layer card: Voice Mode (its seventh cell) as three buttons, Poly lit.
    const int modeX = 238 + 88 * 6 + 44, polyY = 92 + 134 + 26 + 27;
    const std::string layer = "{\"eval\":\"var l = plugin.getLayer('Layer1'); l.polyphony + ' ' + l.settings.trueLegato + ' ' + "
                              "front.pageCells[0][9].options.map(function(b) { return b.text + (b.getValue() == 1 ? '*' : ''); }).join(',')\"}";
    const auto results = run("string-split", layer + "," + click(modeX, polyY + 20) + "," + layer + "," + click(modeX, polyY + 40) + "," + layer
                                                 + "," + click(modeX, polyY + 20, 2 | 1024) + "," + layer);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0], "16 false Poly*,Mono,Legato");
    EXPECT_EQ(results[1], "1 false Poly,Mono*,Legato") << "Mono: one voice";
    EXPECT_EQ(results[2], "1 true Poly,Mono,Legato*") << "Legato: one gliding voice";
    EXPECT_EQ(results[3], "16 false Poly*,Mono,Legato") << "a double click returns to the preset's choice and its voices";

    // Detuned Pad's wave shapes (six names) are menus: the wheel steps to the next shape.
    const CellBoxes shape = firstCardCell(0);
    const std::string shapes = "{\"eval\":\"showPageTitled('Oscillators'); var c = front.pageCells[1][6]; c.label.text + '|' + "
                               "(c.text.className.indexOf('frontCellMenu') == 0) + '|' + c.text.numEntries + '|' + c.text.text + '|' + "
                               "plugin.getModule('Lanes').getParameterDisplay(11, plugin.getModule('Lanes').getParameter(11))\"}";
    const auto menu = run("detuned-pad", shapes + ",{\"wheel\":-1,\"x\":" + std::to_string(shape.left + 44) + ",\"y\":" + std::to_string(92 + 26 + 90 + 40)
                                             + "}," + shapes);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0], "Shape 1|true|6|Saw|Saw");
    EXPECT_EQ(menu[1].substr(0, 14), "Shape 1|true|6") << menu[1];
    const std::string shown = menu[1].substr(15);
    EXPECT_EQ(shown.substr(0, shown.find('|')), shown.substr(shown.find('|') + 1)) << "the menu shows the shape the wheel chose";
    EXPECT_NE(menu[1], menu[0]) << "the wheel stepped no shape";
}

TEST_F(DefaultFrontEnd, ABuiltInFilterDrawsItsResponseAndAnEnvelopeSaysWhatItShapes)
{
    // Saw Lead's filter is the oscillator's own: its card draws the response, with the axis.
    const auto filter = run("saw-lead", "{\"eval\":\"showPageTitled('Filters'); frontDisplays.map(function(d) { return d.sampleSource + "
                                        "':' + d.visible; }).join(' ') + ' ' + frontAxisLabels.length\"},{\"shot\":" + quoted(file("filter.png").string()) + "}");
    ASSERT_EQ(filter.size(), 1u);
    EXPECT_EQ(filter[0], "FilterOsc:true FilterOsc/filter:true 3");
    auto shot = image("filter.png");
    ASSERT_TRUE(shot);
    const CColor display{0x18, 0x1A, 0x1F, 255};
    EXPECT_GT(inkIn(*shot, 808, 120, 964, 186, display), 300) << "no response curve on the built-in filter's card";

    // Pluck Envelope is its layer's own envelope: its card says it shapes every note's level.
    const auto envelope = run("pluck-envelope", "{\"eval\":\"showPageTitled('Modulation'); frontCards.filter(function(c) { "
                                                "return c.title.text == 'Pluck Envelope'; })[0].kind.text\"}");
    ASSERT_EQ(envelope.size(), 1u);
    EXPECT_NE(envelope[0].find("shapes each note's level in Layer 1"), std::string::npos) << envelope[0];
}

TEST_F(DefaultFrontEnd, ChoosingAPresetInTheBrowserChangesWhatTheEnginePlays)
{
    const int row = rowOf("pad-chorus-phaser");
    const auto names = run("saw-lead", "{\"play\":{\"note\":60,\"ms\":300,\"wav\":" + quoted(file("before.wav").string()) + "}},"
                                           + click(100, rowY(row)) + ",{\"mouse\":\"move\",\"x\":600,\"y\":300,\"buttons\":0},"
                                           + "{\"play\":{\"note\":60,\"ms\":300,\"wav\":" + quoted(file("after.wav").string())
                                           + "}},{\"eval\":\"plugin.programName + ' ' + front.presetName.text\"}");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "pad-chorus-phaser Pad Chorus Phaser");
    const auto before = wavSamples(file("before.wav")), after = wavSamples(file("after.wav"));
    ASSERT_EQ(before.size(), after.size());
    ASSERT_GT(before.size(), 1000u);
    double difference = 0, level = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        difference += std::pow(before[i] - after[i], 2);
        level += std::pow(before[i], 2);
    }
    EXPECT_GT(level, 1.0) << "the first preset played nothing";
    EXPECT_GT(difference, 0.1 * level) << "the chosen preset sounds like the one before";
    // The browser marks the chosen row.
    auto shot = image("final.png");
    ASSERT_TRUE(shot);
    const Probe::Box marked = colourIn(*shot, kAccent, 0, kBrowserTop, kBrowserRight, kBrowserBottom);
    EXPECT_EQ(marked.top, rowY(row) - 11) << "the accent stands on the chosen row only";
    EXPECT_EQ(marked.bottom, rowY(row) + 11);
}

TEST_F(DefaultFrontEnd, DragWheelDoubleClickAndTypingReachTheModuleAndItsValueText)
{
    // The Perihelon's "Level" (parameter 3) and "Pitch" (5), first and third cell of the
    // oscillator page.
    const CellBoxes level = firstCardCell(0), pitch = firstCardCell(2);
    const int kx = level.left + 44, ky = level.knobTop + 22;
    const std::string state = "{\"eval\":\"var m = plugin.getModule('FilterOsc'); m.getParameter(3).toFixed(3) + ' ' + "
                              "front.pageCells[1][0].text.text + ' ' + m.getParameterDisplay(5, m.getParameter(5))\"}";
    const auto results = run(
        "saw-lead",
        click(tabX(1), kTabY) + ",{\"mouse\":\"move\",\"x\":" + std::to_string(kx) + ",\"y\":" + std::to_string(ky)
            + ",\"buttons\":0},{\"shot\":" + quoted(file("before.png").string()) + "}," + state
            // A drag of 20 pixels up: a tenth of the knob's 200-pixel range.
            + ",{\"mouse\":\"down\",\"x\":" + std::to_string(kx) + ",\"y\":" + std::to_string(ky) + "}"
            + ",{\"mouse\":\"move\",\"x\":" + std::to_string(kx) + ",\"y\":" + std::to_string(ky - 20) + "}"
            + ",{\"mouse\":\"up\",\"x\":" + std::to_string(kx) + ",\"y\":" + std::to_string(ky - 20) + "},{\"shot\":"
            + quoted(file("dragged.png").string()) + "}," + state
            // Two wheel steps down on the level, one up on the pitch (a semitone).
            + ",{\"wheel\":-1,\"x\":" + std::to_string(kx) + ",\"y\":" + std::to_string(ky) + "},{\"wheel\":-1,\"x\":" + std::to_string(kx)
            + ",\"y\":" + std::to_string(ky) + "},{\"wheel\":1,\"x\":" + std::to_string(pitch.left + 44) + ",\"y\":" + std::to_string(ky)
            + "}," + state
            // A double click returns to the preset's value.
            + "," + click(kx, ky, 2 | 1024) + "," + state
            // A typed value.
            + "," + click(level.left + 44, level.valueTop + 9) + ",{\"text\":\"-12 dB\"},{\"key\":13}," + state);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0], "0.282 -11.0 dB 0");
    EXPECT_EQ(results[1].substr(0, 5), "0.382") << results[1];
    EXPECT_NE(results[1].find("dB"), std::string::npos);
    EXPECT_NE(results[1].substr(6), results[0].substr(6)) << "the value text did not follow the drag";
    EXPECT_EQ(results[2].substr(0, 5), "0.362") << results[2];
    EXPECT_EQ(results[2].substr(results[2].rfind(' ') + 1), "1") << "one wheel step is one semitone of the pitch";
    EXPECT_EQ(results[3].substr(0, 5), "0.282") << results[3];
    EXPECT_NE(results[4].find(" -12."), std::string::npos) << results[4];

    // The drag redrew its knob and value, nothing else.
    auto before = image("before.png"), dragged = image("dragged.png");
    ASSERT_TRUE(before && dragged);
    const Probe::Box changed = Probe::changedPixels(*before, *dragged, 8);
    EXPECT_FALSE(changed.empty());
    EXPECT_GE(changed.left, level.left);
    EXPECT_LE(changed.right, level.left + 88);
    EXPECT_GE(changed.top, level.knobTop);
    EXPECT_LE(changed.bottom, level.valueTop + 18);
}

TEST_F(DefaultFrontEnd, AUserPresetIsSavedListedAndLoadedAgain)
{
    const int users = static_cast<int>(shippedPresets().size());
    const std::string masterLevel = "{\"wheel\":-1,\"x\":282,\"y\":156}";
    const auto results = run("saw-lead",
                             masterLevel + "," + masterLevel + "," + click(792, 26) + ",{\"text\":\"My Saw\"},{\"key\":13},"
                                 + "{\"eval\":\"plugin.programName + ' ' + front.rows[" + std::to_string(users) + "].box.text\"},"
                                 + click(100, rowY(0)) + ",{\"eval\":\"plugin.programName + ' ' + plugin.getParameter(0).toFixed(2)\"},"
                                 // The user's presets follow the pack's under their own header.
                                 + click(100, rowY(users) + 30) + ",{\"mouse\":\"move\",\"x\":600,\"y\":300,\"buttons\":0},"
                                 + "{\"eval\":\"plugin.programName + ' ' + plugin.getParameter(0).toFixed(2)\"}");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], "My Saw My Saw");
    EXPECT_EQ(results[1], shippedPresets()[0] + " 1.00");
    EXPECT_EQ(results[2], "My Saw 0.98") << "the saved preset keeps the level it was saved with";
    EXPECT_TRUE(fs::exists(file("user/Corvalune/V3SPERA/presets/My Saw.zntp")));
    auto shot = image("final.png");
    ASSERT_TRUE(shot);
    const Probe::Box marked = colourIn(*shot, kAccent, 0, kBrowserTop, kBrowserRight, kBrowserBottom);
    EXPECT_EQ(marked.top, rowY(users) + 30 - 11) << "the user row is the chosen one";
}

// A user preset whose file name is not UTF-8 (copied from another system, say) is listed with
// U+FFFD in place of the bytes: the browser's title of it stopped the front end's script with
// "internal error", and the editor showed no preset and no control.
TEST_F(DefaultFrontEnd, AUserPresetNamedInBytesThatAreNotUtf8LeavesTheFrontEndWhole)
{
    const int users = static_cast<int>(shippedPresets().size());
    fs::create_directories(file("user/Corvalune/V3SPERA/presets"));
    fs::copy_file(fs::path(V3_CONTENT_UI_DIR).parent_path() / "presets/saw-lead.json",
                  file("user/Corvalune/V3SPERA/presets/x\xFF\xC3(.zntp"));
    const auto results = run("saw-lead", "{\"eval\":\"front.presetName.text + '|' + front.rows[" + std::to_string(users)
                                             + "].box.text + '|' + front.rows.length\"}");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], "Saw Lead|X\xEF\xBF\xBD\xEF\xBF\xBD(|" + std::to_string(users + 1));
}

// A user "saw-lead" beside the shipped Saw Lead: the sound names the row it came from, so the
// marked row after the host restores it (or an editor opens on it) is that row, not the first of
// the title.
TEST_F(DefaultFrontEnd, OfTwoPresetsOfOneTitleTheRowTheSoundCameFromIsMarkedAgain)
{
    const int users = static_cast<int>(shippedPresets().size());
    const int shipped = rowOf("saw-lead");
    // What a restore or an editor's opening does: the sound changed, no row was clicked.
    const std::string again = "{\"eval\":\"front.pendingRow = -1, presetChanged(), front.current + ' ' + plugin.presetOrigin\"}";
    const auto results = run("saw-lead", click(792, 26) + ",{\"text\":\"saw-lead\"},{\"key\":13}," + again + ","
                                             + click(100, rowY(shipped)) + "," + again + "," + click(100, rowY(users) + 30)
                                             + "," + again + ",{\"eval\":\"front.rows[" + std::to_string(users) + "].title\"}");
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[3], "Saw Lead") << "the user row shares the shipped row's title";
    EXPECT_EQ(results[0], std::to_string(users) + " <HOME>:saw-lead.zntp") << "the saved preset";
    EXPECT_EQ(results[1], std::to_string(shipped) + " saw-lead.zntp") << "the shipped preset";
    EXPECT_EQ(results[2], std::to_string(users) + " <HOME>:saw-lead.zntp") << "the user's preset loaded again";
}

// A name longer than its box (the header's, a browser row's) is cut with an ellipsis; the row
// of that name is still the chosen one, and Save opens its field on the whole name.
TEST_F(DefaultFrontEnd, ALongPresetNameIsCutToItsBoxesWithAnEllipsis)
{
    const int users = static_cast<int>(shippedPresets().size());
    const std::string name = "A very long preset name that fits neither the header nor a row";
    const std::string fits = "(function(b) { return (b.getStringWidth(String(b.text)) <= b.width ? 'fits' : 'wider') + "
                             "(/\\u2026$/.test(String(b.text)) ? ' cut' : ' whole'); })";
    const auto results = run("saw-lead", click(792, 26) + ",{\"text\":" + quoted(name) + "},{\"key\":13},"
                                             + "{\"eval\":" + quoted(fits + "(front.presetName)") + "},"
                                             + "{\"eval\":" + quoted(fits + "(front.rows[" + std::to_string(users) + "].box)") + "},"
                                             + "{\"eval\":\"front.current\"}," + click(792, 26)
                                             + ",{\"eval\":\"front.presetName.text\"}");
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0], "fits cut") << "the header's name";
    EXPECT_EQ(results[1], "fits cut") << "the user row";
    EXPECT_EQ(results[2], std::to_string(users)) << "the saved preset's row is the chosen one";
    EXPECT_EQ(results[3], name) << "Save opens the field on the whole name";
}

TEST_F(DefaultFrontEnd, MetersAndTheLevelHistoryMoveWhileANotePlays)
{
    run("saw-lead", "{\"clock\":100},{\"shot\":" + quoted(file("silent.png").string()) + "},"
                        + "{\"play\":{\"note\":48,\"ms\":400}},{\"clock\":200},{\"shot\":" + quoted(file("playing.png").string()) + "}");
    auto silent = image("silent.png"), playing = image("playing.png");
    ASSERT_TRUE(silent && playing);
    // The meters (14..34, 548..628) and the history (44..210, 546..628) show the sound.
    const auto changedIn = [&](int l, int t, int r, int b) {
        long n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                n += Probe::near(silent->getPixel(x, y), playing->getPixel(x, y), 8) ? 0 : 1;
        return n;
    };
    EXPECT_GT(changedIn(14, 548, 34, 628), 40) << "the meters stood still";
    EXPECT_GT(changedIn(44, 560, 210, 628), 10) << "the level history stood still";
    EXPECT_EQ(changedIn(kPageLeft, kPageTop, kPageRight, kPageBottom), 0) << "playing redrew the page";

    // Another preset chosen in silence: the history shows nothing but the silence it hears.
    run("saw-lead", "{\"clock\":100}," + click(100, rowY(rowOf("detuned-pad"))) + ",{\"mouse\":\"move\",\"x\":600,\"y\":300,\"buttons\":0},"
                        + "{\"clock\":400},{\"shot\":" + quoted(file("loaded.png").string()) + "}");
    auto loaded = image("loaded.png");
    ASSERT_TRUE(loaded);
    long drawn = 0;
    for (int y = 560; y < 628; ++y)
        for (int x = 44; x < 210; ++x)
            drawn += Probe::near(silent->getPixel(x, y), loaded->getPixel(x, y), 8) ? 0 : 1;
    EXPECT_EQ(drawn, 0) << "the level history drew a shape after a preset load, in silence";
}

TEST_F(DefaultFrontEnd, TheWindowFitsItsDeclaredSizeAtTheConfiguredScale)
{
    fs::create_directories(file("user/Corvalune/V3SPERA"));
    std::ofstream(file("user/Corvalune/V3SPERA/config.json")) << R"({"scaling": "2.000000", "scalingFolder": "2x/"})";
    run("saw-lead", "{\"clock\":100}");
    auto shot = image("final.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->getWidth(), 2u * kWidth);
    EXPECT_EQ(shot->getHeight(), 2u * kHeight);
    EXPECT_TRUE(undrawn(*shot).empty()) << "pixels of the window nothing drew: " << describe(undrawn(*shot));
    // The layout doubles: the first cell's value sits at twice its place.
    const CellBoxes b = firstCardCell(0);
    EXPECT_GT(inkIn(*shot, 2 * b.left + 4, 2 * b.valueTop + 4, 2 * (b.left + 86), 2 * (b.valueTop + 16), kCellValue), 60);
}
} // namespace DefaultFrontEndTests

namespace DefaultFrontEndTests
{
TEST_F(DefaultFrontEnd, BadPresetsAndStepsFailWithAClearMessage)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> extra;
        const char* events;
        int status;
        const char* message;
    };
    const std::string data = fs::path(V3_DATA_ZNTZ).parent_path().string();
    const Case cases[] = {
        {"a preset the pack lacks", {"--preset", "no-such-preset"}, "", 1, "lists no preset \"no-such-preset\""},
        {"a note out of range", {}, R"({"play":{"note":200}})", 1, "event 1: play expects"},
        {"a negative length", {}, R"({"play":{"ms":-5}})", 1, "event 1: play expects"},
        {"a text that is not a script", {}, R"({"eval":42})", 1, "event 1: eval expects a script text"},
        {"typing with no field open", {}, R"({"text":"abc"})", 1, "event 1: text steps need"},
    };
    for (const Case& c : cases)
    {
        std::ofstream(file("bad.json")) << "[" << c.events << "]";
        std::vector<std::string> args{"--content", data, "--out", file("bad.png").string()};
        if (*c.events != '\0')
            args.insert(args.end(), {"--events", file("bad.json").string()});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::ostringstream o, e;
        EXPECT_EQ(Tolvane::runRenderPanel(args, o, e), c.status) << c.what;
        EXPECT_NE(e.str().find(c.message), std::string::npos) << c.what << ": " << e.str();
    }
    // A preset needs the product's engine: a content folder of the stand-in has none.
    std::ostringstream o, e;
    EXPECT_EQ(Tolvane::runRenderPanel({"--content", fs::path(V3_UI_SKIN_DIR).parent_path().string(), "--preset", "saw-lead", "--out",
                                       file("bad.png").string()},
                                      o, e),
              2);
    EXPECT_NE(e.str().find("--preset goes with --content on a data folder"), std::string::npos) << e.str();
    e.str("");
    EXPECT_EQ(Tolvane::runRenderPanel({"--content", data, "--scale", "2", "--out", file("bad.png").string()}, o, e), 2);
    EXPECT_NE(e.str().find("the engine sizes and scales its editor"), std::string::npos) << e.str();
}
} // namespace DefaultFrontEndTests

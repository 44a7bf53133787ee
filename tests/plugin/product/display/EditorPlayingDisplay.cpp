// The bundle's editor while the host plays (label "display"): the on-screen keyboard played with
// the mouse ends every note it starts, whatever the gesture and whatever the host's own MIDI does
// to the same key; the preset browser scrolls to rows below its height and copes with a preset
// gone from disk since it listed it; and the editor, opened while a note rings and closed while
// another starts, changes no sample of the sound (EditorBrowsingDisplay.cpp has the rest).
#include "EditorPlayingSupport.h"

#include <fstream>

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;
using namespace V3Test::EditorPlaying;
namespace fs = std::filesystem;

namespace
{
std::string at(int x, int y) { return "mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.03 "; }

/** xdotool steps of a left-button drag over the keys from one note's white key to another's,
    then on to (endX, endY), where the button goes up. */
std::string glide(int fromNote, int toNote, int endX, int endY)
{
    std::string steps = at(whiteKeyXOf(fromNote), whiteKeyLowY) + "mousedown 1 sleep 0.15 ";
    const int from = whiteKeyXOf(fromNote), to = whiteKeyXOf(toNote), step = to > from ? 7 : -7;
    for (int x = from + step; step > 0 ? x <= to : x >= to; x += step)
        steps += at(x, whiteKeyLowY);
    return steps + at(endX, endY) + "sleep 0.1 mouseup 1 ";
}

constexpr int offX = 1300, offY = 900; // off the editor
} // namespace

TEST_F(EditorWindow, TheKeyboardEndsEveryNoteItStarts)
{
    // Saw Lead, the sound an instance starts with, holds a note while its key is down and
    // fades within 250 ms of its release.
    HostAudio audio(*plugin, 44100.0, 512);
    xdotool("mousemove " + std::to_string(offX) + " " + std::to_string(offY));
    settle(300);
    const auto keys = [] { return capture(keysLeft, keysTop, keysWidth, keysHeight); };
    const auto restingKeys = keys();
    const auto silentAfterwards = [&] {
        settle(500);
        audio.restart();
        settle(250);
        return audio.loudest() < 1.0e-4f;
    };

    const struct
    {
        const char* what;
        std::string steps;
    } gestures[] = {
        {"a press and release", at(whiteKeyXOf(60), whiteKeyLowY) + "mousedown 1 sleep 0.4 mouseup 1 "},
        {"a drag across eight keys", glide(60, 74, whiteKeyXOf(74), whiteKeyLowY)},
        {"a drag back across the keys released on the pages", glide(67, 60, 500, 300)},
        {"a drag released outside the window", glide(62, 71, offX, offY)},
        {"a drag up over a black key and down again",
         at(whiteKeyXOf(64), whiteKeyLowY) + "mousedown 1 sleep 0.1 " + at(whiteKeyXOf(64) + 11, 570) + at(whiteKeyXOf(65) + 11, 570)
             + at(whiteKeyXOf(67), whiteKeyLowY) + "sleep 0.1 mouseup 1 "},
    };
    for (const auto& g : gestures)
    {
        SCOPED_TRACE(g.what);
        ASSERT_TRUE(audio.restart());
        xdotool(g.steps);
        settle(100);
        EXPECT_GT(audio.loudest(), 1.0e-3f) << "the keys did not sound";
        xdotool("mousemove " + std::to_string(offX) + " " + std::to_string(offY));
        EXPECT_TRUE(silentAfterwards()) << "a note still sounds after the release: " << snapshot("stuck", 0, 0, 1000, 640);
        EXPECT_EQ(differing(restingKeys, keys()), 0) << "a key stays down: " << snapshot("key-down", 0, 0, 1000, 640);
    }

    // The host's MIDI plays the key the user plays, in both orders; each note-on gets its end.
    const int note = 60, x = whiteKeyXOf(note);
    const auto host = [&](bool on) {
        audio.send(on ? juce::MidiMessage::noteOn(1, note, 0.8f) : juce::MidiMessage::noteOff(1, note));
        settle(200);
    };
    const auto mouse = [&](bool down) {
        xdotool(down ? at(x, whiteKeyLowY) + "mousedown 1" : std::string("mouseup 1"));
        settle(200);
    };
    const struct
    {
        const char* what;
        std::vector<std::function<void()>> steps;
    } together[] = {
        {"the host holds the key while the user presses and releases it",
         {[&] { host(true); }, [&] { mouse(true); }, [&] { mouse(false); }, [&] { host(false); }}},
        {"the host's note ends while the user holds the key",
         {[&] { host(true); }, [&] { mouse(true); }, [&] { host(false); }, [&] { mouse(false); }}},
        {"the host strikes and ends the key the user holds",
         {[&] { mouse(true); }, [&] { host(true); }, [&] { host(false); }, [&] { mouse(false); }}},
        {"the user's release comes while the host holds the key",
         {[&] { mouse(true); }, [&] { host(true); }, [&] { mouse(false); }, [&] { host(false); }}},
    };
    for (const auto& t : together)
    {
        SCOPED_TRACE(t.what);
        ASSERT_TRUE(audio.restart());
        for (const auto& step : t.steps)
            step();
        EXPECT_GT(audio.loudest(), 1.0e-3f) << "the key did not sound";
        xdotool("mousemove " + std::to_string(offX) + " " + std::to_string(offY));
        EXPECT_TRUE(silentAfterwards()) << "a note still sounds after both ended theirs";
        EXPECT_EQ(differing(restingKeys, keys()), 0) << "a key stays down: " << snapshot("key-down", 0, 0, 1000, 640);
    }
    EXPECT_EQ(audio.nonFinite(), 0);
}

TEST_F(EditorWindow, TheEditorChangesNoSampleOfTheSound)
{
    // A note that rings, a second one 0.8 s later, each held 0.6 s, as sample-exact MIDI over 1.6 s; the
    // host renders it at the real-time pace while the editor opens over the first note and
    // closes as the second starts. The same state renders the same MIDI in an instance that
    // never had an editor.
    constexpr int block = 512, length = 70560; // 1.6 s
    constexpr int secondAt = 35280;
    // Silent blocks first, in which a state that went in takes over from the sound before.
    constexpr int lead = 32 * block;
    std::vector<Vst3Host::TimedMidiEvent> events = {
        {0, juce::MidiMessage::noteOn(1, 57, 0.8f)},      {26460, juce::MidiMessage::noteOff(1, 57)},
        {secondAt, juce::MidiMessage::noteOn(1, 64, 0.7f)}, {secondAt + 26460, juce::MidiMessage::noteOff(1, 64)},
    };
    // Saw Otaf and Pad Chorus Phaser: a filter, a chorus and a phaser whose cards draw their
    // curves from the modules the audio thread plays.
    for (const int row : {12, 6})
    {
        SCOPED_TRACE("browser row " + std::to_string(row));
        if (editor == nullptr)
            editor = openEditor(*plugin, 0, 0);
        ASSERT_NE(editor, nullptr);
        click(rowX, rowY(row));
        settle(400);
        closeEditor(editor);
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        // The state goes in again, as it does into the instance without an editor.
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        settle(400);

        juce::AudioBuffer<float> withEditor(2, length);
        std::atomic<int> renderedTo{0};
        std::thread audio([&] {
            juce::AudioBuffer<float> buffer(2, block);
            for (int from = 0; from < lead; from += block)
            {
                juce::MidiBuffer none;
                buffer.clear();
                plugin->processBlock(buffer, none);
            }
            const auto start = std::chrono::steady_clock::now();
            for (int from = 0; from < length; from += block)
            {
                const int n = std::min(block, length - from);
                juce::MidiBuffer midi;
                for (const auto& e : events)
                    if (e.position >= from && e.position < from + n)
                        midi.addEvent(e.message, e.position - from);
                buffer.setSize(2, n, false, false, true);
                buffer.clear();
                plugin->processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    withEditor.copyFrom(c, from, buffer, c, 0, n);
                renderedTo = from + n;
                std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>((from + n) * 1.0e6 / 44100.0)));
            }
        });
        ASSERT_TRUE(settleUntil([&] { return renderedTo.load() >= 8000; }));
        editor = openEditor(*plugin, 0, 0);
        EXPECT_TRUE(settleUntil([&] { return renderedTo.load() >= secondAt - 2 * block; }, 10000));
        closeEditor(editor);
        settleUntil([&] { return renderedTo.load() >= length; }, 10000);
        audio.join();

        V3Test::HostParameterLog unused;
        juce::String error;
        auto alone = Vst3Host::loadBundle(juce::File(V3_VST3_BUNDLE), 44100.0, block, error);
        ASSERT_NE(alone, nullptr) << error;
        alone->setPlayConfigDetails(0, 2, 44100.0, block);
        alone->prepareToPlay(44100.0, block);
        alone->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        settle(400);
        auto shifted = events;
        for (auto& e : shifted)
            e.position += lead;
        juce::AudioBuffer<float> heard, without(2, length);
        std::thread([&] { heard = Vst3Host::renderEvents(*alone, shifted, lead + length, block); }).join();
        ASSERT_EQ(heard.getNumSamples(), lead + length);
        for (int c = 0; c < 2; ++c)
            without.copyFrom(c, 0, heard, c, lead, length);
        alone->releaseResources();
        alone.reset();

        EXPECT_GT(without.getMagnitude(0, length), 1.0e-3f);
        int firstDiffering = -1;
        for (int i = 0; i < length && firstDiffering < 0; ++i)
            for (int c = 0; c < 2; ++c)
                if (withEditor.getSample(c, i) != without.getSample(c, i))
                    firstDiffering = i;
        EXPECT_EQ(firstDiffering, -1) << "the sound differs with the editor open from sample " << firstDiffering;
    }
}

TEST_F(BrowsingWindow, TheBrowserScrollsToItsLastRowAndCopesWithAPresetGoneFromDisk)
{
    // User presets enough to run the list past the browser's height: copies of Saw Otaf under
    // names of their own ("Extra 01" .. "Extra 12").
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    const juce::String sawLeadLevel = parameterText(level); // the sound an instance starts with
    const char* source = std::getenv("V3_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::ifstream in(fs::path(source) / "content" / "presets" / "saw-otaf.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    fs::create_directories(userPresets());
    constexpr int extras = 12;
    for (int i = 1; i <= extras; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Extra %02d.zntp", i);
        std::ofstream(userPresets() / name, std::ios::binary) << text;
    }
    closeEditor(editor);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    parkPointer();

    // The list scrolls by the wheel; the last row then shows inside the browser and loads its
    // preset.
    const auto browser = [] { return capture(0, 52, 212, 484); };
    const auto top = browser();
    wheel(rowX, 300, -10);
    parkPointer();
    const auto scrolled = browser();
    ASSERT_GT(differing(top, scrolled), 200) << "the browser did not scroll: " << snapshot("scroll", 0, 0, 1000, 640);
    const int lastRowUnscrolled = firstUserRowY + 22 * (extras - 1);
    const int overflow = lastRowUnscrolled + 11 + 6 - (52 + 484);
    ASSERT_GT(overflow, 0) << "the rows fit without scrolling: nothing to test";
    load(lastRowUnscrolled - overflow);
    EXPECT_EQ(parameterText(level), "-25.0 dB") << "the last row did not load: " << snapshot("last-row", 0, 0, 1000, 640);
    const auto nameBox = [] { return capture(230, 10, 300, 34); };
    const auto extraName = nameBox();

    // A preset deleted since the list was made: its row loads nothing, says so, and the sound,
    // its name and its row stay as they were; the other rows still load.
    wheel(rowX, 300, 10);
    parkPointer();
    load(rowY(11)); // Saw Lead
    ASSERT_EQ(parameterText(level), sawLeadLevel) << snapshot("saw-lead", 0, 0, 1000, 640);
    const std::string before = state();
    const auto named = nameBox();
    EXPECT_GT(differing(extraName, named), 0);
    const auto quietHint = capture(hintX, hintY, hintW, hintH);
    fs::remove(userPresets() / "Extra 01.zntp");
    load(firstUserRowY);
    EXPECT_EQ(state(), before) << "the missing preset changed the sound";
    EXPECT_EQ(differing(named, nameBox()), 0) << "the header names the missing preset: " << snapshot("gone", 0, 0, 1000, 640);
    EXPECT_GT(differing(quietHint, capture(hintX, hintY, hintW, hintH)), 0) << "nothing said the preset was not read";
    load(rowY(12)); // Saw Otaf
    EXPECT_EQ(parameterText(level), "-25.0 dB") << "a row did not load after it: " << snapshot("after", 0, 0, 1000, 640);
}

// The bundle's editor while the host plays (label "display"): the preset browser loads every row
// the second time as the first, in sound, state and display; the output meters and the level
// history move with the sound at the host's extreme rates and block sizes, stand as high at
// each, and come to rest in silence. EditorPlayingDisplay.cpp has the keyboard, the browser's
// scrolling and the sound with the editor open.
#include "EditorPlayingSupport.h"
#include "tests/plugin/product/BundleBuffers.h"

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;
using namespace V3Test::EditorPlaying;

namespace
{
// The header (the preset's name) and the pages, without the bottom's meters and history.
constexpr int shownX = 0, shownY = 0, shownW = 1000, shownH = 534;

/** A short chord as the host plays it after a load: first blocks of silence, in which the load
    takes over from the sound before (its fade), then the chord. Only the chord is kept. */
juce::AudioBuffer<float> chordOn(juce::AudioPluginInstance& plugin)
{
    constexpr int lead = 2048, length = 3072;
    juce::MidiBuffer midi;
    for (const int key : {48, 55, 64})
    {
        midi.addEvent(juce::MidiMessage::noteOn(1, key, 0.8f), lead);
        midi.addEvent(juce::MidiMessage::noteOff(1, key), lead + 2048);
    }
    juce::AudioBuffer<float> out;
    std::thread([&] { out = Vst3Host::render(plugin, midi, lead + length, 512); }).join();
    juce::AudioBuffer<float> chord(2, length);
    for (int c = 0; c < 2; ++c)
        chord.copyFrom(c, 0, out, c, lead, length);
    return chord;
}

using BundleBuffers::same;
} // namespace

TEST_F(BrowsingWindow, EveryRowLoadsTheSameSoundAndDisplayTheSecondTime)
{
    for (int row = 0; row < shippedRows; ++row)
    {
        SCOPED_TRACE("browser row " + std::to_string(row));
        load(rowY(row));
        const std::string first = state();
        const auto shown = capture(shownX, shownY, shownW, shownH);
        const auto sound = chordOn(*plugin);
        load(rowY(row));
        EXPECT_EQ(state(), first) << "the second load left another state";
        EXPECT_EQ(differing(shown, capture(shownX, shownY, shownW, shownH)), 0)
            << "the second load shows otherwise: " << snapshot("second-" + std::to_string(row), 0, 0, 1000, 640);
        EXPECT_TRUE(same(chordOn(*plugin), sound)) << "the second load sounds otherwise";
    }
}

TEST_F(EditorWindow, TheMetersFollowTheSoundAndRestInSilenceAtEveryRateAndBlock)
{
    const auto meters = [] { return capture(14, 548, 20, 80); };
    // The newest columns of the level history, at its right end.
    const auto history = [] { return capture(200, 558, 10, 70); };
    // Rows of a capture that differ from the resting one: the bars' height, the history's
    // newest span.
    const auto rowsLit = [](const std::vector<juce::uint32>& rest, const std::vector<juce::uint32>& now) {
        const std::size_t w = rest.size() == 20 * 80 ? 20 : 10;
        int rows = 0;
        for (std::size_t row = 0; (row + 1) * w <= rest.size() && now.size() == rest.size(); ++row)
            rows += differing({rest.begin() + w * row, rest.begin() + w * (row + 1)}, {now.begin() + w * row, now.begin() + w * (row + 1)}, 8) > 0 ? 1 : 0;
        return rows;
    };
    xdotool("mousemove 1300 900");
    settle(300);
    const auto restingMeters = meters();
    const auto restingHistory = history();
    // One note, held: the bars stand as high at every rate and block size as in the first
    // case, whose blocks are longer than a reading's 33 ms (a sawtooth's peak, read each
    // 33 ms), and the history shows it.
    const struct
    {
        double rate;
        int block;
    } cases[] = {{22050.0, 8192}, {192000.0, 1}, {22050.0, 1}, {192000.0, 8192}};
    int referenceBars = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.rate)) + " Hz, blocks of " + std::to_string(c.block));
        plugin->releaseResources();
        plugin->setPlayConfigDetails(0, 2, c.rate, c.block);
        plugin->prepareToPlay(c.rate, c.block);
        settle(100);
        HostAudio audio(*plugin, c.rate, c.block);
        audio.send(juce::MidiMessage::noteOn(1, 57, 0.9f));
        // The lowest reading of the bars and of the history while the note sounds.
        settle(250);
        int bars = 1 << 30, band = 1 << 30;
        for (int look = 0; look < 4; ++look)
        {
            settle(100);
            bars = std::min(bars, rowsLit(restingMeters, meters()));
            band = std::min(band, rowsLit(restingHistory, history()));
        }
        if (referenceBars == 0)
        {
            referenceBars = bars;
            ASSERT_GT(bars, 20) << "the meters did not follow the note: " << snapshot("lit", 0, 500, 1000, 140);
            ASSERT_GT(band, 2) << "the history did not follow the note: " << snapshot("grown", 0, 500, 1000, 140);
        }
        EXPECT_NEAR(bars, referenceBars, referenceBars / 5) << "the bars stand otherwise (" << audio.frames() << " frames rendered): "
                                                         << snapshot("bars", 0, 500, 1000, 140);
        EXPECT_GT(band, 0) << "the history did not follow the note: " << snapshot("history", 0, 500, 1000, 140);
        audio.send(juce::MidiMessage::noteOff(1, 57));
        EXPECT_TRUE(settleUntil([&] { return differing(restingMeters, meters()) == 0 && differing(restingHistory, history()) == 0; }, 4000))
            << "the meters did not come to rest in silence: " << snapshot("rest", 0, 500, 1000, 140);
        audio.stop();
        EXPECT_EQ(audio.nonFinite(), 0);
    }
}

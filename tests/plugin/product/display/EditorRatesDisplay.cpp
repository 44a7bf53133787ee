// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display") while the host changes its sample rate and block size: what the pages draw at the
// new rate is what an editor opened at that rate draws.
#include "EditorInputSupport.h"

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

namespace
{
// The pages (the header, the browser and the output display are left out).
constexpr int pagesX = 228, pagesY = 90, pagesWidth = 772, pagesHeight = 440;
constexpr int filtersTab = 2; // Layer, Oscillators, Filters, Macros
} // namespace

TEST_F(EditorWindow, AFilterResponseShownWhileTheHostChangesTheRateIsDrawnAtTheNewRate)
{
    // Saw Otaf draws two responses: its filter module's and its oscillator's own filter's.
    click(rowX, rowY(12));
    settleUntilIdle();
    click(tabX(filtersTab), tabY);
    const auto pages = [] {
        xdotool("mousemove 1590 990");
        settleUntilIdle();
        return capture(pagesX, pagesY, pagesWidth, pagesHeight);
    };
    const std::vector<juce::uint32> at44100 = pages();
    const struct
    {
        double rate;
        int block;
    } changes[] = {{22050.0, 1}, {96000.0, 8192}, {192000.0, 37}};
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.rate);
        // As a host does with its editor open: stop, set the new rate and block, play on.
        plugin->releaseResources();
        plugin->setPlayConfigDetails(0, 2, change.rate, change.block);
        plugin->prepareToPlay(change.rate, change.block);
        juce::MidiBuffer chord;
        for (const int note : {48, 60, 64})
            chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        (void)Vst3Host::render(*plugin, chord, 8192, change.block);
        settle(300);
        const auto live = pages();
        const std::string liveShot = snapshot("live-" + std::to_string(static_cast<int>(change.rate)), 0, 0, frontWidth, frontHeight);
        closeEditor(editor);
        editor = openEditor(*plugin, 0, 0);
        ASSERT_NE(editor, nullptr);
        click(tabX(filtersTab), tabY);
        const auto reopened = pages();
        EXPECT_LT(differing(live, reopened, 8), 20)
            << "the open editor draws another response than one opened at this rate: " << liveShot << " vs "
            << snapshot("reopened-" + std::to_string(static_cast<int>(change.rate)), 0, 0, frontWidth, frontHeight);
        EXPECT_GT(differing(at44100, reopened, 8), 100) << "the responses drawn at 44.1 kHz and here are alike";
    }
}

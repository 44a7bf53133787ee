#include "tools/zntrender/InstrumentRenderer.h"

#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** Mean square of samples [from, to) seconds of a channel at 44.1 kHz. */
double channelEnergy(const std::vector<float>& channel, double fromSeconds, double toSeconds)
{
    const auto from = static_cast<std::size_t>(fromSeconds * 44100.0);
    const auto to = std::min(channel.size(), static_cast<std::size_t>(toSeconds * 44100.0));
    double sum = 0.0;
    for (std::size_t k = from; k < to; ++k)
        sum += static_cast<double>(channel[k]) * channel[k];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
}
} // namespace

// The shipped preset "string-split": the instrument's string-articulation player has two strings,
// "E" (open 40) and "A" (open 45), and publishes the string of each note; the low layer (panned
// left) passes group "E", the high layer (panned right) group "A". The shipped MIDI file plays
// keys 40, 45 and 44, half a second each: 40 only on "E" (fret 0); 45 on "A" at fret 0, nearer
// the hand at 0 than "E" at fret 5; 44 only on "E" (fret 4).
TEST(StringSplitPreset, EachNoteSoundsInTheLayerOfItsString)
{
    Tolvane::setMainThread();
    const std::string content = V3Test::sourceDir() + "/content";
    picojson::value preset;
    ASSERT_EQ(Tolvane::JsonText::parse(V3Test::readFile(content + "/presets/string-split.json"), preset), "");
    const std::string bytes = V3Test::readFile(content + "/midi/string-split.mid");
    ZntTools::MidiFileContent midi;
    std::string error;
    ASSERT_TRUE(ZntTools::readMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), midi, error)) << error;

    std::vector<float> left, right;
    {
        ZntRender::InstrumentRenderer renderer(44100.0f, 512);
        ASSERT_TRUE(renderer.loadState(preset, error)) << error;
        ASSERT_EQ(renderer.getNumLayers(), 2);
        ASSERT_TRUE(renderer.render(midi, 0.0, [&](const float* l, const float* r, int frames) {
            left.insert(left.end(), l, l + frames);
            right.insert(right.end(), r, r + frames);
            return true;
        }));
    }
    const struct
    {
        int key;
        double start;
        bool lowLayer;
    } notes[] = {{40, 0.0, true}, {45, 0.5, false}, {44, 1.0, true}};
    for (const auto& n : notes)
    {
        const double l = channelEnergy(left, n.start + 0.1, n.start + 0.4);
        const double r = channelEnergy(right, n.start + 0.1, n.start + 0.4);
        if (n.lowLayer)
        {
            EXPECT_GT(l, 1e-3) << "key " << n.key << " sounds in the low layer";
            EXPECT_LT(r, 1e-9) << "key " << n.key << " is dropped by the high layer";
        }
        else
        {
            EXPECT_GT(r, 1e-3) << "key " << n.key << " sounds in the high layer";
            EXPECT_LT(l, 1e-9) << "key " << n.key << " is dropped by the low layer";
        }
    }
    Tolvane::IExecutionner::releaseAll();
}

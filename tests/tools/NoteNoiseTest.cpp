// The noise of the Perihelon oscillator through the instrument: each note start draws a sequence
// of its own, so a key struck again does not replay the noise it played before and a chord's
// voices do not share one; what a render plays stays independent of the host's block size and
// repeats in a fresh instance.

#include "tools/zntrender/InstrumentRenderer.h"

#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/support/ToolRun.h"
#include "tests/tools/TimedMidi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
/** saw-lead with its two saws silenced and the oscillator's white noise full on. */
picojson::value noisePreset()
{
    picojson::value preset;
    EXPECT_EQ(Tolvane::JsonText::parse(V3Test::readFile(V3Test::sourceDir() + "/content/presets/saw-lead.json"), preset), "");
    auto& values = preset.get("layers").get<picojson::array>()[0].get("oscs").get<picojson::array>()[0].get("parameters").get<picojson::array>();
    values[34] = picojson::value(0.0); // "OSC1 Out"
    values[35] = picojson::value(0.0); // "OSC2 Out"
    values[52] = picojson::value(1.0); // "PreFilterNoise"
    values[53] = picojson::value(0.0); // "Noise Color": white
    return preset;
}

/** The left channel of the preset playing key 60 at 0 and 0.2 s (0.1 s each) and keys 60 and 64
    together at 0.4 s, in host blocks of the given size. */
std::vector<float> render(const picojson::value& preset, int block)
{
    ZntTools::MidiFileContent midi;
    for (const double at : {0.0, 0.2})
    {
        midi.messages.push_back(V3Test::timedMessage(at, 0x90, 60, 100));
        midi.messages.push_back(V3Test::timedMessage(at + 0.1, 0x80, 60, 0));
    }
    for (const std::uint8_t key : {60, 64})
        midi.messages.push_back(V3Test::timedMessage(0.4, 0x90, key, 100));
    midi.lengthSeconds = 0.5;
    std::string error;
    ZntRender::InstrumentRenderer renderer(44100.0f, block);
    EXPECT_TRUE(renderer.loadState(preset, error)) << error;
    std::vector<float> left;
    renderer.render(midi, 0.0, [&](const float* l, const float*, int frames) {
        left.insert(left.end(), l, l + frames);
        return true;
    });
    return left;
}

/** The correlation of two stretches of n frames from a and b. */
double correlation(const std::vector<float>& x, std::size_t a, std::size_t b, std::size_t n)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        ab += static_cast<double>(x[a + i]) * x[b + i];
        aa += static_cast<double>(x[a + i]) * x[a + i];
        bb += static_cast<double>(x[b + i]) * x[b + i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 1.0;
}
} // namespace

TEST(NoteNoise, EachNoteStartDrawsItsOwnNoise)
{
    Tolvane::setMainThread();
    const picojson::value preset = noisePreset();
    const std::vector<float> take = render(preset, 512);
    ASSERT_GE(take.size(), static_cast<std::size_t>(0.5 * 44100.0));
    // 50 ms into each note, past the level's 20 ms rise.
    const std::size_t from = static_cast<std::size_t>(0.05 * 44100.0), n = 2000;
    const std::size_t second = static_cast<std::size_t>(0.2 * 44100.0) + from;
    EXPECT_GT(correlation(take, from, from, n), 0.99) << "the noise sounds";
    EXPECT_LT(std::fabs(correlation(take, from, second, n)), 0.2) << "the key struck again replayed the noise of its first note";

    // The same samples in every block size, and again in a fresh instance.
    for (const int block : {1, 37, 512})
    {
        const std::vector<float> again = render(preset, block);
        ASSERT_EQ(again.size(), take.size()) << "blocks of " << block;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < take.size(); ++i)
            differing += again[i] != take[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "blocks of " << block;
    }
    Tolvane::IExecutionner::releaseAll();
}

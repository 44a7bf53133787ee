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
constexpr double kRate = 44100.0;

/** Mean square of samples [from, to) seconds of a channel. */
double channelEnergy(const std::vector<float>& channel, double fromSeconds, double toSeconds)
{
    const auto from = static_cast<std::size_t>(fromSeconds * kRate);
    const auto to = std::min(channel.size(), static_cast<std::size_t>(toSeconds * kRate));
    double sum = 0.0;
    for (std::size_t k = from; k < to; ++k)
        sum += static_cast<double>(channel[k]) * channel[k];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
}

/** The frequency of a sine in [from, to) seconds: rising zero crossings, placed between samples,
    over the whole periods between the first and the last. */
double sineFrequency(const std::vector<float>& x, double fromSeconds, double toSeconds)
{
    const auto from = static_cast<std::size_t>(fromSeconds * kRate);
    const auto to = std::min(x.size(), static_cast<std::size_t>(toSeconds * kRate));
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t k = from + 1; k < to; ++k)
        if (x[k - 1] < 0.0f && x[k] >= 0.0f)
        {
            const double at = static_cast<double>(k - 1) + x[k - 1] / (x[k - 1] - x[k]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

struct Stereo
{
    std::vector<float> left, right;
};

Stereo render(const ZntTools::MidiFileContent& midi)
{
    picojson::value preset;
    EXPECT_EQ(Tolvane::JsonText::parse(V3Test::readFile(V3Test::sourceDir() + "/content/presets/string-split.json"), preset), "");
    std::string error;
    ZntRender::InstrumentRenderer renderer(static_cast<float>(kRate), 512);
    EXPECT_TRUE(renderer.loadState(preset, error)) << error;
    EXPECT_EQ(renderer.getNumLayers(), 2);
    Stereo out;
    EXPECT_TRUE(renderer.render(midi, 0.0, [&](const float* l, const float* r, int frames) {
        out.left.insert(out.left.end(), l, l + frames);
        out.right.insert(out.right.end(), r, r + frames);
        return true;
    }));
    return out;
}
} // namespace

// The shipped preset "string-split": the instrument's string-articulation player puts each note
// on one of six strings tuned 21 semitones apart from note 0 (each reaching 24 notes, so every key
// has one) and publishes the string's group; the low layer (panned left) passes the three low
// strings, the high layer (panned right) the three high ones. Every key of an 88-key keyboard
// sounds, in one layer, at its pitch (a sine, which the oscillator runs an octave below its
// other shapes, raised an octave), and the two ends of the MIDI range sound too. Once key 60 at
// 130.6 Hz and keys 36-39 and 69-96 not at all.
TEST(StringSplitPreset, EveryKeySoundsAtItsPitchInOneLayer)
{
    Tolvane::setMainThread();
    std::vector<std::uint8_t> keys = {0, 127};
    for (int key = 21; key <= 108; ++key)
        keys.push_back(static_cast<std::uint8_t>(key));
    ZntTools::MidiFileContent midi;
    constexpr double step = 0.4;
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        midi.messages.push_back(V3Test::timedMessage(step * static_cast<double>(i), 0x90, keys[i], 100));
        midi.messages.push_back(V3Test::timedMessage(step * static_cast<double>(i) + 0.3, 0x80, keys[i], 0));
    }
    midi.lengthSeconds = step * static_cast<double>(keys.size());
    const Stereo out = render(midi);
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(keys[i]));
        const double start = step * static_cast<double>(i) + 0.05, end = step * static_cast<double>(i) + 0.3;
        const double l = channelEnergy(out.left, start, end), r = channelEnergy(out.right, start, end);
        ASSERT_GT(std::max(l, r), 1e-4) << "silent";
        EXPECT_LT(std::min(l, r), 1e-9) << "in both layers";
        if (keys[i] < 21 || keys[i] > 108)
            continue;
        const double hz = 440.0 * std::pow(2.0, (keys[i] - 69) / 12.0);
        EXPECT_NEAR(sineFrequency(l > r ? out.left : out.right, start, end) / hz, 1.0, 0.005);
    }
    Tolvane::IExecutionner::releaseAll();
}

// The shipped MIDI file plays keys 60, 64, 66 and 64, half a second each. From the hand's start
// at the 12th fret, 60 and 64 fall on the string of note 42 (frets 18 and 22); 66 lies past its
// 23rd fret, on the string of note 63 (fret 3), where the hand now stays: 64 again is that
// string's fret 1, nearer than fret 22 of the lower one. So the same key plays in the low layer
// coming from below and in the high one coming from above.
TEST(StringSplitPreset, TheHandChoosesTheStringOfEachNote)
{
    Tolvane::setMainThread();
    const std::string bytes = V3Test::readFile(V3Test::sourceDir() + "/content/midi/string-split.mid");
    ZntTools::MidiFileContent midi;
    std::string error;
    ASSERT_TRUE(ZntTools::readMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), midi, error)) << error;
    const Stereo out = render(midi);
    const struct
    {
        int key;
        double start;
        bool lowLayer;
    } notes[] = {{60, 0.0, true}, {64, 0.5, true}, {66, 1.0, false}, {64, 1.5, false}};
    for (const auto& n : notes)
    {
        SCOPED_TRACE(testing::Message() << "key " << n.key << " at " << n.start << " s");
        const double l = channelEnergy(out.left, n.start + 0.1, n.start + 0.4);
        const double r = channelEnergy(out.right, n.start + 0.1, n.start + 0.4);
        EXPECT_GT(n.lowLayer ? l : r, 1e-3) << "silent in its layer";
        EXPECT_LT(n.lowLayer ? r : l, 1e-9) << "sounds in the other layer";
    }
    Tolvane::IExecutionner::releaseAll();
}

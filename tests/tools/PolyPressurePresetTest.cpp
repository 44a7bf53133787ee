#include "tools/zntrender/InstrumentRenderer.h"

#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** Amplitude of the frequency hz in samples [from, to) of a mono signal at rate. */
double toneAmplitude(const std::vector<float>& signal, double hz, double rate, double fromSeconds, double toSeconds)
{
    const auto from = static_cast<std::size_t>(fromSeconds * rate);
    const auto to = std::min(signal.size(), static_cast<std::size_t>(toSeconds * rate));
    double re = 0.0, im = 0.0;
    for (std::size_t k = from; k < to; ++k)
    {
        const double phase = 6.283185307179586 * hz * static_cast<double>(k) / rate;
        re += signal[k] * std::cos(phase);
        im += signal[k] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(to - from);
}
} // namespace

// The shipped preset "poly-pressure-level": a sine layer at the keys' pitch whose per-voice
// "Level" follows the poly pressure of its own note ("nPAft", Min 0.5). The shipped MIDI file
// holds keys 60 and 66 from 0 s to 2 s and presses key 60 fully at 1 s: only that note grows
// (twice the level).
TEST(PolyPressurePreset, PressureRaisesOnlyThePressedNote)
{
    Tolvane::setMainThread();
    const std::string content = V3Test::sourceDir() + "/content";
    picojson::value preset;
    ASSERT_EQ(Tolvane::JsonText::parse(V3Test::readFile(content + "/presets/poly-pressure-level.json"), preset), "");
    const std::string bytes = V3Test::readFile(content + "/midi/poly-pressure.mid");
    ZntTools::MidiFileContent midi;
    std::string error;
    ASSERT_TRUE(ZntTools::readMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), midi, error)) << error;

    std::vector<float> left;
    {
        constexpr float rate = 44100.0f;
        ZntRender::InstrumentRenderer renderer(rate, 512);
        ASSERT_TRUE(renderer.loadState(preset, error)) << error;
        ASSERT_TRUE(renderer.render(midi, 0.0, [&](const float* l, const float*, int frames) {
            left.insert(left.end(), l, l + frames);
            return true;
        }));
    }
    ASSERT_GE(left.size(), 88000u);
    const double c4 = 261.6256, fSharp4 = 369.9944;
    const double pressedBefore = toneAmplitude(left, c4, 44100.0, 0.3, 0.95);
    const double pressedAfter = toneAmplitude(left, c4, 44100.0, 1.2, 1.95);
    const double otherBefore = toneAmplitude(left, fSharp4, 44100.0, 0.3, 0.95);
    const double otherAfter = toneAmplitude(left, fSharp4, 44100.0, 1.2, 1.95);
    ASSERT_GT(pressedBefore, 1e-3) << "both notes sound before the pressure";
    ASSERT_GT(otherBefore, 1e-3);
    // The sine sounds its key (the oscillator runs it an octave below its other shapes, and the
    // preset raises it that octave).
    EXPECT_LT(toneAmplitude(left, c4 / 2.0, 44100.0, 0.3, 0.95), 0.1 * pressedBefore) << "key 60 sounds an octave low";
    EXPECT_NEAR(pressedAfter / pressedBefore, 2.0, 0.25) << "the pressed note doubles its level";
    EXPECT_NEAR(otherAfter / otherBefore, 1.0, 0.1) << "the other note keeps its level";
    Tolvane::IExecutionner::releaseAll();
}

// The auto-tune: a glide snapped to semitones (measured with the library's pitch detector), the
// key and scale choice with its hysteresis, the retune step limit, the display keys and the
// range at a low sample rate.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/blocks/analysis/PitchDetector.h"
#include "dsp/effects/pitch/AutoTune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
AutoTune& tuner(EffectRig& rig) { return static_cast<AutoTune&>(rig.fx()); }

float semitonesFromA440(float hz) { return 12.0f * std::log2(hz / 440.0f); }

std::string note(J5Effect& fx)
{
    std::int64_t size = 0;
    const auto* text = static_cast<const char*>(fx.getData(fourCC("note"), &size));
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string("(null)");
}

float tune(J5Effect& fx)
{
    std::int64_t size = 0;
    const auto* v = static_cast<const float*>(fx.getData(fourCC("tune"), &size));
    EXPECT_EQ(size, 4);
    return v ? *v : 99.0f;
}

constexpr float chromatic = 9.0f / 13.0f;
constexpr float keyC = 3.0f / 11.0f;
} // namespace

TEST(AutoTune, ChromaticGlideSettlesOnSemitones)
{
    constexpr float fs = 48000.0f;
    EffectRig rig("AutoTune", fs, 512);
    rig.fx().setParameter(AutoTune::retuneTime, 0.0f); // 1 ms: every analysis lands on the target
    rig.fx().setParameter(AutoTune::scale, chromatic);
    rig.fx().setStreamInfo(&rig.info);
    // A slow glide through an octave, 220 to 440 Hz over 8 s.
    const int total = static_cast<int>(8.0f * fs);
    Stereo in(static_cast<std::size_t>(total)), out(static_cast<std::size_t>(total));
    double phase = 0.0;
    for (int i = 0; i < total; ++i)
    {
        const double hz = 220.0 * std::pow(2.0, static_cast<double>(i) / total);
        phase += 6.283185307179586 * hz / fs;
        in.left[static_cast<std::size_t>(i)] = in.right[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(phase));
    }
    rig.render(in, out, 512);
    EXPECT_EQ(out.left, out.right);

    PitchDetector detector;
    constexpr int window = 1024, maxLag = 600;
    detector.setSize(window, maxLag);
    int settled = 0, off = 0;
    float previous = -100.0f;
    for (int start = static_cast<int>(0.5f * fs); start + window + maxLag < total; start += 512)
    {
        float confidence = 0.0f;
        const float period = detector.detectPeriod(out.left.data() + start, 40, maxLag, &confidence);
        if (confidence < 0.9f)
        {
            previous = -100.0f;
            continue;
        }
        const float s = semitonesFromA440(fs / period);
        // A settled segment: two windows in a row agree within 3 cents.
        if (std::fabs(s - previous) < 0.03f)
        {
            ++settled;
            const float cents = 100.0f * std::fabs(s - std::round(s));
            if (cents > 8.0f)
            {
                ++off;
                ADD_FAILURE() << "at " << start / fs << " s the output sits " << cents << " cents off a semitone";
            }
        }
        previous = s;
    }
    EXPECT_GT(settled, 200) << "too few settled windows to judge";
    EXPECT_EQ(off, 0);
}

TEST(AutoTune, KeyAndScalePickTheNoteWithHysteresis)
{
    const float cSharp = 440.0f * std::pow(2.0f, 4.0f / 12.0f);
    const float belowCSharp = cSharp * std::pow(2.0f, -0.05f / 12.0f);
    struct Case
    {
        float first;  ///< Hz, 0 for none
        float second; ///< Hz
        const char* expected;
        const char* what;
    };
    for (const Case c : {Case{0.0f, cSharp, "D", "C# in C major goes up to D"},
                         Case{0.0f, belowCSharp, "C", "0.05 below C# goes to C, the nearer"},
                         Case{cSharp, belowCSharp, "D", "unless the previous target lay above"}})
    {
        SCOPED_TRACE(c.what);
        EffectRig rig("AutoTune");
        rig.fx().setParameter(AutoTune::key, keyC);
        rig.fx().setParameter(AutoTune::scale, 0.0f); // Major
        rig.fx().setParameter(AutoTune::retuneTime, 0.0f);
        AutoTune& fx = tuner(rig);
        if (c.first > 0.0f)
            fx.correctPitch(0, true, c.first, 2.0f);
        const float out = fx.correctPitch(0, true, c.second, 2.0f);
        EXPECT_EQ(note(fx), c.expected);
        const float landed = semitonesFromA440(out);
        EXPECT_NEAR(landed - std::round(landed), 0.0f, 1e-3f) << "on a semitone";
    }
}

TEST(AutoTune, RetuneStepIsLimitedAndTheDisplayClamped)
{
    EffectRig rig("AutoTune");
    rig.fx().setParameter(AutoTune::scale, 1.0f); // Root, key A: E is pulled 5 semitones up
    rig.fx().setParameter(AutoTune::retuneTime, 0.0f);
    AutoTune& fx = tuner(rig);
    const float e = 440.0f * std::pow(2.0f, 7.0f / 12.0f);
    fx.correctPitch(0, true, e, 2.0f);
    EXPECT_FLOAT_EQ(fx.getCorrection(), 2.0f) << "at most 2 semitones per analysis";
    EXPECT_FLOAT_EQ(tune(fx), 1.0f) << "the display never shows more than 1";
    EXPECT_EQ(note(fx), "A");
    fx.correctPitch(0, true, e, 2.0f);
    fx.correctPitch(0, true, e, 2.0f);
    EXPECT_NEAR(fx.getCorrection(), 5.0f, 1e-4f);

    EXPECT_EQ(fx.correctPitch(0, false, -1.0f, 2.0f), -1.0f);
    EXPECT_EQ(note(fx), "-");
    EXPECT_EQ(tune(fx), 0.0f);
    EXPECT_NEAR(fx.getCorrection(), 2.5f, 1e-4f) << "halves on every unlocked analysis";
}

// "Very High" reaches 1100 Hz, beyond fs / 32 at 22050 Hz: the voice limits the range there
// and the search stays inside its score array.
TEST(AutoTune, VeryHighRangeAtLowRateStaysInsideTheSearch)
{
    EffectRig rig("AutoTune", 22050.0f, 256);
    rig.fx().setParameter(AutoTune::range, 1.0f);
    rig.fx().setParameter(AutoTune::detection, 0.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(44100), out(44100);
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        const float t = static_cast<float>(i) / 22050.0f;
        in.left[i] = in.right[i] = 0.5f * std::sin(6.2831853f * 300.0f * t * (1.0f + t));
    }
    rig.render(in, out, 256);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GE(tuner(rig).getVoice().getMinimumLag(), 8.0f);
    EXPECT_NEAR(tuner(rig).getVoice().getMinimumLag(), 8.0f, 1e-3f);
}

TEST(AutoTune, RangeChangeTakesEffectAtTheNextBlock)
{
    EffectRig rig("AutoTune", 48000.0f, 256);
    Stereo in(256), out(256);
    rig.render(in, out, 256);
    EXPECT_NEAR(tuner(rig).getVoice().getMinimumLag(), 48000.0f / (4.0f * 600.0f), 1e-3f) << "Mid: 108 to 600 Hz";
    rig.fx().setParameter(AutoTune::range, 0.0f); // Very Low: 55 to 300 Hz
    EXPECT_NEAR(tuner(rig).getVoice().getMinimumLag(), 20.0f, 1e-3f) << "not before the block";
    rig.render(in, out, 256);
    EXPECT_NEAR(tuner(rig).getVoice().getMinimumLag(), 40.0f, 1e-3f);
    EXPECT_NEAR(tuner(rig).getVoice().getMaximumLag(), 48000.0f / 220.0f, 1e-2f);
}

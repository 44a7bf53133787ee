#include "ModulationRig.h"

#include "dsp/effects/modulation/VintageChorus.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace VChorusRow
{
enum : std::int64_t
{
    rate,
    depth,
    mix,
    feedback
};
} // namespace VChorusRow

namespace
{
using VChorusRig = ModRig<VintageChorus>;
} // namespace

TEST(VintageChorus, OffersThreeRowsAndKeepsFour)
{
    VChorusRig rig;
    EXPECT_EQ(rig.fx.getCount(0), 3);
    EXPECT_EQ(rig.fx.getCount(1), 4);
    EXPECT_EQ(rig.fx.findParameter("Feedback", 0), 3);
}

TEST(VintageChorus, MixAndFeedbackSetTheGains)
{
    const struct
    {
        float mix, feedback, dry, wet, feedbackGain;
        const char* what;
    } cases[] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, "Mix 0: dry only"},
        {1.0f, 0.0f, 0.71f, 0.2175f, 0.0f, "Mix 100 % without feedback"},
        {1.0f, 1.0f, 0.71f, 0.2175f * 0.56f, 0.44f, "Feedback 100 % lowers the wet gain to 0.56 of it"},
        {0.5f, 0.5f, 0.855f, 0.5f * (1.0f - 0.33f) * 0.435f * 0.5f, 0.33f, "halfway"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VChorusRig rig;
        rig.prepareWith(std::pair{VChorusRow::mix, c.mix}, std::pair{VChorusRow::feedback, c.feedback});
        EXPECT_NEAR(rig.fx.getDryTarget(), c.dry, 1e-6f);
        EXPECT_NEAR(rig.fx.getWetTarget(), c.wet, 1e-6f);
        EXPECT_NEAR(rig.fx.getFeedbackTarget(), c.feedbackGain, 1e-6f);
    }
}

TEST(VintageChorus, FilterCoefficientByRate)
{
    const struct
    {
        float fs, a;
    } cases[] = {{44100.0f, 0.672f}, {48000.0f, 0.637f}, {96000.0f, 0.376f}};
    for (const auto& c : cases)
    {
        VChorusRig rig(c.fs);
        EXPECT_NEAR(rig.fx.getFilterCoefficient(), c.a, 0.001f) << c.fs;
        EXPECT_EQ(rig.fx.getLineLength(), static_cast<int>(c.fs * 0.012f));
    }
}

TEST(VintageChorus, MixZeroPassesTheInputOnceTheGlideEnds)
{
    VChorusRig rig;
    rig.fx.setParameter(VChorusRow::mix, 0.0f);
    Stereo in(48000), out(48000);
    fillNoise(in, 0.5f, 3);
    rig.run(in, out);
    for (std::size_t i = 24000; i < 48000; i += 97)
    {
        ASSERT_EQ(out.left[i], in.left[i]) << i;
        ASSERT_EQ(out.right[i], in.right[i]) << i;
    }
    EXPECT_FALSE(rig.fx.isGliding());
}

TEST(VintageChorus, DepthZeroIsAPlainDelayOfTheBaseTime)
{
    // Depth 0, Mix 100 %: the wet signal is the filtered mono sum delayed by 1.75 ms and scaled by
    // 0.455 .. 0.5 with the LFO; a click shows up 84 samples later at 48 kHz.
    VChorusRig rig;
    rig.prepareWith(std::pair{VChorusRow::depth, 0.0f}, std::pair{VChorusRow::mix, 1.0f});
    Stereo in(2048), out(2048);
    in.left[100] = in.right[100] = 1.0f;
    rig.run(in, out);
    std::size_t peak = 0;
    for (std::size_t i = 101; i < 2048; ++i)
        if (std::fabs(out.left[i]) > std::fabs(out.left[peak]))
            peak = i;
    EXPECT_NEAR(static_cast<double>(peak), 100.0 + 84.0 + 2.0, 3.0) << "the low-pass adds a sample or two of group delay";
    EXPECT_EQ(out.left, out.right);
}

TEST(VintageChorus, LfoIndicatorTogglesAtTheRate)
{
    VChorusRig rig; // 1.8 Hz at the default
    Stereo in(512), out(512);
    fillSine(in, 440.0f, 48000.0f);
    int toggles = 0;
    float last = 0.0f;
    for (int b = 0; b < 48000 * 10 / 512; ++b)
    {
        rig.run(in, out);
        std::int64_t size = 0;
        const float v = *static_cast<const float*>(rig.fx.getData(fourCC("lfo "), &size));
        EXPECT_EQ(size, 4);
        if (v != last)
            ++toggles;
        last = v;
    }
    EXPECT_NEAR(toggles, 36, 2) << "two toggles per cycle, 1.8 cycles per second, over 10 s";
}

TEST(VintageChorus, SilentInputKeepsRenderingWhileAGlideRuns)
{
    VChorusRig rig(48000.0f, 480);
    Stereo silent(480), out(480);
    EXPECT_TRUE(rig.run(silent, out, true) & xvProcessFlags::outputSilent);
    rig.fx.setParameter(VChorusRow::mix, 1.0f); // starts a glide
    EXPECT_FALSE(rig.run(silent, out, true) & xvProcessFlags::outputSilent) << "the glide renders";
    int blocks = 0;
    while (blocks < 1000 && !(rig.run(silent, out, true) & xvProcessFlags::outputSilent))
        ++blocks;
    EXPECT_LT(blocks, 1000) << "the glide never ended";
    // Skipped blocks still move the LFO.
    const float before = rig.fx.getPhase();
    rig.run(silent, out, true);
    EXPECT_NEAR(rig.fx.getPhase(), std::fmod(before + 480.0f * rig.fx.getIncrement(), 2.0f), 1e-5f);
}

TEST(VintageChorus, SecondPrepareAtTheSameRateKeepsTheLineButClearsIt)
{
    VChorusRig rig;
    Stereo in(4800), out(4800);
    fillSine(in, 300.0f, 48000.0f);
    rig.run(in, out);
    const float* line = rig.fx.lineData();
    rig.fx.setStreamInfo(&rig.info);
    EXPECT_EQ(rig.fx.lineData(), line);
    for (int i = 0; i < rig.fx.getLineLength() + 3; ++i)
        ASSERT_EQ(line[i], 0.0f);
}

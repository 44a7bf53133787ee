#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/stereo/FrequencyShifter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
struct ShifterRig
{
    ShifterRig()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    void run(Stereo& in, Stereo& out)
    {
        std::uint64_t flags = 0;
        for (std::int64_t done = 0; done < static_cast<std::int64_t>(in.left.size()); done += 512)
            fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, in.left.size() - done), &flags, done);
    }
    xvStreamInfo info;
    FrequencyShifter fx{nullptr, nullptr};
};

/** Amplitude of hz in x from frame start on (a single-bin correlation). */
float levelAt(const std::vector<float>& x, float hz, std::size_t start = 12000)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = start; i < x.size(); ++i)
    {
        const double w = 6.283185307179586 * hz * static_cast<double>(i) / 48000.0;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return static_cast<float>(2.0 * std::sqrt(re * re + im * im) / static_cast<double>(x.size() - start));
}

/** Exp value 0.01 x 10^(6 n) = hz. */
float freqNormalised(float hz) { return std::log10(hz / 0.01f) / 6.0f; }
} // namespace

TEST(FrequencyShifter, ShiftsEachModeTheRightWay)
{
    const struct
    {
        const char* what;
        float mode;
        float leftHz, rightHz; // where 1000 Hz lands, shifted by 100 Hz
    } cases[] = {
        {"Up", 0.0f, 1100.0f, 1100.0f},
        {"Down", 1.0f / 3.0f, 900.0f, 900.0f},
        {"Stereo: left down, right up", 1.0f, 900.0f, 1100.0f},
    };
    for (const auto& c : cases)
    {
        ShifterRig rig;
        rig.fx.setParameter(0, c.mode);
        rig.fx.setParameter(1, freqNormalised(100.0f));
        rig.fx.setStreamInfo(&rig.info);
        Stereo in(48000), out(48000);
        V3Test::Effects::fillSine(in, 1000.0f, 48000.0f);
        rig.run(in, out);
        const float mirrorL = 2000.0f - c.leftHz, mirrorR = 2000.0f - c.rightHz;
        EXPECT_GT(levelAt(out.left, c.leftHz), 0.4f) << c.what;
        EXPECT_LT(levelAt(out.left, mirrorL), 0.02f) << c.what << ": the other sideband";
        EXPECT_GT(levelAt(out.right, c.rightHz), 0.4f) << c.what;
        EXPECT_LT(levelAt(out.right, mirrorR), 0.02f) << c.what;
        EXPECT_LT(levelAt(out.left, 1000.0f), 0.02f) << c.what << ": the carrier leaks";
    }

    ShifterRig ring;
    ring.fx.setParameter(0, 2.0f / 3.0f);
    ring.fx.setParameter(1, freqNormalised(100.0f));
    ring.fx.setStreamInfo(&ring.info);
    Stereo in(48000), out(48000);
    V3Test::Effects::fillSine(in, 1000.0f, 48000.0f);
    ring.run(in, out);
    EXPECT_NEAR(levelAt(out.left, 900.0f), 0.5f, 0.02f) << "Up & Down: both sidebands";
    EXPECT_NEAR(levelAt(out.left, 1100.0f), 0.5f, 0.02f);
}

TEST(FrequencyShifter, MixZeroAddsOnlyTheOffsetAndTinyShiftsStandStill)
{
    ShifterRig rig;
    rig.fx.setParameter(3, 0.0f);
    rig.fx.setStreamInfo(&rig.info);
    Stereo in(2048), out(2048);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    rig.run(in, out);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_EQ(out.left[i], in.left[i] + 1e-8f) << i;

    ShifterRig slow;
    slow.fx.setParameter(1, 0.0f); // 0.01 Hz: r = 4.2e-7, below 2e-6
    EXPECT_EQ(slow.fx.getIncrement(), 0);
    slow.run(in, out);
    EXPECT_EQ(slow.fx.getPhase(), 0);
    slow.fx.setParameter(1, 1.0f); // 10 kHz at 48 kHz: r = 0.4167
    EXPECT_NEAR(slow.fx.getIncrement(), 2.0 * 10000.0 / 48000.0 * 2147483648.0, 1000.0);
}

TEST(FrequencyShifter, ModeChangeWaitsForTheMixToFadeOut)
{
    ShifterRig rig;
    Stereo in(512), out(512);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    rig.run(in, out);
    rig.fx.setParameter(0, 1.0f / 3.0f); // "Down"
    rig.run(in, out);
    EXPECT_EQ(rig.fx.getActiveMode(), FrequencyShifter::up) << "switched before the fade";
    EXPECT_LT(rig.fx.getMix(), 1.0f);
    // Frame by frame, so the mix is read on the frame the mode changes (it rises from there).
    Stereo frameIn(1), frameOut(1);
    int frames = 0;
    while (rig.fx.getActiveMode() != FrequencyShifter::down && frames < 512000)
    {
        EXPECT_GE(rig.fx.getMix(), 0.0f);
        frameIn.left[0] = in.left[static_cast<std::size_t>(frames % 512)];
        frameIn.right[0] = in.right[static_cast<std::size_t>(frames % 512)];
        rig.run(frameIn, frameOut);
        ++frames;
    }
    EXPECT_EQ(rig.fx.getActiveMode(), FrequencyShifter::down);
    EXPECT_LT(rig.fx.getMix(), 0.02f);
    for (int b = 0; b < 400; ++b)
        rig.run(in, out);
    EXPECT_NEAR(rig.fx.getMix(), 1.0f, 1e-3f) << "the mix fades back in";
}

TEST(FrequencyShifter, FeedbackStaysBounded)
{
    ShifterRig rig;
    rig.fx.setParameter(2, 1.0f);
    rig.fx.setStreamInfo(&rig.info);
    Stereo in(48000, 1.5f), out(48000);
    rig.run(in, out);
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_LE(std::fabs(out.left[i]), 2.0f + 1e-6f) << i;
}

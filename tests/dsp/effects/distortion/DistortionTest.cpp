// Distortion: the averaging clipper, the high-cut law, mono sharing and the tail after a change.

#include "dsp/effects/distortion/Distortion.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct PreparedDistortion
{
    PreparedDistortion()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 480;
        fx.setStreamInfo(&info);
    }
    std::uint64_t block(Stereo& in, Stereo& out, bool silent)
    {
        std::uint64_t flags = silent ? xvProcessFlags::inputSilent : 0;
        fx.process(in.channels(), out.channels(), static_cast<std::int64_t>(in.left.size()), &flags, 0);
        return flags;
    }
    xvStreamInfo info;
    Distortion fx{nullptr, nullptr};
};
} // namespace

TEST(Distortion, ClipperAveragesTheClippedSegment)
{
    struct Case
    {
        float previous, next, average;
        const char* what;
    };
    for (const Case c : {Case{0.1f, 0.5f, 0.221875f, "crossing upward"}, Case{0.1f, 0.2f, 0.15f, "both below"}, Case{0.3f, 0.6f, 0.25f, "both above"},
                         Case{0.5f, 0.1f, 0.221875f, "crossing downward"}})
    {
        Waveshaper w;
        w.setAmount(0.25f, 0.0f);
        w.magnitude = c.previous;
        EXPECT_NEAR(Distortion::clipAverage(w, c.next), c.average, 1e-6f) << c.what;
        EXPECT_EQ(w.magnitude, c.next) << c.what;
    }
    // A sign change flips the direction and starts the segment from minus the clipped previous value.
    Waveshaper w;
    w.setAmount(0.25f, 0.0f);
    w.magnitude = 0.6f;
    EXPECT_NEAR(Distortion::clipAverage(w, -0.1f), -((-0.25f + 0.1f) * 0.5f) * -1.0f * -1.0f, 1e-6f);
    EXPECT_EQ(w.direction, -1.0f);
    for (float s : {1e30f, -1e30f, 5.0f})
        EXPECT_LE(std::fabs(Distortion::clipAverage(w, s)), 0.25f) << s;
}

TEST(Distortion, HighCutAtItsMaximumRisesToOnePointFive)
{
    PreparedDistortion p;
    p.fx.setParameter(Distortion::highCut, 1.0f);
    EXPECT_FLOAT_EQ(p.fx.getHighCutTarget(), 1.5f);
    p.fx.setParameter(Distortion::highCut, 0.75f);
    EXPECT_NEAR(p.fx.getHighCutTarget(), J5Effect::onePoleCoefficient(1000.0f * std::pow(20.0f, 0.75f) / 48000.0f), 1e-5f);
}

TEST(Distortion, MonoSharesTheWetSignalAndKeepsEachDrySide)
{
    PreparedDistortion p;
    p.fx.setParameter(Distortion::mixRow, std::sqrt(0.5f));
    p.fx.setStreamInfo(&p.info);
    Stereo in(480), out(480);
    fillSine(in, 220.0f, 48000.0f, 0.5f);
    for (std::size_t i = 0; i < in.right.size(); ++i)
        in.right[i] *= 0.5f;
    p.block(in, out, false);
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        const float wetL = (out.left[i] - in.left[i]) / 0.5f + in.left[i];
        const float wetR = (out.right[i] - in.right[i]) / 0.5f + in.right[i];
        ASSERT_NEAR(wetL, wetR, 1e-5f) << i;
    }
}

TEST(Distortion, AParameterChangeDuringSilenceRendersAnotherTail)
{
    PreparedDistortion p;
    Stereo silent(480), out(480);
    EXPECT_TRUE(p.block(silent, out, true) & xvProcessFlags::outputSilent);
    p.fx.setParameter(Distortion::drive, 0.7f);
    int rendered = 0;
    while (rendered < 100 && !(p.block(silent, out, true) & xvProcessFlags::outputSilent))
        ++rendered;
    // The drive glides for some blocks (each still a change), then one whole tail follows.
    EXPECT_GE(rendered, p.fx.getTailLength() / 480);
    EXPECT_LT(rendered, 100) << "never fell silent";
}

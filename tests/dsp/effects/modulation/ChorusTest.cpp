#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/modulation/Chorus.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace ChorusRow
{
enum : std::int64_t
{
    rate,
    depth,
    preDelay,
    feedback,
    wave,
    phase,
    mix
};
} // namespace ChorusRow

namespace
{
struct ChorusRig
{
    explicit ChorusRig(float rate = 48000.0f)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    /** Answers the flags of the last call. */
    std::uint64_t run(Stereo& in, Stereo& out, bool inputSilent = false)
    {
        std::uint64_t flags = 0;
        for (std::int64_t done = 0; done < static_cast<std::int64_t>(in.left.size()); done += 512)
        {
            flags = inputSilent ? xvProcessFlags::inputSilent : 0;
            fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, in.left.size() - done), &flags, done);
        }
        return flags;
    }
    xvStreamInfo info;
    Chorus fx{nullptr, nullptr};
};


void fillDistinct(Stereo& s)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = 0.5f * static_cast<float>(std::sin(0.031 * static_cast<double>(i)));
        s.right[i] = 0.4f * static_cast<float>(std::sin(0.017 * static_cast<double>(i) + 1.0));
    }
}
} // namespace

TEST(Chorus, LineIsFiftyMillisecondsAtEachRate)
{
    const struct
    {
        float rate;
        std::int32_t length;
    } cases[] = {{44100.0f, 2205}, {48000.0f, 2400}, {96000.0f, 4800}};
    for (const auto& c : cases)
    {
        ChorusRig rig(c.rate);
        EXPECT_EQ(rig.fx.getLineLength(), c.length) << c.rate;
    }
}

TEST(Chorus, MixZeroGivesTheInputPlusAConstantBelowTenMillionths)
{
    ChorusRig rig;
    rig.fx.setParameter(ChorusRow::mix, 0.0f);
    rig.fx.setParameter(ChorusRow::feedback, 1.0f);
    EXPECT_EQ(rig.fx.getFeedbackTarget(), 0.0f);
    rig.fx.setStreamInfo(&rig.info);
    Stereo in(48000), out(48000);
    fillDistinct(in);
    rig.run(in, out);
    for (std::size_t i = 0; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], in.left[i], 1e-7f) << i;
        ASSERT_NEAR(out.right[i], in.right[i], 1e-7f) << i;
    }
}

TEST(Chorus, FeedbackGateFollowsTheMixWithoutTouchingFeedback)
{
    ChorusRig rig;
    rig.fx.setParameter(ChorusRow::feedback, 0.8f);
    const struct
    {
        float mix;
        float feedback;
    } cases[] = {{0.5f, 0.245f * 0.8f}, {0.009f, 0.0f}, {0.01f, 0.245f * 0.8f}, {0.0f, 0.0f}, {1.0f, 0.245f * 0.8f}};
    for (const auto& c : cases)
    {
        rig.fx.setParameter(ChorusRow::mix, c.mix);
        EXPECT_FLOAT_EQ(rig.fx.getFeedbackTarget(), c.feedback) << "mix " << c.mix;
        EXPECT_FLOAT_EQ(rig.fx.getParameter(ChorusRow::feedback), 0.8f);
        EXPECT_FLOAT_EQ(rig.fx.getDryTarget(), 1.0f - c.mix * c.mix);
        EXPECT_FLOAT_EQ(rig.fx.getWetSendTarget(), 0.5f * c.mix - 0.25f * c.mix * c.mix);
    }
}

TEST(Chorus, ZeroOffsetReadsBothVoicesAtOnePosition)
{
    ChorusRig rig;
    rig.fx.setParameter(ChorusRow::phase, 0.5f); // 0 deg: a whole cycle
    rig.fx.setParameter(ChorusRow::feedback, 0.5f);
    rig.fx.setStreamInfo(&rig.info);
    Stereo in(24000), out(24000);
    fillDistinct(in);
    rig.run(in, out);
    const float dry = 1.0f - 0.25f;
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_NEAR(out.left[i] - dry * in.left[i], out.right[i] - dry * in.right[i], 1e-6f) << i;
    // At the default +90 deg the voices differ.
    ChorusRig offsetRig;
    Stereo other(24000);
    offsetRig.run(in, other);
    double difference = 0.0;
    for (std::size_t i = 12000; i < in.left.size(); ++i)
        difference += std::fabs((other.left[i] - dry * in.left[i]) - (other.right[i] - dry * in.right[i]));
    EXPECT_GT(difference, 1.0);
}

TEST(Chorus, WetPartFadesInAfterSetStreamInfo)
{
    ChorusRig rig;
    rig.fx.setParameter(ChorusRow::mix, 1.0f); // dry 0: the output is the wet part alone
    rig.fx.setStreamInfo(&rig.info);
    Stereo in(48000, 0.5f), out(48000);
    rig.run(in, out);
    // The line needs pre-delay (6 ms) before anything comes back; then the send rises over blocks.
    EXPECT_LT(std::fabs(out.left[200]), 1e-6f);
    const float early = std::fabs(out.left[1024]);
    const float late = std::fabs(out.left[40000]);
    EXPECT_LT(early, 0.8f * late);
    EXPECT_NEAR(late, 2.0f * 0.5f * 0.25f * 2.0f, 0.01f); // two taps of the sum 1.0 x send 0.25
}

TEST(Chorus, LfoIndicatorBlinksWithTheLeftPhase)
{
    ChorusRig rig;
    rig.fx.setParameter(ChorusRow::rate, 1.0f); // 10 Hz
    Stereo in(512), out(512);
    int on = 0, off = 0;
    for (int b = 0; b < 100; ++b)
    {
        fillDistinct(in);
        rig.run(in, out);
        std::int64_t size = 0;
        const auto* v = static_cast<const float*>(rig.fx.getData(fourCC("lfo "), &size));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(size, 4);
        EXPECT_TRUE(*v == 0.0f || *v == 1.0f);
        (*v == 1.0f ? on : off)++;
    }
    EXPECT_GT(on, 20);
    EXPECT_GT(off, 20);
}

TEST(Chorus, SilentInputAfterTheTailRendersOnlyForAPendingChange)
{
    ChorusRig rig;
    Stereo silent(480), out(480, 7.0f);
    int settling = 0; // the fade-in after setStreamInfo renders silent input until it settles
    while (settling < 400 && !(rig.run(silent, out, true) & xvProcessFlags::outputSilent))
        ++settling;
    EXPECT_GT(settling, 2);
    EXPECT_LT(settling, 400);
    std::uint64_t flags = xvProcessFlags::inputSilent;
    out = Stereo(480, 7.0f);
    rig.fx.process(silent.channels(), out.channels(), 480, &flags, 0);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    EXPECT_EQ(out.left[0], 7.0f);

    const struct
    {
        std::int64_t row;
        bool renders;
    } cases[] = {{ChorusRow::rate, false}, {ChorusRow::depth, true}, {ChorusRow::mix, true}, {ChorusRow::wave, true}};
    for (const auto& c : cases)
    {
        rig.fx.setParameter(c.row, 0.3f);
        flags = xvProcessFlags::inputSilent;
        rig.fx.process(silent.channels(), out.channels(), 480, &flags, 0);
        EXPECT_EQ((flags & xvProcessFlags::outputSilent) == 0, c.renders) << "row " << c.row;
        for (int b = 0; b < 400; ++b)
        {
            flags = xvProcessFlags::inputSilent;
            rig.fx.process(silent.channels(), out.channels(), 480, &flags, 0);
        }
    }
}

TEST(Chorus, ExtremeRowsKeepReadsInsideTheLine)
{
    const float ends[] = {0.0f, 1.0f};
    for (float r : ends)
        for (float d : ends)
            for (float p : ends)
                for (float f : ends)
                {
                    ChorusRig rig(44100.0f);
                    rig.fx.setParameter(ChorusRow::rate, r);
                    rig.fx.setParameter(ChorusRow::depth, d);
                    rig.fx.setParameter(ChorusRow::preDelay, p);
                    rig.fx.setParameter(ChorusRow::feedback, f);
                    rig.fx.setParameter(ChorusRow::mix, 1.0f);
                    rig.fx.setStreamInfo(&rig.info);
                    Stereo in(44100), out(44100);
                    std::uint32_t s = 1;
                    for (std::size_t i = 0; i < in.left.size(); ++i)
                    {
                        s = s * 1664525u + 1013904223u;
                        in.left[i] = in.right[i] = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
                    }
                    rig.run(in, out);
                    EXPECT_TRUE(V3Test::Effects::allFinite(out)) << r << " " << d << " " << p << " " << f;
                }
}

// SaturationFilter: the faded, idle-completed change of saturation kind, immediate cutoff and
// resonance, the output gain law and the channel handling.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/filter/SaturationFilter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
SaturationFilter& sat(EffectRig& rig) { return static_cast<SaturationFilter&>(rig.fx()); }

/** Some drive (the cores are silent without it), applied at once. */
void drive(EffectRig& rig)
{
    rig.fx().setParameter(SaturationFilter::drive, 0.3f);
    rig.fx().setStreamInfo(&rig.info);
}

float peak(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    float p = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

/** Renders blocks of a 300 Hz sine, calling idle between blocks when asked. */
Stereo renderSine(EffectRig& rig, std::size_t frames, bool idle)
{
    Stereo in(frames), out(frames);
    fillSine(in, 300.0f, 48000.0f);
    for (std::size_t done = 0; done < frames; done += 480)
    {
        std::uint64_t flags = 0;
        rig.fx().process(in.channels(), out.channels(), 480, &flags, static_cast<std::int64_t>(done));
        if (idle)
            rig.fx().idle();
    }
    return out;
}
} // namespace

TEST(SaturationFilter, KindChangeFadesOutWaitsForIdleAndFadesIn)
{
    for (bool idle : {true, false})
    {
        SCOPED_TRACE(idle ? "with idle" : "without idle");
        EffectRig rig("SaturationFilter", 48000.0f, 480);
        drive(rig);
        (void)renderSine(rig, 9600, idle); // faded in and settled
        ASSERT_EQ(sat(rig).changeState(), SaturationFilter::settled);
        rig.fx().setParameter(SaturationFilter::saturationType, 0.6f); // "Hard Clip"
        const Stereo out = renderSine(rig, 9600, idle);
        // 30 ms (1440 frames) out: still sounding in the first 20 ms.
        EXPECT_GT(peak(out.left, 0, 960), 0.01f);
        if (idle)
        {
            EXPECT_GT(peak(out.left, 4800, 9600), 0.01f) << "faded in after idle";
            EXPECT_EQ(sat(rig).changeState(), SaturationFilter::settled);
            EXPECT_EQ(sat(rig).digitalCore(0).saturationType, 3);
        }
        else
        {
            EXPECT_EQ(peak(out.left, 1920, 9600), 0.0f) << "silent while nobody reconfigures the cores";
            EXPECT_EQ(sat(rig).changeState(), SaturationFilter::waitingForIdle);
            rig.fx().idle();
            EXPECT_EQ(sat(rig).changeState(), SaturationFilter::reconfigured);
        }
    }
}

TEST(SaturationFilter, CutoffAndResonanceReachTheCoresAtOnce)
{
    EffectRig rig("SaturationFilter");
    const float digitalBefore = sat(rig).digitalCore(1).cutoff, analogueBefore = sat(rig).analogueCore(1).cutoff;
    rig.fx().setParameter(SaturationFilter::cutoff, 0.2f);
    EXPECT_LT(sat(rig).digitalCore(1).cutoff, digitalBefore);
    EXPECT_LT(sat(rig).analogueCore(1).cutoff, analogueBefore);
    const float resonanceBefore = sat(rig).digitalCore(0).resonanceFeedback;
    rig.fx().setParameter(SaturationFilter::resonance, 0.9f);
    EXPECT_NE(sat(rig).digitalCore(0).resonanceFeedback, resonanceBefore);
    EXPECT_EQ(sat(rig).changeState(), SaturationFilter::reconfigured) << "no fade";
}

TEST(SaturationFilter, OutputGainIsTheNormalisedValue)
{
    EffectRig full("SaturationFilter", 48000.0f, 480), half("SaturationFilter", 48000.0f, 480);
    drive(full);
    half.fx().setParameter(SaturationFilter::outputGain, 0.5f);
    drive(half);
    const Stereo a = renderSine(full, 4800, false), b = renderSine(half, 4800, false);
    for (std::size_t i = 2000; i < 4800; i += 131)
        EXPECT_NEAR(b.left[i], 0.5f * a.left[i], 1e-6f) << i;
}

TEST(SaturationFilter, ChannelCountsOneAndFour)
{
    EffectRig mono("SaturationFilter");
    mono.info.inputChannels = 1;
    drive(mono);
    EXPECT_EQ(sat(mono).coreCount(), 2);
    Stereo in(480), out(480);
    fillSine(in, 300.0f, 48000.0f);
    mono.render(in, out, 480);
    EXPECT_GT(peak(out.right, 0, 480), 0.0f) << "two channels still run";

    // Four announced: the cores grow, the first two channels are processed, the others untouched.
    EffectRig quad("SaturationFilter");
    quad.info.inputChannels = 4;
    drive(quad);
    EXPECT_EQ(sat(quad).coreCount(), 4);
    Stereo qin(480), qout(480);
    fillSine(qin, 300.0f, 48000.0f);
    qout.extra[0].assign(480, 7.0f);
    qout.extra[1].assign(480, 7.0f);
    quad.render(qin, qout, 480);
    EXPECT_EQ(peak(qout.extra[0], 0, 480), 7.0f);
    EXPECT_EQ(qout.extra[1][479], 7.0f);
    EXPECT_GT(peak(qout.left, 0, 480), 0.0f);
}

TEST(SaturationFilter, PreparingAgainPlaysAsANewEffectInBothModes)
{
    // setStreamInfo clears every core: what a run left in the stages, loop, biases, hold and the
    // cutoff's glide is gone, so a prepared-again effect renders what a new one renders.
    Stereo in(24000);
    fillSine(in, 440.0f, 48000.0f);
    for (float mode : {0.0f, 1.0f})
    {
        SCOPED_TRACE(mode > 0.5f ? "VCF" : "DCF");
        EffectRig rig("SaturationFilter");
        rig.fx().setParameter(SaturationFilter::filterMode, mode);
        rig.fx().setStreamInfo(&rig.info);
        Stereo first(24000), again(24000);
        rig.render(in, first, 512);
        rig.fx().setStreamInfo(&rig.info);
        rig.render(in, again, 512);
        EXPECT_EQ(first.left, again.left);
        EXPECT_EQ(first.right, again.right);
    }
}

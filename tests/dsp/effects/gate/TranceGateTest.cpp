// The trance gate: gate edges on the tempo grid, mix, pan patterns, the stepped LFO, swing,
// negative transport positions, the clock through silence, the step-count key and the groove.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/gate/TranceGate.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
TranceGate& gateOf(EffectRig& rig) { return static_cast<TranceGate&>(rig.fx()); }

constexpr int stepFrames = 6000; // 1/16 at 120 BPM, 48 kHz

/** A rig with the gate in mode Off (unless given) on the "Straight" pattern, prepared. */
void prepare(EffectRig& rig, float filterMode = 0.0f)
{
    rig.fx().setParameter(TranceGate::filterMode, filterMode);
    rig.fx().setStreamInfo(&rig.info);
}

std::int32_t stepKey(TranceGate& g)
{
    std::int64_t size = 0;
    return *static_cast<const std::int32_t*>(g.getData(46, &size));
}
} // namespace

TEST(TranceGate, StraightPatternAttacksOnEveryGridStepAndReleasesAfterTheHold)
{
    EffectRig rig("TranceGate");
    prepare(rig);
    Stereo in(stepFrames * 8, 1.0f), out(stepFrames * 8);
    rig.render(in, out, 512);
    // Attack 25 %: the ramp climbs exp(6.9 x 0.75^2) per step length, so the gain (level 2 x
    // weight 0.5 x ramp) passes 0.5 that many frames after the step start.
    const double attackFactor = std::exp(6.9 * 0.5625);
    const auto upAt = static_cast<int>(std::ceil(0.5 * stepFrames / attackFactor));
    // Release 25 %: after the hold (half the step) the level falls by exp(-exp(6.3 - 1.575) / fs).
    const double releasePerFrame = std::exp(6.3 - 6.3 * 0.25) / 48000.0;
    const auto downAt = stepFrames / 2 + static_cast<int>(std::log(2.0) / releasePerFrame);
    for (int k = 1; k < 8; ++k)
    {
        const int s = k * stepFrames;
        int up = -1, down = -1;
        for (int i = s - 100; i < s + stepFrames - 100; ++i)
        {
            if (up < 0 && out.left[i - 1] < 0.5f && out.left[i] >= 0.5f)
                up = i - s;
            if (up >= 0 && down < 0 && out.left[i - 1] >= 0.5f && out.left[i] < 0.5f)
                down = i - s;
        }
        EXPECT_NEAR(up, upAt, 2) << "step " << k;
        EXPECT_NEAR(down, downAt, 3) << "step " << k;
        EXPECT_NEAR(out.left[s + stepFrames / 4], 1.0f, 1e-3f) << "holds at gain 1, step " << k;
        EXPECT_EQ(out.left[s + 100], out.right[s + 100]);
    }
}

TEST(TranceGate, MixZeroPassesTheInputInEveryMode)
{
    for (int mode = 0; mode < 5; ++mode)
    {
        SCOPED_TRACE(mode);
        EffectRig rig("TranceGate");
        rig.fx().setParameter(TranceGate::mix, 0.0f);
        prepare(rig, static_cast<float>(mode) / 4.0f);
        Stereo in(24000), out(24000);
        fillSine(in, 330.0f, 48000.0f);
        rig.render(in, out, 512);
        const float raised = mode == TranceGate::phaser ? 1e-8f : 0.0f;
        for (std::size_t i = 0; i < in.left.size(); ++i)
            ASSERT_EQ(out.left[i], in.left[i] + raised) << "frame " << i;
    }
}

TEST(TranceGate, LeftRightPanPatternAlternatesSides)
{
    EffectRig rig("TranceGate");
    rig.fx().setParameter(TranceGate::pattern, 7.0f / 31.0f); // "L/R Pan"
    prepare(rig);
    Stereo in(stepFrames * 6, 1.0f), out(stepFrames * 6);
    rig.render(in, out, 500);
    for (int k = 1; k < 6; ++k)
    {
        const int i = k * stepFrames + 1000;
        const float near = k % 2 ? out.right[i] : out.left[i];
        const float far = k % 2 ? out.left[i] : out.right[i];
        EXPECT_NEAR(near, 1.5f, 1e-3f) << "level 3 x 0.5 on the panned side, step " << k;
        EXPECT_LT(far, 0.02f) << "step " << k;
    }
}

TEST(TranceGate, FourStepLfoMovesTheFrequencyExponentByMinusFourZeroFourZero)
{
    EffectRig rig("TranceGate", 48000.0f, stepFrames);
    rig.fx().setParameter(TranceGate::lfoMod, 1.0f);
    rig.fx().setParameter(TranceGate::lfoSteps, 3.0f / 20.0f); // "4 steps"
    prepare(rig, 0.25f);
    Stereo in(stepFrames), out(stepFrames); // silence-free zeros: energy stays below the log floor
    in.left.assign(stepFrames, 1e-9f);
    in.right = in.left;
    const float expected[] = {-4.0f, 0.0f, 4.0f, 0.0f};
    for (int k = 0; k < 8; ++k)
    {
        rig.render(in, out, stepFrames);
        TranceGate& g = gateOf(rig);
        EXPECT_EQ(g.getStepNumber(), k);
        // Cutoff byte 75 gives 6.9 x 0.5; cutoff and env-mod rows at their centres add nothing.
        EXPECT_NEAR(g.getFrequencyExponent() - 3.45f, expected[k % 4], 1e-5f) << "step " << k;
    }
}

TEST(TranceGate, SwingSlowsEvenStepsAndSpeedsOddOnes)
{
    EffectRig rig("TranceGate", 48000.0f, 1);
    rig.fx().setParameter(TranceGate::swing, 1.0f); // s = 1/6
    prepare(rig);
    Stereo one(1, 0.5f), out(1);
    rig.render(one, out, 1);
    TranceGate& g = gateOf(rig);
    EXPECT_NEAR(g.getPhaseIncrement(), (5.0f / 6.0f) / stepFrames, 1e-9f);
    int frame = 1;
    while (g.getStepNumber() == 0 && frame < 20000)
    {
        rig.render(one, out, 1);
        ++frame;
    }
    ASSERT_EQ(g.getStepNumber(), 1);
    EXPECT_NEAR(frame - 1, 7200, 1) << "the even step lasts 6/5 of its length";
    const double t = (frame - 1) / 24000.0;
    EXPECT_NEAR(g.getPhaseIncrement() * (0.5 - t) * 24000.0, 7.0 / 6.0, 1e-3);
}

TEST(TranceGate, PositionBeforeZeroCountsStepsDownAndWrapsTheIndex)
{
    EffectRig rig("TranceGate", 48000.0f, 64);
    rig.info.songPosition = -1.0;
    prepare(rig);
    Stereo in(64, 0.5f), out(64);
    rig.processOnce(in, out, 64, false);
    EXPECT_EQ(gateOf(rig).getStepNumber(), -4);
    EXPECT_EQ(stepKey(gateOf(rig)), 12);
    EXPECT_NEAR(gateOf(rig).getPhaseIncrement(), 1.0f / stepFrames, 1e-9f);
}

TEST(TranceGate, SilentInputBeyondTheTailKeepsThePatternsPlace)
{
    EffectRig rig("TranceGate", 48000.0f, 500);
    prepare(rig);
    Stereo loud(500, 0.5f), silent(500), out(500, 9.0f);
    rig.render(loud, out, 500);
    std::uint64_t flags = 0;
    for (int b = 0; b < 40; ++b)
        flags = rig.render(silent, out, 500, true);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    // 41 blocks of 500 frames: the clock is in step 41 x 500 / 6000.
    EXPECT_EQ(gateOf(rig).getStepNumber(), 41 * 500 / stepFrames);
    out.left.assign(500, 9.0f);
    rig.render(silent, out, 500, true);
    EXPECT_EQ(out.left[0], 9.0f) << "not written";
}

TEST(TranceGate, StepCountKeyLimitsThePlayedSlots)
{
    EffectRig rig("TranceGate", 48000.0f, stepFrames);
    prepare(rig);
    const std::uint8_t four = 4;
    ASSERT_TRUE(rig.fx().setData(48, &four, 1));
    Stereo in(stepFrames, 0.5f), out(stepFrames);
    int highest = 0;
    for (int k = 0; k < 12; ++k)
    {
        rig.render(in, out, stepFrames);
        EXPECT_EQ(stepKey(gateOf(rig)), k % 4);
        highest = std::max(highest, stepKey(gateOf(rig)));
    }
    EXPECT_EQ(highest, 3);
}

namespace
{
/** A parent that offers a groove record under "grve". */
struct GrooveParent : xvDSP_Parent
{
    float record[16];
    int asked = 0;
    const void* getData(std::int32_t key, std::int64_t* size) override
    {
        if (key != fourCC("grve"))
            return xvDSP_Parent::getData(key, size);
        ++asked;
        *size = sizeof record;
        return record;
    }
};
} // namespace

TEST(TranceGate, IdleTakesTheParentsGrooveEveryTenthCall)
{
    GrooveParent parent;
    std::fill(std::begin(parent.record), std::end(parent.record), 0.05f);
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = stepFrames;
    info.setTempo(120.0);
    TranceGate gate(&parent, &info);
    gate.setStreamInfo(&info);
    gate.idle();
    EXPECT_EQ(parent.asked, 1) << "the first call asks";
    for (int i = 0; i < 9; ++i)
        gate.idle();
    EXPECT_EQ(parent.asked, 1);
    gate.idle();
    EXPECT_EQ(parent.asked, 2);
    Stereo in(stepFrames, 0.5f), out(stepFrames);
    std::uint64_t flags = 0;
    gate.process(in.channels(), out.channels(), stepFrames, &flags, 0);
    // The step started at frame 0 ends 0.05 beats late: h - t = 0.25 + 0.05.
    EXPECT_NEAR(gate.getPhaseIncrement(), 1.0f / (0.3f * 24000.0f), 1e-9f);

    TranceGate orphan(nullptr, &info);
    orphan.idle(); // without a parent nothing is asked and nothing changes
    orphan.setStreamInfo(&info);
    orphan.process(in.channels(), out.channels(), stepFrames, &flags, 0);
    EXPECT_NEAR(orphan.getPhaseIncrement(), 1.0f / stepFrames, 1e-9f);
}

TEST(TranceGate, PatternRowShowsTheNamesOfThisInstance)
{
    TranceGate gate(nullptr, nullptr);
    const xvParameterInfo* row = gate.getParameterInfo(TranceGate::pattern);
    ASSERT_NE(row, nullptr);
    char text[32];
    row->type->getValueText(text, sizeof text, 7.0f / 31.0f);
    EXPECT_STREQ(text, "L/R Pan");
    EXPECT_EQ(gate.getCount(0), 13);
    EXPECT_EQ(gate.getCount(1), 45);
    EXPECT_EQ(gate.getParameterInfo(13)->type, nullptr);
    EXPECT_STREQ(gate.getParameterInfo(44)->id, "Pattern32");
}

#include "ModulationRig.h"

#include "dsp/effects/modulation/VintagePhaser.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace VPhaserRow
{
enum : std::int64_t
{
    rate,
    depth,
    feedback,
    offset,
    offsetType,
    model,
    mix
};
/** Normalised Model values of the four models. */
constexpr float vibe = 0.0f, stone = 1.0f / 3.0f, ninety = 2.0f / 3.0f, tron = 1.0f;
} // namespace VPhaserRow

namespace
{
using VPhaserRig = ModRig<VintagePhaser>;
}

TEST(VintagePhaser, MixGains)
{
    const struct
    {
        float mix, wet, dry;
    } cases[] = {{0.0f, 0.0f, 1.0f}, {0.5f, 0.75f, 0.75f}, {1.0f, 1.0f, 0.0f}};
    for (const auto& c : cases)
    {
        VPhaserRig rig;
        rig.prepareWith(std::pair{VPhaserRow::mix, c.mix});
        EXPECT_FLOAT_EQ(rig.fx.getWetGain(), c.wet) << c.mix;
        EXPECT_FLOAT_EQ(rig.fx.getDryGain(), c.dry) << c.mix;
    }
}

TEST(VintagePhaser, MixZeroPassesTheInputPlusTheGuardOrExactlyForTron)
{
    const struct
    {
        float model;
        float added;
    } cases[] = {{VPhaserRow::vibe, 1e-8f}, {VPhaserRow::stone, 1e-8f}, {VPhaserRow::ninety, 1e-8f}, {VPhaserRow::tron, 0.0f}};
    for (const auto& c : cases)
    {
        VPhaserRig rig;
        rig.prepareWith(std::pair{VPhaserRow::mix, 0.0f}, std::pair{VPhaserRow::model, c.model});
        Stereo in(4096), out(4096);
        fillNoise(in, 0.5f, 9);
        rig.run(in, out);
        for (std::size_t i = 0; i < in.left.size(); ++i)
            ASSERT_EQ(out.left[i], in.left[i] + c.added) << "model " << c.model << " frame " << i;
    }
}

TEST(VintagePhaser, FeedbackAtZeroByModel)
{
    const struct
    {
        float model, feedback;
    } cases[] = {{VPhaserRow::vibe, -0.1f}, {VPhaserRow::ninety, -0.1f}, {VPhaserRow::stone, 0.0f}, {VPhaserRow::tron, 0.0f}};
    for (const auto& c : cases)
    {
        VPhaserRig rig;
        rig.prepareWith(std::pair{VPhaserRow::feedback, 0.0f}, std::pair{VPhaserRow::model, c.model});
        EXPECT_FLOAT_EQ(rig.fx.getFeedback(), c.feedback) << c.model;
    }
    VPhaserRig full;
    full.prepareWith(std::pair{VPhaserRow::feedback, 1.0f}, std::pair{VPhaserRow::model, VPhaserRow::tron});
    EXPECT_FLOAT_EQ(full.fx.getFeedback(), 0.8f);
}

TEST(VintagePhaser, RateOffsetRunsTheRightLfoAtAPercentage)
{
    VPhaserRig rig;
    rig.prepareWith(std::pair{VPhaserRow::offsetType, 1.0f}, std::pair{VPhaserRow::offset, 0.0f});
    EXPECT_NEAR(rig.fx.getRateOffsetIncrement(), 0.25f * rig.fx.getIncrement(), 1e-9f);
    EXPECT_STREQ(rig.fx.getParameterInfo(VPhaserRow::offset)->type->getUnit(), "%");
    rig.fx.setParameter(VPhaserRow::rate, 1.0f); // a Rate change re-derives the right increment
    EXPECT_NEAR(rig.fx.getRateOffsetIncrement(), 0.25f * rig.fx.getIncrement(), 1e-9f);
    // Over a run the right phase covers a quarter of the left's distance.
    rig.fx.setStreamInfo(&rig.info);
    Stereo in(64 * 100), out(64 * 100);
    fillNoise(in, 0.1f);
    rig.run(in, out);
    EXPECT_NEAR(rig.fx.getRightPhase(), std::fmod(100.0f * rig.fx.getRateOffsetIncrement() + 1.0f, 2.0f) - 1.0f, 1e-4f);
    rig.fx.setParameter(VPhaserRow::offsetType, 0.0f);
    EXPECT_STREQ(rig.fx.getParameterInfo(VPhaserRow::offset)->type->getUnit(), "deg");
}

TEST(VintagePhaser, PhaseOffsetPlacesTheRightChannel)
{
    const struct
    {
        float offset;
        bool same;
    } cases[] = {{0.5f, true}, {0.0f, false}, {1.0f, false}};
    for (const auto& c : cases)
    {
        VPhaserRig rig;
        rig.prepareWith(std::pair{VPhaserRow::offset, c.offset}, std::pair{VPhaserRow::mix, 1.0f});
        Stereo in(24000), out(24000);
        fillNoise(in, 0.3f, 2, true);
        rig.run(in, out);
        if (c.same)
            for (std::size_t i = 0; i < out.left.size(); i += 7)
                ASSERT_NEAR(out.left[i], out.right[i], 1e-4f) << i;
        else
            EXPECT_NEAR(std::fabs(rig.fx.getRightPhase() - rig.fx.getLeftPhase()), 1.0f, 1e-3f) << "half a cycle away";
    }
}

TEST(VintagePhaser, LfoAdvancesAcrossBlocksAndStandsStillInLastingSilence)
{
    VPhaserRig rig(48000.0f, 480);
    Stereo loud(480), silent(480), out(480);
    fillNoise(loud, 0.2f);
    float last = rig.fx.getLeftPhase();
    for (int b = 0; b < 4; ++b)
    {
        rig.run(loud, out);
        EXPECT_NE(rig.fx.getLeftPhase(), last) << "block " << b;
        last = rig.fx.getLeftPhase();
    }
    int rendered = 0;
    while (rendered < 100 && !(rig.run(silent, out, true) & xvProcessFlags::outputSilent))
        ++rendered;
    const float still = rig.fx.getLeftPhase();
    for (int b = 0; b < 10; ++b)
        rig.run(silent, out, true);
    EXPECT_EQ(rig.fx.getLeftPhase(), still);
}

TEST(VintagePhaser, DepthZeroFixesTheCoefficients)
{
    VPhaserRig rig;
    rig.prepareWith(std::pair{VPhaserRow::depth, 0.0f}, std::pair{VPhaserRow::rate, 1.0f});
    EXPECT_EQ(rig.fx.getSweepSpan(), 0.0f);
    Stereo in(64 * 4), out(64 * 4);
    rig.run(in, out);
    const float t = rig.fx.getLeftCoefficient();
    Stereo more(48000), out2(48000);
    rig.run(more, out2);
    EXPECT_NEAR(rig.fx.getLeftCoefficient(), t, 1e-6f);
}

TEST(VintagePhaser, CoefficientsStayInsideTheStableRangeAtLowRates)
{
    // At host rates near 22 kHz and below, the top of the Vibe and Tron sweeps asks for
    // first-order coefficients above 1; they are held at 0.999 and the output stays bounded.
    for (float model : {VPhaserRow::vibe, VPhaserRow::tron})
    {
        VPhaserRig rig(16000.0f);
        rig.prepareWith(std::pair{VPhaserRow::model, model}, std::pair{VPhaserRow::depth, 1.0f}, std::pair{VPhaserRow::rate, 0.3f},
                        std::pair{VPhaserRow::feedback, 1.0f}, std::pair{VPhaserRow::mix, 1.0f});
        Stereo in(512), out(512);
        float peak = 0.0f, highest = -2.0f;
        for (int b = 0; b < 16000 * 8 / 512; ++b)
        {
            fillNoise(in, 0.5f, static_cast<std::uint32_t>(b + 1));
            rig.run(in, out);
            peak = std::max(peak, peakOf(out));
            highest = std::max(highest, rig.fx.getLeftCoefficient());
        }
        EXPECT_LE(highest, VintagePhaser::maxCoefficient + 1e-5f) << model;
        EXPECT_GT(highest, 0.99f) << model << ": the sweep reaches the limit";
        EXPECT_LT(peak, 100.0f) << model;
    }
}

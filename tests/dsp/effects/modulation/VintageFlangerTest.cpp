#include "ModulationRig.h"

#include "dsp/effects/modulation/VintageFlanger.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace VFlangerRow
{
enum : std::int64_t
{
    rate,
    depth,
    feedback,
    headroom,
    mix
};
} // namespace VFlangerRow

namespace
{
using VFlangerRig = ModRig<VintageFlanger>;
} // namespace

TEST(VintageFlanger, FeedbackAmountAndInputGain)
{
    const struct
    {
        bool extended;
        float v, amount, inputGain;
    } cases[] = {
        {true, 1.0f, 1.135f, 0.5f}, {false, 1.0f, 1.0f, 0.5f}, {true, 0.5f, 0.55f, 1.0f},
        {true, 0.91f, 1.001f, 1.0f - 3.125f * 0.31f * 0.31f}, {false, 0.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "extended " << c.extended << " v " << c.v);
        VintageFlanger fx(nullptr, nullptr, c.extended);
        fx.setParameter(VFlangerRow::feedback, c.v);
        EXPECT_NEAR(fx.getFeedbackAmount(), c.amount, 1e-5f);
        EXPECT_NEAR(fx.getInputGainTarget(), c.inputGain, 1e-5f);
    }
}

TEST(VintageFlanger, J5zzLimitsTheFeedbackUntilItIsSetAgain)
{
    VFlangerRig rig;
    rig.fx.setParameter(VFlangerRow::feedback, 1.0f);
    EXPECT_TRUE(rig.fx.setData(fourCC("J5zz"), nullptr, 0));
    EXPECT_FLOAT_EQ(rig.fx.getFeedbackAmount(), 0.85f);
    rig.fx.setParameter(VFlangerRow::feedback, 0.5f);
    EXPECT_TRUE(rig.fx.setData(fourCC("J5zz"), nullptr, 0));
    EXPECT_NEAR(rig.fx.getFeedbackAmount(), 0.55f, 1e-6f) << "below the limit nothing changes";
    rig.fx.setParameter(VFlangerRow::feedback, 1.0f);
    EXPECT_NEAR(rig.fx.getFeedbackAmount(), 1.135f, 1e-5f);
}

TEST(VintageFlanger, HeadroomClipsOnlyTheNegativeSideOfTheBandState)
{
    const struct
    {
        float v, floor;
    } cases[] = {{0.0f, -0.0158f}, {0.5f, -0.055f}, {1.0f, -0.192f}};
    float previousLowest = 1e9f;
    for (const auto& c : cases)
    {
        VFlangerRig rig;
        rig.prepareWith(std::pair{VFlangerRow::headroom, c.v}, std::pair{VFlangerRow::feedback, 1.0f});
        EXPECT_NEAR(rig.fx.getHeadroomFloor(), c.floor, 0.0005f);
        // A loud square drives the band state both ways: the deeper the floor, the further it
        // swings down; upward swings are never clipped.
        Stereo in(9600), out(1);
        for (std::size_t i = 0; i < in.left.size(); ++i)
            in.left[i] = in.right[i] = (i / 40) % 2 ? 0.9f : -0.9f;
        float lowest = 0.0f, highest = 0.0f;
        for (std::size_t i = 0; i < in.left.size(); ++i)
        {
            Stereo one(1, in.left[i]);
            rig.run(one, out);
            lowest = std::min(lowest, rig.fx.getBandState());
            highest = std::max(highest, rig.fx.getBandState());
        }
        EXPECT_LT(lowest, previousLowest + 1e-3f) << "a lower floor lets the band state swing further down";
        EXPECT_GT(highest, 0.5f) << "positive excursions are not clipped";
        previousLowest = lowest;
    }
}

TEST(VintageFlanger, DepthSetsTheSweep)
{
    VFlangerRig rig;
    rig.prepareWith(std::pair{VFlangerRow::depth, 1.0f});
    EXPECT_NEAR(rig.fx.getMinimumDelay(), 0.0001f * 48000.0f, 1e-3f);
    EXPECT_NEAR(rig.fx.getMinimumDelay() + 0.5f * rig.fx.getSweepRange(), 0.00685f * 48000.0f, 0.01f);
    rig.prepareWith(std::pair{VFlangerRow::depth, 0.0f});
    EXPECT_NEAR(rig.fx.getMinimumDelay(), 0.0008f * 48000.0f, 1e-3f);
    EXPECT_NEAR(rig.fx.getMinimumDelay() + 0.5f * rig.fx.getSweepRange(), 0.00085f * 48000.0f, 0.01f);
}

TEST(VintageFlanger, MixZeroPassesTheInput)
{
    VFlangerRig rig;
    rig.prepareWith(std::pair{VFlangerRow::mix, 0.0f}, std::pair{VFlangerRow::feedback, 1.0f});
    Stereo in(9600), out(9600);
    fillNoise(in, 0.5f, 5);
    rig.run(in, out);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(VintageFlanger, LastingSilenceKeepsTimeAndPlacesTheDelayOnTheLfo)
{
    VFlangerRig rig(48000.0f, 480);
    rig.prepareWith(std::pair{VFlangerRow::rate, 1.0f}, std::pair{VFlangerRow::depth, 1.0f}); // 10 Hz
    Stereo silent(480), out(480);
    const float before = rig.fx.getPhase();
    EXPECT_TRUE(rig.run(silent, out, true) & xvProcessFlags::outputSilent);
    const float expected = std::fmod(before + 480.0f * rig.fx.getIncrement(), 1.0f);
    EXPECT_NEAR(rig.fx.getPhase(), expected, 1e-5f);
    const float t = expected > 0.5f ? 1.0f - expected : expected;
    EXPECT_NEAR(rig.fx.getSmoothedDelay(), t * rig.fx.getSweepRange() + rig.fx.getMinimumDelay(), 1e-3f);
}

TEST(VintageFlanger, TailFollowsTheRingingFeedback)
{
    // With feedback below unity the output still rings after the input stops, so rendering goes
    // on past the 0.2 s tail; it still ends.
    VFlangerRig rig(48000.0f, 480);
    rig.prepareWith(std::pair{VFlangerRow::feedback, 0.8f}, std::pair{VFlangerRow::headroom, 1.0f});
    Stereo loud(480), silent(480), out(480);
    fillSine(loud, 500.0f, 48000.0f, 0.9f);
    rig.run(loud, out);
    int rendered = 0;
    while (rendered < 5000 && !(rig.run(silent, out, true) & xvProcessFlags::outputSilent))
        ++rendered;
    EXPECT_GE(rendered, 20);
    EXPECT_LT(rendered, 5000);
}

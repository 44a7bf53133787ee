// GraphicEQ: the flat weights, the neighbour law, which positions a row refreshes,
// lanes against the scalar loop, the snap past the tail, low rates and block sizes.

#include "support/EqMeasure.h"

#include "dsp/effects/eq/GraphicEQ.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
GraphicEQ& graphic(EffectRig& rig) { return static_cast<GraphicEQ&>(rig.fx()); }
} // namespace

TEST(GraphicEQ, FlatSlidersGiveTheNormalisationWeights)
{
    // At 44.1 kHz the bank is its own design; other rates carry it over (EffectRateFiguresTest).
    EffectRig rig("GraphicEQ", 44100.0f);
    EXPECT_FLOAT_EQ(graphic(rig).lowBranchGain(), -4.0f);
    EXPECT_FLOAT_EQ(graphic(rig).targetWeight(GraphicEQ::outputPosition), 0.318f);
    const float theta = 156.25f / 44100.0f;
    EXPECT_FLOAT_EQ(graphic(rig).targetWeight(3), (1.0f - 0.33f * 8.0f * theta) * 8.0f * theta);
}

TEST(GraphicEQ, ACutLowersItsNeighboursAndRowsRefreshTheirNeighbourhood)
{
    EffectRig rig("GraphicEQ");
    const float flat4 = graphic(rig).targetWeight(4), flat5 = graphic(rig).targetWeight(5), flat6 = graphic(rig).targetWeight(6);
    rig.fx().setParameter(5, 0.0f);
    EXPECT_NEAR(graphic(rig).targetWeight(4) / flat4, std::exp(3.7f * 0.7f * -0.5f), 1e-5f);
    EXPECT_NEAR(graphic(rig).targetWeight(6) / flat6, std::exp(3.7f * 0.7f * -0.5f), 1e-5f);
    EXPECT_NEAR(graphic(rig).targetWeight(5) / flat5, std::exp(-1.85f), 1e-5f);

    // Index 9 and index 10 both refresh positions 8, 9 and 10: band 8 stored without a recompute
    // shows in position 8 only after either of them (and not after index 6, which stops at 7).
    for (std::int64_t index : {9, 10, 6})
    {
        EffectRig fresh("GraphicEQ");
        const float flat8 = graphic(fresh).targetWeight(8);
        fresh.fx().xvDSP::setParameter(8, 0.0f); // stored, nothing recomputed
        fresh.fx().setParameter(index, 0.5f);
        const float expected = index == 6 ? flat8 : flat8 * std::exp(-1.85f);
        EXPECT_NEAR(graphic(fresh).targetWeight(8), expected, 1e-6f) << index;
    }
}

TEST(GraphicEQ, LanesAndScalarLoopGiveTheSameSamples)
{
    EffectRig lanes("GraphicEQ"), scalar("GraphicEQ");
    graphic(scalar).setUseLanes(false);
    Stereo in = noise(24000), a(24000), b(24000);
    for (EffectRig* rig : {&lanes, &scalar})
        for (std::int64_t i = 0; i < 11; ++i)
            rig->fx().setParameter(i, 0.1f + 0.08f * static_cast<float>(i));
    lanes.render(in, a, 512);
    scalar.render(in, b, 512);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(GraphicEQ, FlatSettingIsNearUnityAndSilencePastTheTailSnapsTheWeights)
{
    EffectRig rig("GraphicEQ");
    const MeasuredResponse r = measure(rig);
    for (double hz : {250.0, 1000.0, 4000.0})
        EXPECT_NEAR(r.dbAt(hz), 0.0, 1.5) << hz << " Hz";

    rig.fx().setParameter(3, 1.0f);
    Stereo silent(512), out(512, 7.0f);
    int blocks = 0;
    while (!(rig.processOnce(silent, out, 512, true) & xvProcessFlags::outputSilent) && blocks < 100)
        ++blocks;
    EXPECT_NEAR(out.left[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(graphic(rig).currentWeight(3), graphic(rig).targetWeight(3));
    out.left.assign(512, 7.0f);
    EXPECT_TRUE(rig.processOnce(silent, out, 512, true) & xvProcessFlags::outputSilent);
    EXPECT_EQ(out.left[0], 7.0f);
}

TEST(GraphicEQ, FlatStaysNearUnityAtLowRates)
{
    // The 8 and 16 kHz resonators pass half of these rates; designed at the limit, the flat
    // setting stays flat where the others lie.
    for (float rate : {11025.0f, 16000.0f, 22050.0f, 32000.0f})
    {
        EffectRig rig("GraphicEQ", rate);
        const MeasuredResponse r = measure(rig);
        for (double hz : {250.0, 1000.0, 2500.0})
            EXPECT_NEAR(r.dbAt(hz), 0.0, 1.5) << hz << " Hz at " << rate;
        for (float m : r.magnitude)
            ASSERT_TRUE(std::isfinite(m)) << rate;
    }
}

TEST(GraphicEQ, SlidersActAlikeWhateverTheBlockSize)
{
    // The weights take turns frame by frame across blocks: with 1-frame blocks a turn restarted
    // every block would only ever move the output weight.
    Stereo in = noise(24000), reference;
    for (int block : {1, 7, 512})
    {
        EffectRig rig("GraphicEQ", 48000.0f, block);
        rig.fx().setParameter(5, 1.0f); // 1 kHz at +12 dB, after preparation: the weights glide
        Stereo out(24000);
        rig.render(in, out, block);
        EXPECT_NEAR(graphic(rig).currentWeight(5), graphic(rig).targetWeight(5), 1e-3f * graphic(rig).targetWeight(5)) << block;
        if (block == 1)
            reference = out;
        float difference = 0.0f; // the low branch's per-block flush of tiny values aside
        for (std::size_t i = 0; i < out.left.size(); ++i)
            difference = std::max(difference, std::fabs(out.left[i] - reference.left[i]));
        EXPECT_LT(difference, 1e-3f) << block;
    }
}

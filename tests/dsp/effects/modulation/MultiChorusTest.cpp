#include "ModulationRig.h"

#include "dsp/effects/modulation/MultiChorus.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace MultiRow
{
enum : std::int64_t
{
    rate,
    depth,
    preDelay,
    width,
    lowCut,
    voices,
    wave,
    mix
};
constexpr float three = 0.0f, four = 0.5f, six = 1.0f;
constexpr float triangle = 0.0f, sine = 1.0f;
} // namespace MultiRow

namespace
{
using MultiRig = ModRig<MultiChorus>;
}

TEST(MultiChorus, MixAndWidthSetDryAndWetGains)
{
    MultiRig rig;
    rig.fx.setParameter(MultiRow::mix, 0.5f);
    const struct
    {
        float width, widthValue;
    } cases[] = {{0.0f, 0.5f}, {0.5f, 0.25f}, {1.0f, 0.0f}};
    for (const auto& c : cases)
    {
        rig.fx.setParameter(MultiRow::width, c.width);
        EXPECT_NEAR(rig.fx.getDryTarget(), 0.7071f, 1e-4f);
        EXPECT_NEAR(rig.fx.getWetTarget(), 0.33f * 0.7071f * (1.0f - 0.293f * c.width), 1e-5f) << c.width;
        EXPECT_FLOAT_EQ(rig.fx.getWidthTarget(), c.widthValue);
    }
}

TEST(MultiChorus, WidthZeroSumsTheWetPartToMono)
{
    const struct
    {
        float width;
        bool equal;
    } cases[] = {{0.0f, true}, {1.0f, false}};
    for (const auto& c : cases)
    {
        MultiRig rig;
        rig.prepareWith(std::pair{MultiRow::width, c.width});
        Stereo in(24000), out(24000);
        fillNoise(in, 0.5f, 2, true);
        rig.run(in, out);
        float largest = 0.0f;
        for (std::size_t i = 0; i < out.left.size(); ++i)
            largest = std::max(largest, std::fabs(out.left[i] - out.right[i]));
        if (c.equal)
            EXPECT_LT(largest, 1e-6f);
        else
            EXPECT_GT(largest, 0.01f);
    }
}

TEST(MultiChorus, LowCutBelowOnePercentSplitsAtFiveHertz)
{
    MultiRig rig;
    rig.fx.setParameter(MultiRow::lowCut, 0.0f);
    EXPECT_FLOAT_EQ(rig.fx.getLowCutTarget(), J5Effect::onePoleCoefficient(5.0f / 48000.0f));
    rig.fx.setParameter(MultiRow::lowCut, 0.01f);
    EXPECT_NEAR(rig.fx.getLowCutTarget(), J5Effect::onePoleCoefficient(2.0f * lowFreqTableType.normalisedToValue(0.01f) / 48000.0f), 1e-7f);
}

TEST(MultiChorus, ThreeVoicesGiveHeadsThreeAndFourOneTarget)
{
    MultiRig rig;
    rig.prepareWith(std::pair{MultiRow::voices, MultiRow::three});
    Stereo in(48000), out(48000);
    fillNoise(in, 0.5f);
    rig.run(in, out);
    EXPECT_NEAR(rig.fx.getHeadDelay(2), rig.fx.getHeadDelay(3), 1.0f);
    MultiRig four;
    four.run(in, out);
    EXPECT_GT(std::fabs(four.fx.getHeadDelay(2) - four.fx.getHeadDelay(3)), 2.0f);
}

TEST(MultiChorus, AVoicesOrWaveChangeFadesTheWetPartInAgain)
{
    for (std::int64_t row : {MultiRow::voices, MultiRow::wave})
    {
        MultiRig rig;
        Stereo in(48000), out(48000);
        fillNoise(in, 0.5f);
        rig.run(in, out);
        EXPECT_FLOAT_EQ(rig.fx.getWet(), rig.fx.getWetTarget());
        rig.fx.setParameter(row, row == MultiRow::voices ? MultiRow::six : MultiRow::triangle);
        Stereo block(512), blockOut(512);
        fillNoise(block, 0.5f, 7);
        rig.run(block, blockOut);
        EXPECT_LT(rig.fx.getWet(), 0.5f * rig.fx.getWetTarget()) << "row " << row;
        rig.run(in, out);
        EXPECT_FLOAT_EQ(rig.fx.getWet(), rig.fx.getWetTarget());
    }
}

TEST(MultiChorus, EveryLayoutKeepsItsHeadsInsideTheLines)
{
    for (float voices : {MultiRow::three, MultiRow::four, MultiRow::six})
        for (float wave : {MultiRow::triangle, MultiRow::sine})
            for (float ends : {0.0f, 1.0f})
            {
                MultiRig rig(44100.0f);
                rig.prepareWith(std::pair{MultiRow::voices, voices}, std::pair{MultiRow::wave, wave}, std::pair{MultiRow::depth, ends},
                                std::pair{MultiRow::preDelay, ends}, std::pair{MultiRow::rate, ends});
                Stereo in(44100), out(44100);
                fillNoise(in, 1.0f);
                rig.run(in, out);
                EXPECT_TRUE(allFinite(out)) << voices << " " << wave << " " << ends;
                for (int k = 0; k < 6; ++k)
                    EXPECT_LE(rig.fx.getHeadDelay(k), static_cast<float>(rig.fx.getLineCells())) << k;
            }
}

#include "ModulationRig.h"

#include "dsp/effects/modulation/Ensemble.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace EnsembleRow
{
enum : std::int64_t
{
    rate,
    depth,
    delay,
    shimmer,
    width,
    mix
};
} // namespace EnsembleRow

namespace
{
using EnsembleRig = ModRig<Ensemble>;
}

TEST(Ensemble, DelayAndDepthZeroSettleEveryHeadJustBehindTheWriteIndex)
{
    EnsembleRig rig;
    rig.prepareWith(std::pair{EnsembleRow::delay, 0.0f}, std::pair{EnsembleRow::depth, 0.0f});
    Stereo in(48000), out(48000);
    fillNoise(in, 0.5f);
    rig.run(in, out);
    for (int k = 0; k < Ensemble::heads; ++k)
    {
        EXPECT_NEAR(rig.fx.getHeadDelay(k), 0.001f, 1e-4f) << "head " << k;
        EXPECT_FLOAT_EQ(rig.fx.getHeadSpeed(k), -1.0f); // keeping pace with the write index
    }
}

TEST(Ensemble, MixZeroGivesTheInputOnceTheLineHasEmptied)
{
    EnsembleRig rig;
    rig.prepareWith(std::pair{EnsembleRow::mix, 0.0f});
    Stereo in(96000), out(96000);
    fillNoise(in, 0.5f);
    rig.run(in, out);
    for (std::size_t i = 48000; i < in.left.size(); ++i)
    {
        ASSERT_NEAR(out.left[i], in.left[i], 1e-6f) << i;
        ASSERT_NEAR(out.right[i], in.right[i], 1e-6f) << i;
    }
}

TEST(Ensemble, WidthSpreadsTheDifferenceOfTheFirstTwoVoices)
{
    const struct
    {
        float width;
        bool same;
    } cases[] = {{0.0f, true}, {1.0f, false}};
    for (const auto& c : cases)
    {
        EnsembleRig rig;
        rig.prepareWith(std::pair{EnsembleRow::width, c.width});
        Stereo in(24000), out(24000);
        fillNoise(in, 0.5f, 4, true);
        rig.run(in, out);
        float largest = 0.0f;
        for (std::size_t i = 0; i < out.left.size(); ++i)
            largest = std::max(largest, std::fabs(out.left[i] - out.right[i]));
        if (c.same)
            EXPECT_EQ(largest, 0.0f);
        else
            EXPECT_GT(largest, 0.01f);
    }
}

TEST(Ensemble, HeadsStayInsideTheLineAtTheEndsOfEveryRow)
{
    for (float ends : {0.0f, 1.0f})
        for (float rate : {0.0f, 1.0f})
        {
            EnsembleRig rig(44100.0f);
            rig.prepareWith(std::pair{EnsembleRow::depth, ends}, std::pair{EnsembleRow::delay, ends}, std::pair{EnsembleRow::shimmer, ends},
                            std::pair{EnsembleRow::rate, rate}, std::pair{EnsembleRow::mix, 1.0f});
            Stereo in(44100), out(44100);
            fillNoise(in, 1.0f);
            rig.run(in, out);
            EXPECT_TRUE(allFinite(out));
            for (int k = 0; k < Ensemble::heads; ++k)
                EXPECT_LT(rig.fx.getHeadDelay(k), 0.0456f * 44100.0f + 64.0f) << k;
        }
}

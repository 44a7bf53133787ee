#include "ModulationRig.h"

#include "dsp/effects/modulation/DimensionChorus.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace DimensionRow
{
enum : std::int64_t
{
    speed,
    depth,
    intensity,
    spread,
    mix,
    monoMode
};
} // namespace DimensionRow

namespace
{
using DimensionRig = ModRig<DimensionChorus>;
}

TEST(DimensionChorus, MixZeroLeavesTheInputExactly)
{
    DimensionRig rig;
    rig.prepareWith(std::pair{DimensionRow::mix, 0.0f});
    Stereo in(24000), out(24000);
    fillNoise(in, 0.5f);
    rig.run(in, out);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(DimensionChorus, RowsSetDelaysDepthAndCrossMix)
{
    const float fs = 48000.0f;
    const struct
    {
        float depth, intensity, spread;
        float depthSamples, baseSamples, cross;
    } cases[] = {
        {0.0f, 0.0f, 0.5f, 0.001f * fs, 0.005f * fs, 1.0f}, // Depth 0 still sweeps +-1 ms; Intensity 0 gives 5 ms
        {1.0f, 1.0f, 0.0f, 0.0045f * fs, 0.01f * fs, 0.0f},
        {0.5f, 0.5f, 1.0f, 0.00275f * fs, 0.00625f * fs, 2.0f},
    };
    for (const auto& c : cases)
    {
        DimensionRig rig(fs);
        rig.prepareWith(std::pair{DimensionRow::depth, c.depth}, std::pair{DimensionRow::intensity, c.intensity},
                        std::pair{DimensionRow::spread, c.spread});
        EXPECT_NEAR(rig.fx.getDepth(), c.depthSamples, 1e-3f);
        EXPECT_NEAR(rig.fx.getBaseDelay(), c.baseSamples, 1e-3f);
        EXPECT_FLOAT_EQ(rig.fx.getCrossMix(), c.cross);
    }
    DimensionRig rig(fs);
    EXPECT_EQ(rig.fx.getLineLength(), static_cast<std::int32_t>(0.0165f * fs));
    EXPECT_EQ(rig.fx.getCount(0), 5);
    EXPECT_EQ(rig.fx.getCount(1), 6);
}

TEST(DimensionChorus, MonoModeTakesItsInputFromTheLeftOutput)
{
    // Mono mode processes in place: it reads out[0], never the input buffers.
    Stereo inA(24000), inB(24000), outA(24000), outB(24000);
    fillNoise(inA, 0.5f, 1);
    fillNoise(inB, 0.5f, 2);
    fillNoise(outA, 0.5f, 3);
    outB = outA;
    DimensionRig a, b;
    a.prepareWith(std::pair{DimensionRow::monoMode, 1.0f});
    b.prepareWith(std::pair{DimensionRow::monoMode, 1.0f});
    a.run(inA, outA);
    b.run(inB, outB);
    EXPECT_EQ(outA.left, outB.left);
    EXPECT_EQ(outA.right, outB.right);
    EXPECT_TRUE(allFinite(outA));
}

TEST(DimensionChorus, SilenceBeyondTheTailIsSkippedWhileTheLineStillHoldsSignal)
{
    DimensionRig rig;
    Stereo loud(4800), silent(480), out(480, 2.0f);
    fillNoise(loud, 0.5f);
    Stereo sink(4800);
    rig.run(loud, sink);
    int rendered = 0;
    while (rendered < 100 && !(rig.run(silent, out, true) & xvProcessFlags::outputSilent))
        ++rendered;
    EXPECT_EQ(rendered, 20); // 0.2 s of 480-frame blocks, then skipped
}

TEST(DimensionChorus, AGlideAfterAnIntensityMoveLandsAndSilenceIsSkippedAgain)
{
    // Its delay glides a few places short of a target of hundreds of samples, where a step
    // rounds away: a glide that never landed kept silence rendering for good.
    for (float to : {0.0f, 0.3f, 0.9f})
    {
        DimensionRig rig;
        Stereo loud(4800), silent(480), out(480, 2.0f), sink(4800);
        fillNoise(loud, 0.5f);
        rig.run(loud, sink);
        rig.fx.setParameter(DimensionRow::intensity, to);
        rig.run(loud, sink);
        int rendered = 0;
        while (rendered < 400 && !(rig.run(silent, out, true) & xvProcessFlags::outputSilent))
            ++rendered;
        EXPECT_LT(rendered, 400) << "Intensity moved to " << to << ": silence still renders after " << rendered * 480 << " frames";
    }
}

TEST(DimensionChorus, ExtremeRowsStayFinite)
{
    for (float ends : {0.0f, 1.0f})
    {
        DimensionRig rig(44100.0f);
        rig.prepareWith(std::pair{DimensionRow::speed, ends}, std::pair{DimensionRow::depth, ends},
                        std::pair{DimensionRow::intensity, ends}, std::pair{DimensionRow::spread, ends});
        Stereo in(44100), out(44100);
        fillNoise(in, 1.0f);
        rig.run(in, out);
        EXPECT_TRUE(allFinite(out));
        EXPECT_LT(peakOf(out), 5.0f);
    }
}

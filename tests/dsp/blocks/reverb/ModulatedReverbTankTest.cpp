#include "dsp/blocks/reverb/ModulatedReverbTank.h"
#include "dsp/blocks/reverb/SurroundReverbTank.h"
#include "tests/dsp/blocks/BlockTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Olvex::J5M;

TEST(ModulatedReverbTank, RateFloorAndModulationReserve)
{
    ModulatedReverbTank tank;
    tank.setSampleRate(22050.0f);
    EXPECT_EQ(tank.sampleRate, 32000.0f);
    EXPECT_EQ(tank.maxModulation, 800);
    tank.setSampleRate(48000.0f);
    EXPECT_EQ(tank.maxModulation, 1200);
    EXPECT_EQ(tank.line[7].length, 1200 + 5179 + 2);
    EXPECT_FLOAT_EQ(tank.line[0].getCoefficient(0), 0.8f);
}

TEST(ModulatedReverbTank, SizeAboveOneIsClampedSoModulatedReadsStayInTheLine)
{
    // A larger size would push a stage delay to maxIndex and the modulation past the reserve.
    ModulatedReverbTank tank;
    tank.setSampleRate(48000.0f);
    tank.changeFade.deferring = false;
    tank.setSize(5.0f);
    for (const auto& line : tank.line)
        for (int j = 0; j < 6; ++j)
            EXPECT_LE(line.delay[j] + tank.maxModulation, line.length) << j;
}

TEST(ModulatedReverbTank, RejectsANonPositiveRate)
{
    ModulatedReverbTank tank;
    tank.setSampleRate(48000.0f);
    ASSERT_TRUE(tank.setModulation(0.5f, 10.0f));
    const std::int32_t depth = tank.depthPending;
    const float increment = tank.incrementPending;
    EXPECT_EQ(depth, static_cast<std::int32_t>(std::sqrt(0.5f) * 10.0f * 0.5f * 48000.0f / 0.5f));
    for (float bad : {0.0f, -1.0f, NAN, INFINITY})
    {
        EXPECT_FALSE(tank.setModulation(bad, 10.0f)) << bad;
        EXPECT_EQ(tank.depthPending, depth);
        EXPECT_EQ(tank.incrementPending, increment);
    }
    EXPECT_TRUE(tank.setModulation(1e-30f, 1.0f)) << "a tiny rate saturates instead of overflowing";
}

TEST(ModulatedReverbTank, ModeEightUsesTheModulationAndItsComplement)
{
    ModulatedReverbTank tank;
    tank.setSampleRate(48000.0f);
    tank.setModulatedLines(8);
    const std::uint8_t* modes = ModulatedReverbTank::lineModes[tank.modulatedLines];
    const std::uint8_t expected[8] = {1, 2, 2, 1, 1, 2, 2, 1};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(modes[k], expected[k]) << k;
    tank.setModulatedLines(42);
    EXPECT_EQ(tank.modulatedLines, 8);
    tank.setModulatedLines(-1);
    EXPECT_EQ(tank.modulatedLines, 0);
}

TEST(ModulatedReverbTank, DepthZeroStillDescendsTheOldDepthOnce)
{
    ModulatedReverbTank tank;
    tank.setSampleRate(48000.0f);
    ASSERT_TRUE(tank.setModulation(2.0f, 0.05f)); // depth 848, half-cycle 12000 samples
    tank.clear();
    const std::int32_t oldDepth = tank.depth;
    ASSERT_GT(oldDepth, 100);
    std::vector<float> l(1000, 0.0f), r(1000, 0.0f);
    float peak = 0.0f;
    for (int b = 0; b < 12; ++b) // the rising half-cycle
    {
        tank.process(l.data(), r.data(), 1000);
        peak = std::max(peak, tank.modValue);
    }
    EXPECT_NEAR(peak, static_cast<float>(oldDepth), oldDepth * 0.02f);
    ASSERT_TRUE(tank.setModulation(2.0f, 0.0f));
    EXPECT_EQ(tank.depthPending, 0);
    float lowest = 1e9f;
    for (int b = 0; b < 12; ++b) // the falling half-cycle still descends the old depth
    {
        tank.process(l.data(), r.data(), 1000);
        lowest = std::min(lowest, tank.modValue);
    }
    EXPECT_LT(lowest, oldDepth * 0.05f);
    for (int b = 0; b < 30; ++b)
    {
        tank.process(l.data(), r.data(), 1000);
        EXPECT_EQ(tank.modValue, 0.0f) << "from the next rising half-cycle on";
    }
}

TEST(ModulatedReverbTank, LeftImpulseEntersLinesZeroThreeFiveAndSix)
{
    ModulatedReverbTank tank;
    tank.setSampleRate(48000.0f);
    tank.clear();
    for (auto& line : tank.line)
        for (int j = 0; j < 6; ++j)
            line.setCoefficient(j, 0.0f); // a pure delay: the write of stage 0 is the input
    float l = 1.0f, r = 0.0f;
    tank.process(&l, &r, 1);
    for (int k = 0; k < 8; ++k)
    {
        const auto& line = tank.line[k];
        const std::int32_t written = line.write == line.maxIndex ? 0 : line.write + 1;
        const bool fromLeft = k == 0 || k == 3 || k == 5 || k == 6;
        EXPECT_EQ(line.store[0][static_cast<std::size_t>(written)] > 0.5f, fromLeft) << k;
    }
}

TEST(ModulatedReverbTank, AmbienceGainsGlideAndSnap)
{
    ModulatedReverbTank tank;
    tank.setSampleRate(48000.0f);
    tank.clear();
    tank.setAmbience(0.0f);
    std::vector<float> l(4800, 0.0f), r(4800, 0.0f);
    tank.process(l.data(), r.data(), 480);
    EXPECT_GT(tank.lateGain, 0.0f);
    EXPECT_LT(tank.lateGain, 0.70625f);
    for (int b = 0; b < 10; ++b)
        tank.process(l.data(), r.data(), 4800);
    EXPECT_EQ(tank.lateGain, 0.0f) << "snapped within 1e-6";
    // Toward 1 the float step stalls about 2e-5 short (below half an ulp of 1), inaudibly.
    EXPECT_NEAR(tank.tapGain, 1.0f, 1e-4f);
}

TEST(ModulatedReverbTank, ModulatedTailStaysFiniteAndDecays)
{
    ModulatedReverbTank tank;
    tank.setSampleRate(44100.0f);
    tank.setModulation(0.7f, 0.2f);
    tank.setModulatedLines(8);
    tank.clear();
    std::vector<float> l = V3Test::whiteNoise(512), r = V3Test::whiteNoise(512, 9);
    tank.process(l.data(), r.data(), 512);
    float peak = 0.0f;
    for (int b = 0; b < 400; ++b)
    {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        tank.process(l.data(), r.data(), 512);
        ASSERT_TRUE(V3Test::allFinite(l) && V3Test::allFinite(r));
        if (b > 300)
            for (int i = 0; i < 512; ++i)
                peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
    }
    EXPECT_LT(peak, 0.05f);
}

TEST(SurroundReverbTank, LineLengthsAndChannelFourIsolation)
{
    SurroundReverbTank tank;
    tank.setSampleRate(96000.0f);
    EXPECT_EQ(tank.line[4].length, 10456);
    tank.setSampleRate(48000.0f);
    tank.setTimeLow(0.0f);
    EXPECT_FLOAT_EQ(tank.lowGain, -0.7f * tank.time);
    std::vector<float> ch[5];
    for (auto& c : ch)
        c.assign(9600, 0.0f);
    ch[4][0] = 1.0f;
    tank.process(ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), ch[4].data(), 9600);
    float energy4 = 0.0f;
    for (int c = 0; c < 5; ++c)
        for (float v : ch[c])
        {
            if (c == 4)
                energy4 += v * v;
            else
                ASSERT_LT(std::fabs(v), 1e-12f) << "channel " << c;
        }
    EXPECT_GT(energy4, 0.01f);
}

TEST(SurroundReverbTank, ChannelZeroFeedsBackToLinesZeroThreeAndFour)
{
    SurroundReverbTank tank;
    tank.setSampleRate(48000.0f);
    std::vector<float> ch[5];
    for (auto& c : ch)
        c.assign(20000, 0.0f);
    ch[0][0] = 1.0f;
    tank.process(ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), ch[4].data(), 20000);
    float energy[5] = {};
    for (int c = 0; c < 5; ++c)
        for (float v : ch[c])
            energy[c] += v * v;
    EXPECT_GT(energy[0], 0.01f);
    EXPECT_GT(energy[3], 1e-4f);
    EXPECT_GT(energy[4], 1e-4f);
    EXPECT_GT(energy[1], 0.0f) << "through line 3 and m1 later on";
}

TEST(SurroundReverbTank, AmbienceActsOnTheNextSample)
{
    SurroundReverbTank tank;
    tank.setAmbience(1.0f);
    EXPECT_EQ(tank.tapGain, 0.0f);
    EXPECT_EQ(tank.lateGain, 1.0f);
    tank.setSize(3.0f);
    EXPECT_EQ(tank.sizePending.load(), 1.0f);
}

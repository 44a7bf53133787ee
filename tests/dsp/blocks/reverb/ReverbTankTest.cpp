#include "dsp/blocks/reverb/GlidingReverbTank.h"
#include "dsp/blocks/reverb/ReverbTank.h"
#include "dsp/blocks/reverb/TankControls.h"
#include "tests/dsp/blocks/BlockTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Olvex::J5M;

TEST(ReverbTank, LineLengthsFollowTheRateWithA32kFloor)
{
    struct Case
    {
        float rate;
        std::int32_t lengths[4];
    };
    const Case cases[] = {{22050.0f, {2273, 2406, 3070, 3454}}, {48000.0f, {3409, 3609, 4605, 5181}}};
    for (const Case& c : cases)
    {
        ReverbTank tank;
        tank.setSampleRate(c.rate);
        GlidingReverbTank gliding;
        gliding.setSampleRate(c.rate);
        EXPECT_EQ(tank.sampleRate, std::max(32000.0f, c.rate));
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(tank.line[k].length, c.lengths[k]) << c.rate << " line " << k;
            EXPECT_EQ(gliding.line[k].length, c.lengths[k]) << c.rate << " line " << k;
        }
    }
    ReverbTank tank;
    tank.setSampleRate(48000.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(tank.line[k].delay[5], tank.line[k].length - 1) << "stage 5 at size 1, line " << k;
    EXPECT_FLOAT_EQ(tank.line[2].getCoefficient(0), 0.7f);
    EXPECT_FLOAT_EQ(tank.line[2].getCoefficient(5), 0.2f);
}

TEST(ReverbTank, AmbienceAndBandGains)
{
    ReverbTank tank;
    tank.setAmbience(1.0f);
    EXPECT_EQ(tank.tapGain, 0.0f);
    EXPECT_EQ(tank.lateGain, 1.0f);
    tank.setAmbience(0.0f);
    EXPECT_EQ(tank.tapGain, 1.0f);
    EXPECT_EQ(tank.lateGain, 0.0f);
    tank.setAmbience(0.5f);
    EXPECT_FLOAT_EQ(tank.tapGain, 0.70625f);
    EXPECT_FLOAT_EQ(tank.lateGain, 0.70625f);
    // Feedback at DC = flat part + low band (the low-pass has unity gain there).
    for (float time : {0.0f, 0.3f, 0.9f})
    {
        tank.setTime(time);
        tank.setTimeLow(1.0f);
        EXPECT_FLOAT_EQ(tank.midGain + tank.lowGain, 0.7f) << time;
        tank.setTimeLow(0.0f);
        EXPECT_NEAR(tank.midGain + tank.lowGain, 0.0f, 1e-7f) << time;
    }
}

TEST(ReverbTank, DeferredSizeAppliesAtTheSilentPointAbout20msAfterTheBlock)
{
    ReverbTank tank;
    tank.setSampleRate(48000.0f);
    const std::int32_t before = tank.line[3].delay[5];
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    l[0] = 1.0f;
    tank.setSize(0.5f);
    tank.process(l.data(), r.data(), 64);
    EXPECT_EQ(tank.line[3].delay[5], before) << "not inside the block of the call";
    EXPECT_TRUE(tank.changeFade.fading);
    int samples = 0;
    while (tank.line[3].delay[5] == before && samples < 48000)
    {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        tank.process(l.data(), r.data(), 64);
        samples += 64;
    }
    // The envelope reaches 0 on the 962nd tick; the change lands at the end of that block.
    EXPECT_GE(samples, 962);
    EXPECT_LT(samples, 962 + 64);
    EXPECT_EQ(tank.line[3].delay[5], static_cast<std::int32_t>(5179.0f * TankControls::sizeScale(0.5f, 48000.0f)) + 1);
    EXPECT_EQ(tank.size, 0.5f);
    // The fade-in follows and the tank returns to idle at full gain.
    for (int b = 0; b < 40; ++b)
        tank.process(l.data(), r.data(), 64);
    EXPECT_FALSE(tank.changeFade.fading);
    EXPECT_FLOAT_EQ(tank.changeFade.gain, 1.0f);
}

TEST(ReverbTank, SizeAndControlsStayInTheUnitRange)
{
    ReverbTank tank;
    tank.setSampleRate(48000.0f);
    tank.setSize(7.0f);
    EXPECT_EQ(tank.sizePending.load(), 1.0f);
    tank.setSize(-1.0f);
    EXPECT_EQ(tank.sizePending.load(), 0.0f);
    tank.setDensity(NAN);
    EXPECT_EQ(tank.densityPending.load(), 0.0f);
    tank.setTime(3.0f);
    EXPECT_FLOAT_EQ(tank.midGain, 0.7f);
}

TEST(ReverbTank, ClearedDuringAFadeStaysSilentUntilTheHalfEnds)
{
    ReverbTank tank;
    tank.setSampleRate(48000.0f);
    std::vector<float> l(64, 0.5f), r(64, 0.5f);
    tank.setDensity(0.5f);
    tank.process(l.data(), r.data(), 64);
    ASSERT_TRUE(tank.changeFade.fading);
    tank.clear();
    std::fill(l.begin(), l.end(), 0.5f);
    std::fill(r.begin(), r.end(), 0.5f);
    tank.process(l.data(), r.data(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_LT(std::fabs(l[i]) + std::fabs(r[i]), 1e-12f) << i;
}

TEST(ReverbTank, CrossedLayoutOnlyInFadeBlocks)
{
    ReverbTank a, b;
    a.setSampleRate(48000.0f);
    b.setSampleRate(48000.0f);
    const std::vector<float> noise = V3Test::whiteNoise(4096);
    std::vector<float> al(noise), ar(noise.rbegin(), noise.rend()), bl(al), br(ar);
    a.process(al.data(), ar.data(), 4096);
    b.processCrossed(bl.data(), br.data(), 4096);
    EXPECT_EQ(al, bl);
    EXPECT_EQ(ar, br);
    a.setSize(0.3f);
    b.setSize(0.3f);
    al.assign(64, 0.0f);
    ar.assign(64, 0.0f);
    bl = al;
    br = ar;
    a.process(al.data(), ar.data(), 64); // starts the fade
    b.processCrossed(bl.data(), br.data(), 64);
    a.process(al.data(), ar.data(), 64);
    b.processCrossed(bl.data(), br.data(), 64);
    EXPECT_NE(al, bl);
}

TEST(GlidingReverbTank, SizeGlidesOverExactly8000Samples)
{
    GlidingReverbTank tank;
    tank.setSampleRate(48000.0f);
    tank.setSize(false, 0.25f);
    const float s = TankControls::sizeScale(0.25f, 48000.0f);
    float l = 0.0f, r = 0.0f;
    for (int n = 0; n < 8000; ++n)
        tank.process(&l, &r);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(tank.line[k].glideCount, 0);
        EXPECT_NEAR(tank.line[k].delay[0], ReverbTank::stageDelays[k][0] * 0.5f * s + 1.0f, 0.5f);
        EXPECT_NEAR(tank.line[k].delay[5], ReverbTank::stageDelays[k][5] * s + 1.0f, 0.5f);
    }
    tank.setSize(true, 1.0f);
    EXPECT_NEAR(tank.line[0].delay[4], 2309.0f + 1.0f, 1e-3f);
    EXPECT_EQ(tank.line[0].glideCount, 0);
}

TEST(GlidingReverbTank, MonoModesGiveEqualChannels)
{
    GlidingReverbTank one, two;
    one.setSampleRate(44100.0f);
    two.setSampleRate(44100.0f);
    const std::vector<float> noise = V3Test::whiteNoise(3000);
    double energy = 0.0;
    for (std::size_t i = 0; i < noise.size(); ++i)
    {
        float l = noise[i], r = -noise[i] * 0.5f;
        one.processOneLine(&l, &r);
        EXPECT_EQ(l, r);
        energy += l * l;
        float l2 = noise[i], r2 = 0.3f * noise[i];
        two.processTwoLine(&l2, &r2, 1.0f);
        EXPECT_EQ(l2, r2);
    }
    EXPECT_GT(energy, 0.0);
}

TEST(GlidingReverbTank, BlockAndSampleModesStayFiniteAndDecay)
{
    GlidingReverbTank tank;
    tank.setSampleRate(48000.0f);
    tank.setTime(0.9f);
    std::vector<float> l = V3Test::whiteNoise(4800), r = V3Test::whiteNoise(4800, 7);
    tank.processBlock(l.data(), r.data(), 4800);
    EXPECT_TRUE(V3Test::allFinite(l) && V3Test::allFinite(r));
    double energy[4] = {};
    for (int n = 0; n < 48000 * 4; ++n)
    {
        float a = 0.0f, b = 0.0f;
        tank.process(&a, &b);
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(b));
        energy[n / 48000] += a * a + b * b;
    }
    EXPECT_GT(energy[0], 0.0);
    EXPECT_LT(energy[3], 0.1 * energy[0]) << "the tail decays";
}

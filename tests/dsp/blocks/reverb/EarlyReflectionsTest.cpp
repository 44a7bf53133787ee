#include "dsp/blocks/reverb/RoomTypes.h"
#include "dsp/blocks/reverb/StereoEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundEarlyReflections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Olvex::J5M;

namespace
{
// Runs silent blocks until the change fade is idle again; returns the samples run.
template <typename Run>
int settle(const ChangeFade& fade, Run&& run)
{
    int samples = 0;
    do
    {
        run();
        samples += 64;
    } while (!fade.isIdle() && samples < 48000);
    return samples;
}

void runStereo(StereoEarlyReflections& er, int n = 64)
{
    std::vector<float> l(n, 0.0f), r(n, 0.0f), rl(n, 0.0f), rr(n, 0.0f);
    er.process(l.data(), r.data(), rl.data(), rr.data(), n);
}
} // namespace

TEST(StereoEarlyReflections, PreDelayAndType14TapsAt48k)
{
    StereoEarlyReflections er;
    er.setSampleRate(false, 48000.0f);
    EXPECT_EQ(er.left.length, 24002);
    er.setPreDelay(1.0f);
    er.setType(14);
    EXPECT_EQ(er.left.baseDelay.load(), 11952);
    const std::int32_t expected[5] = {1632, 2304, 3936, 4512, 4992};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(er.left.tapOffset[k].load(), expected[k]) << k;
    EXPECT_EQ(er.left.tapOffset[5].load(), 0);
    EXPECT_EQ(er.left.mainPosition, 0) << "deferred to the silent point";
    settle(er.changeFade, [&] { runStereo(er); });
    EXPECT_EQ(er.left.tapPosition[0], 11952 + 1632);
    EXPECT_EQ(er.left.mainPosition, 11952);
    EXPECT_TRUE(er.active);
    for (const std::int32_t p : er.left.tapPosition)
        EXPECT_LE(p, er.left.maxIndex);
}

TEST(ReflectionTapLine, PositionsPastTheLineBecomeTheOldestSample)
{
    ReflectionTapLine line;
    line.setLength(100);
    line.setBaseDelay(150);
    EXPECT_EQ(line.baseDelay.load(), 99);
    line.setBaseDelay(-4);
    EXPECT_EQ(line.baseDelay.load(), 0);
    line.setBaseDelay(60);
    line.setMainOffset(30);
    const std::int32_t offsets[8] = {1, 2, 39, 40, 41, 500, -70, 0};
    const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    line.setTaps(offsets, gains, true);
    line.updatePositions();
    EXPECT_EQ(line.mainPosition, 90);
    const std::int32_t expected[8] = {61, 62, 99, 99, 99, 99, 0, 60};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(line.tapPosition[k], expected[k]) << k;
    // The oldest sample is read at maxIndex: a ramp written for 100 samples reads back its first.
    float main = 0.0f;
    for (int n = 0; n < 100; ++n)
        main = line.process(static_cast<float>(n));
    EXPECT_EQ(main, 99.0f - 90.0f);
}

TEST(StereoEarlyReflections, ControlsAreLimitedToTheLine)
{
    StereoEarlyReflections er;
    er.setSampleRate(false, 48000.0f);
    er.changeFade.deferring = false;
    er.setPreDelay(50.0f);
    er.setReverbDelay(1.0f);
    EXPECT_EQ(er.left.baseDelay.load(), 11952);
    EXPECT_EQ(er.left.mainPosition, 23904);
    er.setPreDelay(NAN);
    EXPECT_EQ(er.right.baseDelay.load(), 0);
    er.setType(99);
    EXPECT_FALSE(er.left.enabled);
}

TEST(StereoEarlyReflections, MainTapAtZeroPassesTheInputThroughAndReflectionsCanReplaceIt)
{
    StereoEarlyReflections er;
    er.setSampleRate(false, 44100.0f);
    std::vector<float> l = {0.5f, -0.25f, 1.0f}, r = {0.1f, 0.2f, 0.3f};
    std::vector<float> rl(3, 9.0f), rr(3, 9.0f);
    const auto inL = l, inR = r;
    er.process(l.data(), r.data(), rl.data(), rr.data(), 3);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);
    EXPECT_EQ(rl, std::vector<float>(3, 0.0f)) << "type 0: active with zero sums";
    // Type 1 with the reflections written over the delayed signal.
    er.setType(1);
    settle(er.changeFade, [&] { runStereo(er); });
    std::vector<float> a(2048, 0.0f), b(2048, 0.0f);
    a[0] = 1.0f;
    er.process(a.data(), b.data(), a.data(), b.data(), 2048);
    const auto tap = static_cast<std::size_t>(0.011667f * 44100.0f);
    EXPECT_FLOAT_EQ(a[tap], 0.832536f);
}

TEST(StereoEarlyReflections, TypeZeroThroughAFadeSwitchesToThePlainDelay)
{
    StereoEarlyReflections er;
    er.setSampleRate(false, 48000.0f);
    er.setType(3);
    settle(er.changeFade, [&] { runStereo(er); });
    ASSERT_TRUE(er.active);
    er.setType(0);
    settle(er.changeFade, [&] { runStereo(er); });
    EXPECT_FALSE(er.active);
    std::vector<float> l(64, 1.0f), r(64, 1.0f), rl(64, 7.0f), rr(64, 7.0f);
    er.process(l.data(), r.data(), rl.data(), rr.data(), 64);
    EXPECT_EQ(rl, std::vector<float>(64, 7.0f)) << "reflection buffers keep the owner's contents";
    EXPECT_EQ(l[10], 1.0f);
}

TEST(StereoEarlyReflections, FadeGainGoesToZeroAtTheSilentPoint)
{
    StereoEarlyReflections er;
    er.setSampleRate(false, 48000.0f);
    er.setLength(0.5f);
    runStereo(er);
    ASSERT_TRUE(er.changeFade.fading);
    std::vector<float> l(1024, 1.0f), r(1024, 1.0f), rl(1024), rr(1024);
    er.process(l.data(), r.data(), rl.data(), rr.data(), 1024);
    EXPECT_EQ(l[1000], 0.0f);
    EXPECT_GT(l[100], 0.1f);
}

TEST(SurroundEarlyReflections, DelaysAndType1TapsFollowTheRate)
{
    SurroundEarlyReflections er;
    er.setSampleRate(44100.0f);
    EXPECT_EQ(er.lines[0].length, 22052);
    er.changeFade.deferring = false;
    er.setPreDelay(1.0f);
    er.setReverbDelay(1.0f);
    EXPECT_EQ(er.lines[4].baseDelay.load(), 10980);
    EXPECT_EQ(er.lines[4].mainPosition, 21960);
    er.setSampleRate(48000.0f);
    er.setType(1);
    const std::int32_t expected[8] = {397, 560, 580, 681, 796, 1101, 1178, 1408};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(er.lines[0].tapOffset[k].load(), expected[k]) << k;
    er.changeFade.deferring = false;
    er.setLength(0.0f);
    EXPECT_EQ(er.lines[0].tapOffset[7].load(), static_cast<std::int32_t>((0.029354f * 48000.0f) * 0.01f));
    er.setSampleRate(22050.0f);
    EXPECT_EQ(er.lines[2].length, 16002);
}

TEST(SurroundEarlyReflections, TypeZeroThroughAFadeLeavesReflectionBuffersAlone)
{
    SurroundEarlyReflections er;
    er.setSampleRate(48000.0f);
    std::vector<float> ch[5], refl[5];
    float* chp[5];
    float* reflp[5];
    for (int c = 0; c < 5; ++c)
    {
        ch[c].assign(64, 0.0f);
        refl[c].assign(64, 0.0f);
        chp[c] = ch[c].data();
        reflp[c] = refl[c].data();
    }
    er.setType(5);
    settle(er.changeFade, [&] { er.process(chp, reflp, 64); });
    EXPECT_TRUE(er.active);
    er.setType(0);
    settle(er.changeFade, [&] { er.process(chp, reflp, 64); });
    EXPECT_FALSE(er.active);
    for (int c = 0; c < 5; ++c)
    {
        std::fill(ch[c].begin(), ch[c].end(), 0.5f);
        std::fill(refl[c].begin(), refl[c].end(), 3.0f);
    }
    er.process(chp, reflp, 64);
    EXPECT_EQ(ch[2][5], 0.5f);
    EXPECT_EQ(refl[2][5], 3.0f);
}

TEST(SurroundRoomTypes, TypeOneHoldsTheMeasuredValues)
{
    const ReflectionPattern& line1 = surroundRoomTypes[0].line[0];
    EXPECT_EQ(line1.time[0], 0.008271f);
    EXPECT_EQ(line1.time[7], 0.029354f);
    EXPECT_EQ(line1.gain[0], 0.939279f);
    const ReflectionPattern& line5 = surroundRoomTypes[0].line[4];
    EXPECT_EQ(line5.time[5], 0.0135f);
    EXPECT_EQ(line5.gain[1], 0.996382f);
    EXPECT_EQ(surroundRoomTypes[0].line[1].time[0], 0.007833f);
}

TEST(SurroundRoomTypes, EveryTypeHasTheStatedShape)
{
    for (int t = 0; t < 15; ++t)
    {
        float first = 1.0f, last = 0.0f;
        for (int l = 0; l < 5; ++l)
        {
            const ReflectionPattern& p = surroundRoomTypes[t].line[l];
            bool positive = false, negative = false;
            for (int k = 0; k < 8; ++k)
            {
                if (k > 0)
                {
                    EXPECT_GE(p.time[k], p.time[k - 1]) << "type " << t + 1 << " line " << l + 1 << " tap " << k + 1;
                }
                EXPECT_GE(p.gain[k], -0.7541f) << "type " << t + 1;
                EXPECT_LE(p.gain[k], 1.3881f) << "type " << t + 1;
                positive |= p.gain[k] > 0.0f;
                negative |= p.gain[k] < 0.0f;
                first = std::min(first, p.time[k]);
                last = std::max(last, p.time[k]);
            }
            EXPECT_TRUE(positive && negative) << "type " << t + 1 << " line " << l + 1 << " mixes signs";
        }
        EXPECT_NEAR(first, surroundRoomSpans[t].first, 0.00006f) << "type " << t + 1;
        EXPECT_NEAR(last, surroundRoomSpans[t].last, 0.00006f) << "type " << t + 1;
        EXPECT_GE(first, 0.0078f);
        EXPECT_LE(last, 0.1098f);
    }
}

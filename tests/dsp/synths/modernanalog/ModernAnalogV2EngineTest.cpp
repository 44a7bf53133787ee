// ModernAnalogV2 engine level: internal rate and timing, controller smoothing, the click, the
// unison delay spread and block processing.

#include "ModernAnalogV2EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace Mav2EngineTest;

TEST(ModernAnalogV2Engine, InternalRateHalvesOnlyTheDoubleRates)
{
    struct Case
    {
        float host, internal;
        bool half;
    };
    const Case cases[] = {
        {96000.0f, 48000.0f, true}, {192000.0f, 192000.0f, false}, {176400.0f, 44100.0f, true},
        {88200.0f, 44100.0f, true}, {48000.0f, 48000.0f, false},   {44100.0f, 44100.0f, false},
    };
    for (const Case& c : cases)
    {
        EngineFixture f(c.host, 512);
        EXPECT_FLOAT_EQ(f.engine->getInternalRate(), c.internal) << c.host;
        EXPECT_EQ(f.engine->isHalfRate(), c.half) << c.host;
    }
}

TEST(ModernAnalogV2Engine, ControlPeriodFractionIsLimitedByTheBlock)
{
    EngineFixture small(48000.0f, 512);
    EXPECT_FLOAT_EQ(small.engine->getControlPeriodFraction(), 32.0f / 48000.0f);
    // 32 / fs x 4096 > 1: one block's worth instead, so a smoothed value never overshoots.
    EngineFixture large(48000.0f, 4096);
    EXPECT_FLOAT_EQ(large.engine->getControlPeriodFraction(), 1.0f / 4096.0f);
}

TEST(ModernAnalogV2Engine, WheelSmoothingSnapsAfterAbout44Blocks)
{
    EngineFixture f;
    f.send(J5Test::controller(1, 127));
    int blocks = 0;
    while (f.engine->getControllers().pending && blocks < 200)
    {
        f.render(64);
        ++blocks;
    }
    EXPECT_GE(blocks, 42);
    EXPECT_LE(blocks, 46);
    EXPECT_EQ(f.engine->getControllers().smoothed[ModernAnalogV2Controllers::wheel], 127 * 0.007874016f);
    // The expression starts at 1 and is squared.
    f.send(J5Test::controller(11, 64));
    EXPECT_NEAR(f.engine->getControllers().target[ModernAnalogV2Controllers::expression], 0.254f, 0.001f);
}

/** Sign changes of a square per second. */
double squareFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate)
{
    int changes = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        changes += (x[i] > 0.0f) != (x[i - 1] > 0.0f) ? 1 : 0;
    return changes * rate / (2.0 * static_cast<double>(to - from));
}

TEST(ModernAnalogV2Engine, ClickSounds50msThenFadesOnePercentPerSample)
{
    struct Case
    {
        float accent, volume, level, hz;
    };
    for (const Case c : {Case{1.0f, 1.0f, 0.25f, 2000.0f}, Case{0.0f, 0.5f, 0.0625f, 1000.0f}})
    {
        EngineFixture f(48000.0f, 4800);
        const float args[2] = {c.accent, c.volume};
        EXPECT_FALSE(f.data("Clck", args, 8));
        f.render(4800);
        for (int i = 0; i < 2399; ++i)
            ASSERT_EQ(std::fabs(f.left[i]), c.level) << i;
        EXPECT_NEAR(squareFrequency(f.left, 0, 2399, 48000.0), c.hz, c.hz * 0.03);
        // From 50 ms on the level falls by 1 % of itself per sample.
        EXPECT_NEAR(std::fabs(f.left[2499]), c.level * std::pow(0.99f, 100.0f), c.level * 1e-3f);
        EXPECT_EQ(f.left, f.right);
        f.render(4800);
        f.render(512);
        for (float s : f.left)
            ASSERT_EQ(s, 0.0f) << "the click has ended";
    }
}

TEST(ModernAnalogV2Engine, ClickUsesTheThirdChannelWhenTheHostHasOne)
{
    EngineFixture f(48000.0f, 512, 3);
    const float args[2] = {0.0f, 1.0f};
    f.data("Clck", args, 8);
    const std::uint64_t flags = f.render(512);
    EXPECT_TRUE(flags & xvProcessFlags::addChannel3);
    EXPECT_EQ(std::fabs(f.third[10]), 0.25f);
    EXPECT_EQ(f.left[10], 0.0f);
}

TEST(ModernAnalogV2Engine, UnisonDelayPairsMirrorTheirDraws)
{
    EngineFixture f;
    ModernAnalogV2& e = *f.engine;
    for (int round = 0; round < 20; ++round)
    {
        float d[11];
        for (int m = 0; m <= 10; ++m)
            d[m] = e.randomDelayFraction(m);
        EXPECT_EQ(d[0], 0.0f);
        EXPECT_EQ(d[1], 0.0f);
        const float s = d[2];
        EXPECT_GE(s, 0.75f);
        EXPECT_LE(s, 1.25f);
        // Each mirrored pair sums to a fixed share of the scale.
        EXPECT_NEAR(d[3] + d[5], 0.875f * s, 1e-5f);
        EXPECT_NEAR(d[4] + d[6], 0.625f * s, 1e-5f);
        EXPECT_NEAR(d[7] + d[9], 0.9375f * s, 1e-5f);
        EXPECT_NEAR(d[8] + d[10], 0.8125f * s, 1e-5f);
        EXPECT_EQ(e.randomDelayFraction(11), 0.0f);
    }
}

TEST(ModernAnalogV2Engine, FinishedVoicesLeaveTheListAndTheSilentFlagFollows)
{
    EngineFixture f;
    f.send(J5Test::noteStart(60, 100));
    std::uint64_t flags = f.render(512);
    EXPECT_FALSE(flags & xvProcessFlags::outputSilent);
    EXPECT_EQ(f.voiceCount(), 1);
    f.send(J5Test::noteStop(60));
    int blocks = 0;
    while (f.voiceCount() > 0 && blocks < 2000)
    {
        f.render(512);
        ++blocks;
    }
    EXPECT_EQ(f.voiceCount(), 0) << "the released voice ended";
    EXPECT_EQ(f.patch.getVoicePool()->getActiveVoiceCount(), 0);
    EXPECT_EQ(f.engine->getLastStartedVoice(), nullptr);
}

TEST(ModernAnalogV2Engine, AStreamChangeFreesEveryVoiceAndResetsControllers)
{
    EngineFixture f;
    f.send(J5Test::noteStart(60, 100));
    f.send(J5Test::controller(1, 100));
    f.send(J5Test::controller(64, 127));
    f.render(256);
    f.engine->setStreamInfo(&f.patch.info);
    EXPECT_EQ(f.voiceCount(), 0);
    EXPECT_EQ(f.engine->getHeldNotes().count(), 0);
    EXPECT_FALSE(f.engine->isSustainDown());
    EXPECT_EQ(f.engine->getControllers().target[ModernAnalogV2Controllers::wheel], 0.0f);
    EXPECT_EQ(f.engine->getPolyPressure(127), 0.5f);
    EXPECT_FALSE(f.engine->isRecalling());
    // A note that arrives before the next block keeps its voice.
    f.send(J5Test::noteStart(62, 100));
    f.render(64);
    EXPECT_EQ(f.voiceCount(), 1);
}

TEST(ModernAnalogV2Engine, HalfRateRendersAnyBlockLengthInSpans)
{
    // 96 kHz with one process call far longer than the render buffers hold at once.
    EngineFixture f(96000.0f, 30000);
    f.send(J5Test::noteStart(69, 100));
    f.render(30000);
    for (float s : f.left)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_GT(J5Test::scanSamples(f.left.data(), f.left.size()).peak, 0.01f);
    EXPECT_NEAR(J5Test::autocorrelationPitch(f.left.data(), 4000, 28000, 96000.0), 440.0, 440.0 * 0.003);
}
} // namespace

namespace
{
TEST(ModernAnalogV2Engine, RowsOutsideTheTableAreIgnored)
{
    using namespace Mav2EngineTest;
    EngineFixture f;
    ModernAnalogV2& e = *f.engine;
    const int revision = e.getSettings().revision;
    for (std::int64_t row : {std::int64_t{-1}, std::int64_t{578}, std::int64_t{100000}})
    {
        e.setParameter(row, 1.0f);
        EXPECT_EQ(e.getParameter(row), 0.0f) << row;
        EXPECT_EQ(e.getParameterInfo(row), nullptr) << row;
    }
    EXPECT_EQ(e.getSettings().revision, revision);
    // A non-finite value keeps the stored one.
    const float before = e.getParameter(ModernAnalogV2Parameters::masterVol);
    e.setParameter(ModernAnalogV2Parameters::masterVol, std::nanf(""));
    EXPECT_EQ(e.getParameter(ModernAnalogV2Parameters::masterVol), before);
    EXPECT_FALSE(e.isTempoSyncable(7));
    EXPECT_TRUE(e.isTempoSyncable(8));
    EXPECT_STREQ(e.getParameterInfo(0)->id, "Macro1");
}
} // namespace

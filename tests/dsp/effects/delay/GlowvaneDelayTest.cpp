// The Glowvane delay: synced and free offsets, the ping-pong pattern, clearing by key 8, the
// controller 120 reset that keeps the line, and tempos it cannot use.

#include "dsp/core/xvEvent.h"
#include "dsp/effects/delay/GlowvaneDelay.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct GlowRig
{
    explicit GlowRig(float rate = 48000.0f, double bpm = 120.0, int block = 512)
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(bpm);
        fx = std::make_unique<GlowvaneDelay>(nullptr, &info);
    }
    void prepare() { fx->setStreamInfo(&info); }
    Stereo render(Stereo in, int block = 512)
    {
        Stereo out(in.left.size());
        for (std::size_t done = 0; done < in.left.size(); done += static_cast<std::size_t>(block))
        {
            std::uint64_t flags = 0;
            const auto n = std::min<std::int64_t>(block, static_cast<std::int64_t>(in.left.size() - done));
            fx->process(in.channels(), out.channels(), n, &flags, static_cast<std::int64_t>(done));
        }
        return out;
    }
    xvStreamInfo info;
    std::unique_ptr<GlowvaneDelay> fx;
};

std::size_t firstAbove(const std::vector<float>& v, float level, std::size_t from = 0)
{
    while (from < v.size() && std::fabs(v[from]) <= level)
        ++from;
    return from;
}
} // namespace

TEST(GlowvaneDelay, SyncedLineTimeIsHalvedUntilItFitsTwelveSeconds)
{
    struct Case
    {
        double bpm;
        std::int32_t frames;
        const char* what;
    } cases[] = {{60.0, 384000, "8/4 at 60 BPM: 16 s halved to 8 s"}, {30.0, 384000, "at 30 BPM: 32 s halved twice"},
                 {120.0, 384000, "8/4 at 120 BPM: 8 s fits"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GlowRig rig(48000.0f, c.bpm);
        rig.fx->setParameter(GlowvaneDelay::time, 1.0f);
        rig.prepare();
        EXPECT_EQ(rig.fx->getTargetOffsetA(), 2 * c.frames);
        EXPECT_EQ(rig.fx->getTargetOffsetB(), c.frames - 1);
    }
}

TEST(GlowvaneDelay, FeedbackAndFilterEnds)
{
    GlowRig rig;
    rig.prepare();
    rig.fx->setParameter(GlowvaneDelay::feedback, 1.0f);
    EXPECT_NEAR(rig.fx->getFeedbackTarget(), 0.98f, 1e-6f);
    rig.fx->setParameter(GlowvaneDelay::highCut, 0.995f);
    EXPECT_EQ(rig.fx->getHighCutCoefficient(), 1.0f);
}

TEST(GlowvaneDelay, MixZeroPassesTheInputUnchanged)
{
    GlowRig rig;
    rig.prepare();
    Stereo in(9600);
    fillBursts(in, 48000.0f);
    const Stereo out = rig.render(in);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(GlowvaneDelay, PingPongSendsTheSumRightThenLeft)
{
    GlowRig rig;
    rig.fx->setParameter(GlowvaneDelay::mix, 1.0f);
    rig.fx->setParameter(GlowvaneDelay::lowCut, 0.0f);
    rig.fx->setParameter(GlowvaneDelay::highCut, 1.0f);
    rig.prepare();
    Stereo warm(48000);
    (void)rig.render(warm);
    const std::size_t s = 36000; // 8D: 1.5 beats at 120 BPM
    Stereo in(2 * s + 100);
    in.left[0] = 1.0f;
    const Stereo out = rig.render(in);
    EXPECT_EQ(firstAbove(out.right, 0.1f), s / 2) << "first on the right after half the line time";
    EXPECT_EQ(firstAbove(out.left, 0.1f), s) << "then on the left";
}

TEST(GlowvaneDelay, Key8ClearsAndController120KeepsTheLine)
{
    struct Case
    {
        bool key8, controller;
        bool echoExpected;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, true}};
    for (const Case& c : cases)
    {
        GlowRig rig;
        rig.fx->setParameter(GlowvaneDelay::mix, 1.0f);
        rig.prepare();
        Stereo warm(48000);
        (void)rig.render(warm);
        Stereo burst(512);
        burst.left[0] = burst.right[0] = 1.0f;
        (void)rig.render(burst);
        if (c.key8)
        {
            EXPECT_TRUE(rig.fx->setData(8, nullptr, 0));
        }
        if (c.controller)
        {
            xvEvent e;
            e.kind = 0xB0;
            e.data1 = 120;
            EXPECT_EQ(rig.fx->processEvent(&e), 1);
        }
        const Stereo out = rig.render(Stereo(40000));
        float loudest = 0.0f;
        for (float v : out.right)
            loudest = std::max(loudest, std::fabs(v));
        EXPECT_EQ(loudest > 0.05f, c.echoExpected) << "key 8 " << c.key8 << ", controller 120 " << c.controller << ": " << loudest;
    }
    GlowRig rig;
    EXPECT_FALSE(rig.fx->setData(7, nullptr, 0));
}

TEST(GlowvaneDelay, UnusableTempoKeepsTheOffsetsInsideTheLine)
{
    for (double bpm : {0.0, std::numeric_limits<double>::quiet_NaN()})
    {
        for (float modeValue : {0.0f, 1.0f})
        {
            SCOPED_TRACE(bpm);
            GlowRig rig;
            rig.info.tempo = bpm;
            rig.info.updateTempoDerived();
            rig.fx->setParameter(GlowvaneDelay::mode, modeValue);
            rig.fx->setParameter(GlowvaneDelay::mix, 0.5f);
            rig.prepare();
            EXPECT_GE(rig.fx->getTargetOffsetB(), 1) << "never -1";
            EXPECT_LE(rig.fx->getTargetOffsetA(), rig.fx->getLineLength());
            Stereo in(24000);
            fillBursts(in, 48000.0f);
            EXPECT_TRUE(allFinite(rig.render(in)));
        }
    }
}

TEST(GlowvaneDelay, FreeTimeShowsHalfTheStoredValue)
{
    GlowRig rig;
    rig.fx->setParameter(GlowvaneDelay::sync, 0.0f);
    const xvParameterType* type = rig.fx->getParameterInfo(GlowvaneDelay::time)->type;
    char text[72], unit[72];
    type->getValueText(text, sizeof text, 1.0f);
    type->getUnitText(unit, sizeof unit, 1.0f);
    EXPECT_STREQ(text, "6.00");
    EXPECT_STREQ(unit, "s");
    type->getValueText(text, sizeof text, 0.0f);
    type->getUnitText(unit, sizeof unit, 0.0f);
    EXPECT_STREQ(text, "1");
    EXPECT_STREQ(unit, "ms");
}

TEST(GlowvaneDelay, TempoChangeRampsOnlyWhileSynced)
{
    GlowRig rig;
    rig.prepare();
    rig.info.setTempo(100.0);
    rig.fx->tempoChanged(xvTempoChange::tempo, 0.0);
    EXPECT_TRUE(rig.fx->isRamping());
    (void)rig.render(Stereo(4096));
    EXPECT_EQ(rig.fx->getOffsetA(), 2 * static_cast<std::int32_t>(1.5f * 28800.0f));
    EXPECT_FALSE(rig.fx->isRamping());
    rig.fx->setParameter(GlowvaneDelay::sync, 0.0f);
    (void)rig.render(Stereo(4096));
    rig.info.setTempo(90.0);
    rig.fx->tempoChanged(xvTempoChange::tempo, 0.0);
    EXPECT_FALSE(rig.fx->isRamping());
}

TEST(GlowvaneDelay, OnlyController120OnChannelOneResets)
{
    struct Case
    {
        std::uint8_t status, data1;
        bool resets;
    } cases[] = {{0xB0, 120, true}, {0xB1, 120, false}, {0xB0, 121, false}, {0x90, 120, false}};
    for (const Case& c : cases)
    {
        GlowRig rig;
        rig.prepare();
        Stereo loud(512);
        fillSine(loud, 440.0f, 48000.0f);
        (void)rig.render(loud);
        ASSERT_GT(rig.fx->getSilenceCountdown(), 0);
        xvEvent e;
        e.kind = c.status;
        e.data1 = c.data1;
        EXPECT_EQ(rig.fx->processEvent(&e), 1);
        EXPECT_EQ(rig.fx->getSilenceCountdown() == 0, c.resets) << std::hex << int(c.status) << " " << int(c.data1);
    }
}

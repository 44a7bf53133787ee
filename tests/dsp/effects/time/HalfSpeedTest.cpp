// The half-speed effect: loops on the bar grid replayed at half speed, the effective tempo
// below 50 BPM, tempos it cannot use, calls longer than its work buffers, mix and filter texts.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/time/HalfSpeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
HalfSpeed& halfSpeed(EffectRig& rig) { return static_cast<HalfSpeed&>(rig.fx()); }
} // namespace

TEST(HalfSpeed, HalfSpeedOverOneBarRestartsEveryBarOfTheGrid)
{
    EffectRig rig("HalfSpeed", 44100.0f, 441);
    Stereo in(441), out(441);
    fillSine(in, 440.0f, 44100.0f);
    std::vector<int> restarts;
    float last = 0.0f;
    for (int b = 0; b < 700; ++b) // 7 s
    {
        rig.render(in, out, 441);
        const float offset = halfSpeed(rig).getMainOffset();
        if (offset < last)
            restarts.push_back((b + 1) * 441 - static_cast<int>(offset / 0.5f));
        last = offset;
    }
    ASSERT_GE(restarts.size(), 3u);
    for (std::size_t i = 0; i < restarts.size(); ++i)
        EXPECT_NEAR(restarts[i], 88200 * static_cast<int>(i + 1), 2) << "restart " << i;
    EXPECT_NEAR(last, 0.5f * static_cast<float>(700 * 441 - restarts.back()), 1.0f) << "the head falls behind at half speed";
}

TEST(HalfSpeed, SlowTempoIsDoubledAndUnusableTempoFallsBack)
{
    struct Case
    {
        double tempo, effective, multiplier;
    };
    for (const Case c : {Case{40.0, 80.0, 2.0}, Case{12.0, 96.0, 8.0}, Case{120.0, 120.0, 1.0}, Case{0.0, 120.0, 1.0},
                         Case{-1.0, 120.0, 1.0}, Case{std::numeric_limits<double>::quiet_NaN(), 120.0, 1.0}})
    {
        SCOPED_TRACE(c.tempo);
        EffectRig rig("HalfSpeed", 48000.0f, 512);
        rig.info.tempo = c.tempo;
        rig.info.beatsPerSample = c.tempo / (60.0 * 48000.0);
        rig.fx().tempoChanged(xvTempoChange::tempo, 0.0);
        EXPECT_DOUBLE_EQ(halfSpeed(rig).getEffectiveTempo(), c.effective);
        EXPECT_DOUBLE_EQ(halfSpeed(rig).getTempoMultiplier(), c.multiplier);
        Stereo in(48000), out(48000);
        fillSine(in, 330.0f, 48000.0f);
        rig.render(in, out, 512);
        EXPECT_TRUE(allFinite(out));
    }
}

// One call longer than the 4096-frame work buffers renders as chunks, the same as the chunks
// given one by one.
TEST(HalfSpeed, CallsLongerThanTheWorkBuffersAreChunked)
{
    Stereo in(20000), whole(20000), pieces(20000);
    fillSine(in, 200.0f, 48000.0f);
    EffectRig a("HalfSpeed", 48000.0f, 16384);
    a.processOnce(in, whole, 20000, false);
    EffectRig b("HalfSpeed", 48000.0f, 16384);
    for (std::int64_t done = 0; done < 20000; done += HalfSpeed::workFrames)
    {
        std::uint64_t flags = 0;
        b.fx().process(in.channels(), pieces.channels(), std::min<std::int64_t>(HalfSpeed::workFrames, 20000 - done), &flags, done);
    }
    EXPECT_EQ(whole.left, pieces.left);
    EXPECT_TRUE(allFinite(whole));
}

TEST(HalfSpeed, MixZeroPassesTheInputAndTheFiltersShowOff)
{
    EffectRig rig("HalfSpeed");
    rig.fx().setParameter(HalfSpeed::mix, 0.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(96000), out(96000);
    fillSine(in, 500.0f, 48000.0f);
    rig.render(in, out, 512);
    EXPECT_EQ(out.left, in.left);
    char text[32];
    rig.fx().getParameterInfo(HalfSpeed::hpf)->type->getValueText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "Off");
    rig.fx().getParameterInfo(HalfSpeed::lpf)->type->getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "Off");
    rig.fx().getParameterInfo(HalfSpeed::lpf)->type->getValueText(text, sizeof text, 0.5f);
    EXPECT_STRNE(text, "Off");
}

TEST(HalfSpeed, SwitchingOffFadesToTheDryInputOverTheChosenLength)
{
    EffectRig rig("HalfSpeed", 48000.0f, 480);
    rig.fx().setParameter(HalfSpeed::fadeOutTime, 0.75f); // "1 Bar": 4 beats, 96000 frames at 120 BPM
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(480), out(480);
    fillSine(in, 500.0f, 48000.0f);
    for (int b = 0; b < 100; ++b)
        rig.render(in, out, 480);
    rig.fx().setParameter(HalfSpeed::on, 0.0f);
    int blocks = 0;
    while (blocks < 400 && out.left != in.left)
    {
        rig.render(in, out, 480);
        ++blocks;
    }
    EXPECT_NEAR(blocks * 480, 96000, 960) << "dry after one bar";
}

TEST(HalfSpeed, AFilterMoveOnARunningToneGlidesWithoutABurst)
{
    // A 0.3 tone at 220 Hz; HPF or LPF moved in one step between blocks. The sections crossfade
    // their coefficients, which from one end of the range to the other passed sets that rang
    // (1.4 for LPF 1 -> 0, 0.9 for 0.5 -> 0); the corners glide there in equal ratios instead.
    // Midway the half-speed wet band and the dry band above the corner both sound: up to 1.4
    // times the settled peak.
    struct Move
    {
        std::int64_t row;
        float from, to;
    };
    for (const Move m : {Move{HalfSpeed::lpf, 1.0f, 0.0f}, Move{HalfSpeed::hpf, 1.0f, 0.0f}, Move{HalfSpeed::lpf, 0.0f, 1.0f},
                         Move{HalfSpeed::hpf, 0.0f, 1.0f}, Move{HalfSpeed::lpf, 0.5f, 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << "row " << m.row << " " << m.from << " -> " << m.to);
        constexpr std::size_t seg = 48128;
        Stereo in(seg), before(seg), after(seg), next(seg);
        fillSine(in, 220.0f, 48000.0f, 0.3f);
        fillSine(next, 220.0f, 48000.0f, 0.3f, seg);
        EffectRig rig("HalfSpeed");
        rig.fx().setParameter(m.row, m.from);
        rig.fx().setStreamInfo(&rig.info);
        rig.render(in, before, 512);
        rig.fx().setParameter(m.row, m.to);
        rig.render(next, after, 512);
        const MovePeaks peaks = movePeaks(before, after, 12000);
        EXPECT_LT(peaks.swing, 1.4f * peaks.settled) << "settled " << peaks.settled;
    }
}

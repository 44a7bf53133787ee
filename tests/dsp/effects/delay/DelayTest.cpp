// The crossfading delay and its ducking form: tap lengths, the ratio law, filters, texts, the
// crossfade that takes every change, and tempos the stream information cannot use.

#include "dsp/effects/delay/Delay.h"
#include "dsp/effects/delay/DynamicDelay.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
template <class T = Delay>
struct DelayRig
{
    explicit DelayRig(float rate = 44100.0f, double bpm = 120.0, int block = 512)
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(bpm);
        fx = std::make_unique<T>(nullptr, &info);
    }
    void prepare() { fx->setStreamInfo(&info); }
    /** Renders frames of in in blocks; answers the output. */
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
    std::unique_ptr<T> fx;
};

float freeTimeNormalised(float ms) { return std::sqrt((ms - 1.0f) / 3999.0f); }

/** Index of the largest |sample| of v in from .. to - 1. */
std::size_t peakIndex(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    std::size_t best = from;
    for (std::size_t i = from; i < to && i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[best]))
            best = i;
    return best;
}
} // namespace

TEST(Delay, SyncedLengthsFollowTheTempoAndFitTheLine)
{
    struct Case
    {
        float rate;
        double bpm;
        float time; ///< normalised "Time"
        std::int32_t frames;
        const char* what;
    } cases[] = {
        {44100.0f, 120.0, 0.3532f, 22050, "defaults: a quarter note at 120 BPM"},
        {48000.0f, 60.0, 1.0f, 192000, "8/4 at 60 BPM is 8 s, halved once to fit the 4 s line"},
        {48000.0f, 30.0, 1.0f, 192000, "8/4 at 30 BPM is 16 s, halved twice"},
        {48000.0f, 120.0, 0.0f, 6000, "a sixteenth"},
        {48000.0f, 120.0, 2.0f / 16.0f, 9000, "16D"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DelayRig<> rig(c.rate, c.bpm);
        rig.fx->setParameter(Delay::time, c.time);
        rig.prepare();
        EXPECT_EQ(rig.fx->getTargetLeftFrames(), c.frames);
        EXPECT_EQ(rig.fx->getTargetRightFrames(), c.frames);
    }
}

TEST(Delay, RatioShortensOneSideWithADeadZoneAtTheCentre)
{
    struct Case
    {
        float ratio;
        std::int32_t left, right;
    } cases[] = {
        {0.496f, 22050, 22050}, {0.504f, 22050, 22050}, {0.5f, 22050, 22050}, {0.0f, 11025, 22050}, {1.0f, 22050, 11025},
    };
    for (const Case& c : cases)
    {
        DelayRig<> rig;
        rig.fx->setParameter(Delay::ratio, c.ratio);
        rig.prepare();
        EXPECT_EQ(rig.fx->getTargetLeftFrames(), c.left) << c.ratio;
        EXPECT_EQ(rig.fx->getTargetRightFrames(), c.right) << c.ratio;
    }
}

TEST(Delay, StereoFeedbackCompensatesTheShorterSide)
{
    DelayRig<> rig;
    rig.fx->setParameter(Delay::mode, 0.5f); // Stereo
    rig.fx->setParameter(Delay::ratio, 0.0f);
    rig.fx->setParameter(Delay::feedback, 1.0f);
    EXPECT_NEAR(rig.fx->getRightFeedbackTarget(), 0.95f, 1e-6f);
    EXPECT_NEAR(rig.fx->getLeftFeedbackTarget(), std::pow(0.95f, 0.5f), 1e-6f) << "the shortened left side keeps more";
    rig.fx->setParameter(Delay::feedback, 0.05f);
    EXPECT_NEAR(rig.fx->getLeftFeedbackTarget(), 0.0475f, 1e-6f) << "5 % or less: no compensation";
    EXPECT_NEAR(rig.fx->getRightFeedbackTarget(), 0.0475f, 1e-6f);
}

TEST(Delay, HighCutAtTheTopIsOff)
{
    DelayRig<> rig;
    rig.prepare();
    rig.fx->setParameter(Delay::highCut, 0.995f);
    EXPECT_EQ(rig.fx->getHighCutCoefficient(), 1.0f);
    rig.fx->setParameter(Delay::highCut, 0.98f);
    EXPECT_LT(rig.fx->getHighCutCoefficient(), 1.0f);
}

TEST(Delay, FreeTimeTextSwitchesToSecondsAt999AndAHalfMilliseconds)
{
    DelayRig<> rig;
    rig.fx->setParameter(Delay::sync, 0.0f);
    const xvParameterInfo* row = rig.fx->getParameterInfo(Delay::time);
    ASSERT_NE(row, nullptr);
    struct Case
    {
        float ms;
        const char* text;
        const char* unit;
    } cases[] = {{999.4f, "999", "ms"}, {999.6f, "1.00", "s"}, {1.0f, "1", "ms"}, {4000.0f, "4.00", "s"}};
    for (const Case& c : cases)
    {
        char text[72], unit[72];
        row->type->getValueText(text, sizeof text, freeTimeNormalised(c.ms));
        row->type->getUnitText(unit, sizeof unit, freeTimeNormalised(c.ms));
        EXPECT_STREQ(text, c.text) << c.ms;
        EXPECT_STREQ(unit, c.unit) << c.ms;
    }
    rig.fx->setParameter(Delay::sync, 1.0f);
    char synced[72];
    rig.fx->getParameterInfo(Delay::time)->type->getValueText(synced, sizeof synced, 0.3532f);
    EXPECT_STREQ(synced, "4");
    EXPECT_TRUE(rig.fx->isTempoSyncable(Delay::time));
    EXPECT_FALSE(rig.fx->isTempoSyncable(Delay::feedback));
}

TEST(Delay, ImpulseEchoesAtTheTapWithTheFeedbackRatio)
{
    // Mono defaults: echoes every 22050 frames, each 0.475 of the one before.
    DelayRig<> rig;
    rig.prepare();
    Stereo warm(44100);
    (void)rig.render(warm); // the write gain has faded in
    Stereo in(4 * 22050 + 100);
    in.left[0] = in.right[0] = 1.0f;
    const Stereo out = rig.render(in);
    EXPECT_NEAR(out.left[0], 0.75f, 1e-3f) << "dry at 0.75";
    float previous = 0.0f;
    for (int echo = 1; echo <= 4; ++echo)
    {
        const std::size_t at = peakIndex(out.left, static_cast<std::size_t>(echo) * 22050 - 50, static_cast<std::size_t>(echo) * 22050 + 50);
        EXPECT_EQ(at, static_cast<std::size_t>(echo) * 22050) << "echo " << echo;
        const float level = out.left[at];
        EXPECT_NEAR(out.right[at], level, 1e-6f);
        if (echo == 1)
            EXPECT_NEAR(level, 0.75f, 0.01f);
        else
            EXPECT_NEAR(level / previous, 0.475f, 2e-3f) << "echo " << echo;
        previous = level;
    }
}

// After a clear the input fades into the line, so a clear that cuts into running input does not
// start its echo with a step; input that starts from silence has no step to hide and goes in at
// once, as into a line that has run for a while.
TEST(Delay, AClearFadesInRunningInputButNotInputThatStartsFromSilence)
{
    struct Case
    {
        std::size_t firstLoudFrame;
        bool echoAtOnce;
        const char* what;
    } cases[] = {
        {0, false, "input already running at the clear fades in"},
        {1, true, "input after a silent first frame goes in at full gain"},
    };
    // A constant 0.5 from firstLoudFrame on, through a line warmed with silence (write gain 1) and
    // through a freshly cleared one: the first echo (22050 frames on, mono defaults) of each.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stereo in(22050 + 600);
        for (std::size_t i = c.firstLoudFrame; i < in.left.size(); ++i)
            in.left[i] = in.right[i] = 0.5f;
        DelayRig<> warmed;
        warmed.prepare();
        (void)warmed.render(Stereo(44100));
        const Stereo reference = warmed.render(in);
        DelayRig<> cleared;
        cleared.prepare();
        const Stereo out = cleared.render(in);
        const float dry = reference.left[300];
        const std::size_t echo = 22050 + c.firstLoudFrame;
        const float echoWarmed = reference.left[echo] - dry;
        ASSERT_GT(std::fabs(echoWarmed), 0.1f) << "the warmed line echoes";
        if (c.echoAtOnce)
            EXPECT_NEAR(out.left[echo], reference.left[echo], 1e-6f);
        else
            EXPECT_LT(std::fabs(out.left[echo] - dry), 0.1f * std::fabs(echoWarmed)) << "the echo starts faded";
    }
}

TEST(Delay, UnusableTempoGivesTheFullLineEcho)
{
    for (double bpm : {0.0, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(bpm);
        DelayRig<> rig(8000.0f, 120.0, 256);
        rig.info.tempo = bpm;
        rig.info.updateTempoDerived();
        rig.prepare();
        EXPECT_EQ(rig.fx->getTargetLeftFrames(), 0);
        Stereo warm(8000);
        (void)rig.render(warm, 256);
        Stereo in(5 * 8000);
        in.left[100] = in.right[100] = 1.0f;
        const Stereo out = rig.render(in, 256);
        EXPECT_EQ(peakIndex(out.left, 200, out.left.size()), 100u + 4 * 8000) << "the echo comes after the full four seconds";
        EXPECT_TRUE(allFinite(out));
    }
}

TEST(Delay, ASecondTimeChangeWaitsForTheRunningCrossfade)
{
    DelayRig<> rig(48000.0f, 120.0, 512);
    rig.fx->setParameter(Delay::sync, 0.0f);
    rig.fx->setParameter(Delay::time, freeTimeNormalised(100.0f));
    rig.prepare();
    ASSERT_NEAR(rig.fx->getOldLeftFrames(), 4800, 1);
    Stereo block(256);
    rig.fx->setParameter(Delay::time, freeTimeNormalised(200.0f));
    (void)rig.render(block, 256); // the crossfade to 200 ms starts (it lasts 31.25 ms)
    ASSERT_TRUE(rig.fx->isCrossfading());
    rig.fx->setParameter(Delay::time, freeTimeNormalised(300.0f));
    rig.fx->setParameter(Delay::mix, 1.0f);
    Stereo rest(1500 - 256);
    (void)rig.render(rest, 256); // 1500 frames = the first crossfade
    EXPECT_NEAR(rig.fx->getOldLeftFrames(), 9600, 1) << "the first crossfade ends at 200 ms";
    EXPECT_NEAR(rig.fx->getWet(), 1.0f, 1e-6f) << "a Mix change is reached at the end of the running crossfade";
    ASSERT_TRUE(rig.fx->isCrossfading()) << "the second change is still pending";
    Stereo more(1536);
    (void)rig.render(more, 256);
    EXPECT_NEAR(rig.fx->getOldLeftFrames(), 14400, 1) << "a second crossfade reaches 300 ms";
    EXPECT_FALSE(rig.fx->isCrossfading());
}

TEST(Delay, TempoChangeWhileSyncedCrossfadesWithoutAPitchSweep)
{
    DelayRig<> rig(48000.0f, 120.0, 512);
    rig.prepare();
    Stereo sine(48000);
    fillSine(sine, 500.0f, 48000.0f);
    (void)rig.render(sine);
    rig.info.setTempo(100.0);
    rig.fx->tempoChanged(xvTempoChange::tempo, 0.0);
    EXPECT_EQ(rig.fx->getTargetLeftFrames(), 28800);
    Stereo more(4096);
    fillSine(more, 500.0f, 48000.0f, 0.5f, 48000);
    const Stereo out = rig.render(more);
    EXPECT_EQ(rig.fx->getOldLeftFrames(), 28800);
    float largest = 0.0f;
    for (float v : out.left)
        largest = std::max(largest, std::fabs(v));
    EXPECT_LT(largest, 1.2f) << "no click while the taps fade";
}

TEST(Delay, WidthZeroSendsTheSameEchoToBothSides)
{
    DelayRig<> rig(48000.0f);
    rig.fx->setParameter(Delay::mode, 0.5f);
    rig.fx->setParameter(Delay::width, 0.0f);
    rig.prepare();
    Stereo warm(48000);
    (void)rig.render(warm);
    Stereo in(30000);
    in.left[0] = 1.0f; // left only
    const Stereo out = rig.render(in);
    EXPECT_NEAR(out.left[24000], out.right[24000], 1e-6f);
    EXPECT_NEAR(out.left[24000], 0.5f * 0.75f, 0.01f) << "(yL + yR) / 2 x wet";
}

TEST(Delay, CrossModeSwapsSidesOnEveryEcho)
{
    DelayRig<> rig(48000.0f);
    rig.fx->setParameter(Delay::mode, 1.0f);
    rig.prepare();
    Stereo warm(48000);
    (void)rig.render(warm);
    Stereo in(3 * 24000 + 100);
    in.left[0] = 1.0f;
    const Stereo out = rig.render(in);
    EXPECT_GT(std::fabs(out.right[24000]), 0.3f) << "the first echo lands on the right";
    EXPECT_LT(std::fabs(out.left[24000]), 1e-3f);
    EXPECT_GT(std::fabs(out.left[48000]), 0.1f) << "the second on the left";
    EXPECT_LT(std::fabs(out.right[48000]), 1e-3f);
}

TEST(DynamicDelay, LoudInputHoldsTheEchoesBack)
{
    DelayRig<DynamicDelay> rig(48000.0f);
    rig.prepare();
    Stereo loud(48000, 0.5f);
    const Stereo out = rig.render(loud);
    EXPECT_NEAR(rig.fx->getMixGain(), 0.0f, 1e-6f) << "envelope >= 0.1: wet 1 - 10 x envelope is 0";
    EXPECT_NEAR(rig.fx->getFeedbackGain(), std::clamp(1.0f - 2.5f * 0.5f, 0.0f, 1.0f), 1e-4f);
    EXPECT_NEAR(out.left[40000], 0.75f * 0.5f, 1e-4f) << "dry only";
    Stereo tenth(48000, 0.1f);
    (void)rig.render(tenth);
    EXPECT_NEAR(rig.fx->getFeedbackGain(), 0.75f, 1e-3f) << "envelope 0.1: feedback gain 1 - 2.5 x 0.1";
    Stereo silence(48000);
    const Stereo after = rig.render(silence);
    EXPECT_GT(rig.fx->getMixGain(), 0.99f) << "after the input stops the echoes come back";
    float echo = 0.0f;
    for (std::size_t i = 20000; i < 48000; ++i)
        echo = std::max(echo, std::fabs(after.left[i]));
    EXPECT_GT(echo, 0.01f);
}

TEST(DynamicDelay, EnvelopeRowsAtZeroBehaveAsThePlainDelay)
{
    DelayRig<Delay> plain(48000.0f);
    DelayRig<DynamicDelay> dynamic(48000.0f);
    dynamic.fx->setParameter(DynamicDelay::envFbk, 0.5f);
    dynamic.fx->setParameter(DynamicDelay::envMix, 0.5f);
    plain.prepare();
    dynamic.prepare();
    Stereo in(48000);
    fillBursts(in, 48000.0f);
    const Stereo a = plain.render(in), b = dynamic.render(in);
    for (std::size_t i = 0; i < a.left.size(); i += 7)
        ASSERT_NEAR(a.left[i], b.left[i], 1e-6f) << i;
}

TEST(DynamicDelay, PTCCTurnsSyncOffThroughOneCrossfade)
{
    DelayRig<DynamicDelay> rig(48000.0f);
    rig.prepare();
    EXPECT_EQ(rig.fx->getOldLeftFrames(), 24000);
    EXPECT_FALSE(rig.fx->setData(fourCC("PTCD"), nullptr, 0));
    EXPECT_TRUE(rig.fx->setData(fourCC("PTCC"), nullptr, 0));
    EXPECT_FALSE(rig.fx->isSynced());
    char unit[72];
    rig.fx->getParameterInfo(DynamicDelay::time)->type->getUnitText(unit, sizeof unit, 0.3532f);
    EXPECT_STREQ(unit, "ms");
    Stereo block(2048);
    (void)rig.render(block);
    EXPECT_EQ(rig.fx->getOldLeftFrames(), static_cast<std::int32_t>((1.0f + 3999.0f * 0.3532f * 0.3532f) * 0.001f * 48000.0f));
    EXPECT_FALSE(rig.fx->isCrossfading());
}

// The stutter: segment and step lengths (free, synced, halved), tempos it cannot use, the gate,
// the sweep run-out, pan alternation, freeze decay, the Sync row and the mix law.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/time/Stutter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
Stutter& stutterOf(EffectRig& rig) { return static_cast<Stutter&>(rig.fx()); }

void prepare(EffectRig& rig, std::initializer_list<std::pair<std::int64_t, float>> values)
{
    for (const auto& [index, n] : values)
        rig.fx().setParameter(index, n);
    rig.fx().setStreamInfo(&rig.info);
}

float stepsItem(int item) { return static_cast<float>(item) / 18.0f; }

struct KindObserver : xvObserver
{
    explicit KindObserver(int& n) : rowChanges(n) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float) override
    {
        if (kind == descriptionChanged && index == 0)
            ++rowChanges;
    }
    int& rowChanges;
};
} // namespace

TEST(Stutter, SegmentLengthFollowsTheIntervalAndIsHalvedToOneSecond)
{
    struct Case
    {
        float rate;
        double tempo;
        bool synced;
        float interval; ///< normalised
        float expected;
        const char* what;
    };
    for (const Case c : {Case{44100.0f, 120.0, false, 1.0f, 44100.0f, "free 1000 ms is one second, not halved"},
                         Case{48000.0f, 120.0, false, 1.0f, 48000.0f, "free 1000 ms at 48 kHz"},
                         Case{96000.0f, 120.0, false, 0.0f, 960.0f, "free 10 ms"},
                         Case{48000.0f, 40.0, true, 1.0f, 36000.0f, "1/4 at 40 BPM (1.5 s) halved"},
                         Case{48000.0f, 120.0, true, 0.5f, 6000.0f, "1/16 at 120 BPM"}})
    {
        SCOPED_TRACE(c.what);
        EffectRig rig("Stutter", c.rate, 512);
        rig.info.setTempo(c.tempo);
        prepare(rig, {{Stutter::sync, c.synced ? 1.0f : 0.0f}, {Stutter::intervalLength, c.interval}});
        Stereo in(512, 0.5f), out(512);
        rig.render(in, out, 512);
        EXPECT_FLOAT_EQ(stutterOf(rig).getSegmentLength(), c.expected);
        EXPECT_FLOAT_EQ(stutterOf(rig).getStepLength(), c.expected / 5.0f);
    }
}

// A tempo the host should never send: the sanitised tempo and a bounded halving loop keep the
// call short and the output finite.
TEST(Stutter, UnusableTempoNeitherHangsNorBreaksTheOutput)
{
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(bad);
        EffectRig rig("Stutter");
        rig.info.tempo = bad;
        rig.info.beatsPerSample = bad;
        rig.info.samplesPerBeat = bad;
        prepare(rig, {{Stutter::intervalLength, 1.0f}});
        Stereo in(24000), out(24000);
        fillSine(in, 440.0f, 48000.0f);
        rig.render(in, out, 512);
        EXPECT_TRUE(allFinite(out));
        EXPECT_GT(stutterOf(rig).getSegmentLength(), 0.0f);
        EXPECT_LE(stutterOf(rig).getSegmentLength(), 48000.0f);
    }
}

TEST(Stutter, TwoStepsAtFullLengthNeverCloseTheGate)
{
    EffectRig rig("Stutter", 48000.0f, 64);
    prepare(rig, {{Stutter::numSteps, 0.0f}, {Stutter::length, 1.0f}});
    Stereo in(64, 0.5f), out(64);
    for (int b = 0; b < 400; ++b)
    {
        rig.render(in, out, 64);
        ASSERT_EQ(stutterOf(rig).getGate(), 1.0f) << "block " << b;
    }
    EXPECT_EQ(stutterOf(rig).getGateClosePoint(), 0.0f);

    EffectRig shortSteps("Stutter", 48000.0f, 64);
    prepare(shortSteps, {{Stutter::numSteps, 0.0f}, {Stutter::length, 0.5f}});
    bool closed = false;
    for (int b = 0; b < 400 && !closed; ++b)
    {
        shortSteps.render(in, out, 64);
        closed = stutterOf(shortSteps).getGate() < 1.0f;
    }
    EXPECT_TRUE(closed) << "a half-length step closes its gate";
}

TEST(Stutter, FullDownwardSweepSlowsEachStepUntilTheVoiceFallsSilent)
{
    EffectRig rig("Stutter", 48000.0f, 1);
    prepare(rig, {{Stutter::sweepIndex, 0.0f}, {Stutter::numSteps, stepsItem(6)}}); // 8 steps
    const float step = 1.0f - std::pow(2.0f, -5.0f / 12.0f);
    Stereo one(1, 0.25f), out(1);
    std::vector<float> offsets;
    float last = 1.0f;
    for (int f = 0; f < 6000; ++f)
    {
        rig.render(one, out, 1);
        const float o = stutterOf(rig).getSpeedOffset();
        if (o != last)
            offsets.push_back(o);
        last = o;
    }
    ASSERT_GE(offsets.size(), 5u);
    EXPECT_EQ(offsets[0], 0.0f);
    for (std::size_t k = 1; k < 4; ++k)
        EXPECT_NEAR(offsets[k], -step * static_cast<float>(k), 1e-5f) << "step " << k;
    EXPECT_EQ(offsets[4], -1.0f) << "clamped";
    EXPECT_EQ(stutterOf(rig).getGate(), 0.0f) << "silent from there";
}

TEST(Stutter, FullPanModAlternatesSidesStepByStep)
{
    EffectRig rig("Stutter", 48000.0f, 512);
    prepare(rig, {{Stutter::width, 1.0f}});
    Stereo in(24000), out(24000);
    fillSine(in, 1000.0f, 48000.0f);
    rig.render(in, out, 512);
    // 1/16 at 120 BPM: 6000-frame segments of five 1200-frame steps.
    for (int k = 0; k < 15; ++k)
    {
        double l = 0.0, r = 0.0;
        const int s = k * 1200 + 400;
        for (int i = s; i < s + 400; ++i)
        {
            l += out.left[i] * out.left[i];
            r += out.right[i] * out.right[i];
        }
        const bool leftStep = (k % 5) % 2 == 0;
        EXPECT_LT(leftStep ? r : l, 1e-3 * (leftStep ? l : r)) << "step " << k;
    }
}

TEST(Stutter, FreezeWithShortDecayCollapsesToSilence)
{
    EffectRig rig("Stutter", 48000.0f, 1200);
    prepare(rig, {{Stutter::decay, 0.0f}});
    Stereo in(1200), out(1200);
    fillSine(in, 500.0f, 48000.0f);
    rig.render(in, out, 1200); // a live segment takes the timing first
    rig.fx().setParameter(Stutter::freeze, 1.0f);
    std::vector<float> gains;
    for (int b = 0; b < 20; ++b)
    {
        rig.render(in, out, 1200);
        gains.push_back(stutterOf(rig).getDecayGain());
    }
    // 1200-frame steps fall 40 dB per 0.05 s: a factor 0.1 per step, 0 below 1e-6.
    const auto first = std::find_if(gains.begin(), gains.end(), [](float g) { return g < 1.0f; });
    ASSERT_LT(first + 9, gains.end());
    EXPECT_NEAR(first[0], 0.1f, 1e-4f);
    EXPECT_NEAR(first[1], 0.01f, 1e-5f);
    // Steps 1..4 of each segment multiply; a frozen segment start does not.
    EXPECT_EQ(first[8], 0.0f);
    EXPECT_GT(first[6], 0.0f);
}

TEST(Stutter, SyncSwitchesRowZerosTypeAndKeepsItsValue)
{
    EffectRig rig("Stutter");
    int rowChanges = 0;
    rig.fx().setObserver(new KindObserver(rowChanges));
    EffectRig other("Stutter");
    rig.fx().setParameter(Stutter::intervalLength, 0.75f);
    const xvParameterType* syncedType = rig.fx().getParameterInfo(0)->type;
    rig.fx().setParameter(Stutter::sync, 0.0f);
    EXPECT_EQ(rig.fx().getParameter(0), 0.75f);
    EXPECT_NE(rig.fx().getParameterInfo(0)->type, syncedType);
    EXPECT_EQ(other.fx().getParameterInfo(0)->type, syncedType) << "the other instance keeps its own row";
    EXPECT_EQ(rowChanges, 1);
    char text[32];
    rig.fx().getParameterInfo(0)->type->getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "1000");
    EXPECT_TRUE(rig.fx().isTempoSyncable(0));
    EXPECT_FALSE(rig.fx().isTempoSyncable(1));
}

TEST(Stutter, MixZeroPassesTheInput)
{
    EffectRig rig("Stutter");
    prepare(rig, {{Stutter::mix, 0.0f}, {Stutter::sweepIndex, 0.8f}});
    Stereo in(24000), out(24000);
    fillSine(in, 300.0f, 48000.0f);
    rig.render(in, out, 512);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(Stutter, EveryPreparationStartsTheFirstSegmentWithItsOwnFade)
{
    // The first segment after preparation fades in over the timing it plays, so a fresh effect
    // and one prepared again after a run give the same samples, both rising from 0.
    Stereo in(24000);
    fillSine(in, 440.0f, 48000.0f);
    EffectRig rig("Stutter");
    Stereo first(24000), again(24000);
    rig.render(in, first, 512);
    rig.info.songPosition = 0.0;
    rig.fx().setStreamInfo(&rig.info);
    rig.render(in, again, 512);
    EXPECT_EQ(first.left, again.left);
    EXPECT_EQ(first.right, again.right);
    EXPECT_LT(std::fabs(first.left[8]), 0.1f * std::fabs(in.left[8])) << "no fade-in at the first segment";
}

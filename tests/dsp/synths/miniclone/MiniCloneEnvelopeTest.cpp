// MiniClone's envelope (segments that land exactly on their targets, retiming, sustain changes,
// the end) and its LFO (shapes, level, direction through the engine, rate and sync).

#include "dsp/synths/miniclone/MiniCloneEnvelope.h"
#include "dsp/synths/miniclone/MiniCloneLfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Olvex::J5M::MiniCloneEnvelope;
using Olvex::J5M::MiniCloneEnvelopeSettings;
using Olvex::J5M::MiniCloneLfo;

MiniCloneEnvelopeSettings envelopeSettings(float attack, float decay, float sustain, float release)
{
    MiniCloneEnvelopeSettings s;
    s.attack = attack, s.decay = decay, s.sustain = sustain, s.release = release;
    return s;
}

std::vector<float> renderEnvelope(MiniCloneEnvelope& env, int frames)
{
    std::vector<float> out(static_cast<std::size_t>(frames), -7.0f);
    env.render(out.data(), frames);
    return out;
}

TEST(MiniCloneEnvelope, AttackOf480FramesStartsAtZeroAndReachesExactlyOneAtValue481)
{
    MiniCloneEnvelope env;
    env.start(envelopeSettings(0.01f, 0.5f, 0.5f, 0.1f), 48000.0f);
    EXPECT_EQ(env.attackLength, 480);
    EXPECT_FLOAT_EQ(env.attackCurve, 1.0f - (100.0f / 480.0f) * (1.0f - 0.95f));
    const std::vector<float> v = renderEnvelope(env, 482);
    EXPECT_NEAR(v[0], 0.0f, 1e-6f);
    for (int i = 1; i < 481; ++i)
        ASSERT_GT(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(i - 1)]) << i;
    EXPECT_LT(v[479], 1.0f);
    EXPECT_EQ(v[480], 1.0f); // the 481st value
    EXPECT_EQ(v[481], 1.0f); // the decay starts from it
    EXPECT_EQ(env.stage, MiniCloneEnvelope::decayStage);
}

TEST(MiniCloneEnvelope, ZeroAttackStartsAtOneAndZeroDecayJumpsToSustain)
{
    MiniCloneEnvelope env;
    env.start(envelopeSettings(0.0f, 0.0f, 0.3f, 0.1f), 48000.0f);
    const std::vector<float> v = renderEnvelope(env, 4);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 0.3f);
    EXPECT_FLOAT_EQ(v[3], 0.3f);
    EXPECT_EQ(env.stage, MiniCloneEnvelope::sustainStage);
}

TEST(MiniCloneEnvelope, CurveFactorIsTheShapeUpToAHundredFrames)
{
    EXPECT_EQ(MiniCloneEnvelope::curveFactor(0, 0.95f), 0.95f);
    EXPECT_EQ(MiniCloneEnvelope::curveFactor(100, 0.95f), 0.95f);
    EXPECT_FLOAT_EQ(MiniCloneEnvelope::curveFactor(1000, 0.95f), 0.995f);
}

TEST(MiniCloneEnvelope, SustainChangeRampsLinearlyOverSixtyFourFrames)
{
    MiniCloneEnvelope env;
    env.start(envelopeSettings(0.0f, 0.0f, 0.5f, 0.1f), 48000.0f);
    renderEnvelope(env, 10);
    env.setSustain(0.9f);
    const std::vector<float> v = renderEnvelope(env, 80);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    for (int i = 1; i <= 64; ++i)
        EXPECT_NEAR(v[static_cast<std::size_t>(i)] - v[static_cast<std::size_t>(i - 1)], 0.4f / 64.0f, 1e-5f) << i;
    EXPECT_FLOAT_EQ(v[64], 0.9f);
    EXPECT_FLOAT_EQ(v[79], 0.9f);
}

TEST(MiniCloneEnvelope, SustainChangeDuringTheDecayRetargetsIt)
{
    MiniCloneEnvelope env;
    env.start(envelopeSettings(0.0f, 0.01f, 0.5f, 0.1f), 48000.0f);
    renderEnvelope(env, 100);
    env.setSustain(0.2f);
    EXPECT_EQ(env.target, 0.2f);
    const std::vector<float> v = renderEnvelope(env, 400);
    EXPECT_FLOAT_EQ(v.back(), 0.2f);
}

TEST(MiniCloneEnvelope, ReleaseEndsInZerosAndAZeroReleaseIsImmediate)
{
    for (const float release : {0.0f, 0.002f})
    {
        MiniCloneEnvelope env;
        env.start(envelopeSettings(0.0f, 0.0f, 0.8f, release), 48000.0f);
        renderEnvelope(env, 10);
        env.release();
        const std::vector<float> v = renderEnvelope(env, 300);
        const std::size_t length = static_cast<std::size_t>(release * 48000.0f);
        EXPECT_EQ(v[length], 0.0f) << release;
        EXPECT_TRUE(env.isFinished()) << release;
        for (std::size_t i = length; i < v.size(); ++i)
            ASSERT_EQ(v[i], 0.0f) << release << " at " << i;
        // A finished envelope keeps writing zeros.
        const std::vector<float> after = renderEnvelope(env, 16);
        for (const float x : after)
            ASSERT_EQ(x, 0.0f);
    }
}

TEST(MiniCloneEnvelope, ShorteningTheRunningAttackLeavesAtLeastOneFrame)
{
    MiniCloneEnvelope env;
    env.start(envelopeSettings(0.01f, 0.1f, 0.5f, 0.1f), 48000.0f);
    renderEnvelope(env, 300);
    env.setSegmentLength(MiniCloneEnvelope::attackStage, 100); // 200 frames too late
    EXPECT_EQ(env.framesLeft, 1);
    EXPECT_EQ(env.attackLength, 100);
    const std::vector<float> v = renderEnvelope(env, 2);
    EXPECT_EQ(v[1], 1.0f);
    // Retiming a stage that is not running only stores its length.
    env.setSegmentLength(MiniCloneEnvelope::releaseStage, 777);
    EXPECT_EQ(env.releaseLength, 777);
    EXPECT_EQ(env.stage, MiniCloneEnvelope::decayStage);
}

TEST(MiniCloneEnvelope, FadeOutFallsToZeroOverItsFrames)
{
    MiniCloneEnvelope env;
    env.start(envelopeSettings(0.0f, 0.0f, 1.0f, 5.0f), 48000.0f);
    renderEnvelope(env, 5);
    env.fadeOut(72);
    const std::vector<float> v = renderEnvelope(env, 200);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[72], 0.0f);
    EXPECT_TRUE(env.isFinished());
}

// LFO ----

TEST(MiniCloneLfo, ShapesOverOneCycle)
{
    struct Case
    {
        int shape;
        float a;
        float expected;
        const char* what;
    };
    const Case cases[] = {
        {0, -1.0f, 0.0f, "ramp up starts at 0"},       {0, 0.5f, 0.75f, "ramp up rises"},
        {1, -1.0f, 1.0f, "ramp down starts at 1"},     {2, -0.5f, 0.5f, "triangle is |a|"},
        {3, 0.0f, 0.5f, "sine crosses 0.5 at a = 0"},  {3, 0.5f, 1.0f, "sine peaks at a = 0.5"},
        {3, -0.5f, 0.0f, "sine dips at a = -0.5"},     {4, -0.1f, 0.0f, "square low half"},
        {4, 0.0f, 1.0f, "square high half"},           {7, -0.75f, 0.0f, "Steps1 first quarter"},
        {7, -0.25f, 0.5f, "Steps1 second quarter"},    {7, 0.25f, 1.0f, "Steps1 third quarter"},
        {7, 0.75f, 0.5f, "Steps1 last quarter"},       {13, -0.5f, 0.0f, "Steps7 first third"},
        {13, 0.0f, 0.5f, "Steps7 middle third"},       {18, 0.5f, 0.6666667f, "Steps12 last third"},
        {19, 0.3f, 0.5f, "unknown shape gives 0.5"},
    };
    for (const Case& c : cases)
    {
        MiniCloneLfo lfo;
        lfo.shape = c.shape;
        EXPECT_FLOAT_EQ(lfo.shapeValue(c.a), c.expected) << c.what;
    }
}

TEST(MiniCloneLfo, StepsOneRunsZeroHalfOneHalfOverACycle)
{
    MiniCloneLfo lfo;
    lfo.setShape(7);
    lfo.setRate(1.0f, 8.0f); // eight frames per cycle
    lfo.phase = -1.0f;
    std::vector<float> v;
    for (int i = 0; i < 8; ++i)
        v.push_back(lfo.next());
    EXPECT_EQ(v, (std::vector<float>{0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 0.5f}));
}

TEST(MiniCloneLfo, LevelScalesAroundHalfAndRateIsLimitedToTwoFramesPerCycle)
{
    MiniCloneLfo lfo;
    lfo.level = 0.0f;
    lfo.setRate(3.0f, 48000.0f);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(lfo.next(), 0.5f);
    lfo.setRate(40000.0f, 48000.0f);
    EXPECT_EQ(lfo.increment, 1.0f);
    lfo.setRate(2.0f, 48000.0f);
    EXPECT_FLOAT_EQ(lfo.increment, 2.0f * 2.0f / 48000.0f);
}

TEST(MiniCloneLfo, RandomShapesDrawAtEachCycleStartAndAtTheChange)
{
    MiniCloneLfo lfo;
    lfo.random = 0.25f;
    lfo.setShape(6);
    EXPECT_EQ(lfo.previousRandom, 0.25f);
    const float first = lfo.random;
    EXPECT_GE(first, 0.0f);
    EXPECT_LT(first, 1.0f);
    lfo.setRate(1.0f, 4.0f);
    lfo.phase = -1.0f;
    // RND2 glides from the previous value to the current one over the cycle.
    EXPECT_FLOAT_EQ(lfo.next(), 0.25f);
    for (int i = 0; i < 3; ++i)
        lfo.next();
    lfo.next(); // the new cycle draws
    EXPECT_EQ(lfo.previousRandom, first);
}
} // namespace

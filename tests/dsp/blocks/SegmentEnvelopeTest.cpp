#include "dsp/blocks/SegmentEnvelope.h"

#include <gtest/gtest.h>

#include <vector>

using Olvex::J5M::SegmentEnvelope;

namespace
{
std::vector<float> ticks(SegmentEnvelope& env, int n)
{
    std::vector<float> out;
    for (int i = 0; i < n; ++i)
    {
        env.tick();
        out.push_back(env.stage == SegmentEnvelope::kSustain ? env.sustainLevel : env.level);
    }
    return out;
}

SegmentEnvelope zeroLengths(std::int32_t mode)
{
    SegmentEnvelope env;
    env.lengths = {0, 0, 0, 0, 0, 0};
    env.decay1Level = 0.7f;
    env.sustainLevel = 0.4f;
    env.mode = mode;
    return env;
}
} // namespace

TEST(SegmentEnvelope, StraightSegmentOfFourStepsTakesFiveTicks)
{
    SegmentEnvelope env;
    env.level = 0.0f;
    env.rampTo(1.0f, 4, 1.0f);
    EXPECT_EQ(ticks(env, 5), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST(SegmentEnvelope, CurvedSegmentStillLandsOnTarget)
{
    SegmentEnvelope env;
    env.rampTo(1.0f, 10, 0.8f);
    std::vector<float> v = ticks(env, 11);
    EXPECT_FLOAT_EQ(v.back(), 1.0f);
    // A curve below 1 moves quickly at first: the first step is the largest one.
    EXPECT_GT(v[1] - v[0], v[10] - v[9]);
}

TEST(SegmentEnvelope, AllLengthsZeroGiveEachTargetOnOneTick)
{
    SegmentEnvelope env = zeroLengths(SegmentEnvelope::kModeSustaining);
    env.start();
    EXPECT_EQ(env.stage, SegmentEnvelope::kAttack);
    EXPECT_EQ(ticks(env, 4), (std::vector<float>{1.0f, 0.7f, 0.4f, 0.4f}));
    EXPECT_EQ(env.stage, SegmentEnvelope::kSustain);
    // Sustain holds whatever the owner reads; the level stays where decay 2 ended.
    env.sustainLevel = 0.9f;
    env.tick();
    EXPECT_FLOAT_EQ(env.level, 0.4f);
}

TEST(SegmentEnvelope, NoteOffDuringDelayStaysAtZero)
{
    SegmentEnvelope env;
    env.lengths = {10, 4, 4, 4, 0, 4};
    env.start();
    ticks(env, 3);
    env.noteOff();
    for (float v : ticks(env, 20))
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(env.stage, SegmentEnvelope::kRelease);
    EXPECT_FALSE(env.gate);
}

TEST(SegmentEnvelope, OneShotIgnoresNoteOffAndGoesFromDecay2ToRelease)
{
    SegmentEnvelope env;
    env.lengths = {0, 2, 2, 2, 0, 2};
    env.mode = SegmentEnvelope::kModeOneShot;
    env.start();
    env.tick();
    env.noteOff();
    EXPECT_EQ(env.stage, SegmentEnvelope::kAttack);
    EXPECT_FALSE(env.gate);
    std::vector<std::int32_t> stages;
    for (int i = 0; i < 12; ++i)
    {
        env.tick();
        stages.push_back(env.stage);
    }
    // attack 3 ticks (one done), decay 1 and 2 three each, then the release: never sustain.
    EXPECT_EQ(stages, (std::vector<std::int32_t>{1, 1, 2, 2, 2, 3, 3, 3, 5, 5, 5, 5}));
    EXPECT_EQ(env.level, 0.0f);
}

TEST(SegmentEnvelope, LoopRestartsWhileGateHeldAndRestsAfterNoteOff)
{
    SegmentEnvelope env;
    env.lengths = {0, 1, 1, 1, 0, 1};
    env.mode = SegmentEnvelope::kModeLoop;
    env.start();
    // 2 ticks per stage: attack, decay 1, decay 2, release, then the attack again from 0.
    std::vector<std::int32_t> stages;
    std::vector<float> levels;
    for (int i = 0; i < 10; ++i)
    {
        env.tick();
        stages.push_back(env.stage);
        levels.push_back(env.level);
    }
    EXPECT_EQ(stages, (std::vector<std::int32_t>{1, 1, 2, 2, 3, 3, 5, 5, 1, 1}));
    EXPECT_EQ(levels[8], 0.0f);
    EXPECT_EQ(levels[9], 1.0f);
    env.noteOff();
    for (float v : ticks(env, 200))
        (void)v;
    EXPECT_EQ(env.stage, SegmentEnvelope::kRelease);
    EXPECT_EQ(env.level, 0.0f);
}

TEST(SegmentEnvelope, RestAfterReleaseIsTheSixtyFourStepGlideAtZero)
{
    SegmentEnvelope env;
    env.lengths = {0, 0, 0, 0, 0, 3};
    env.start();
    ticks(env, 4);
    env.noteOff();
    std::vector<float> release = ticks(env, 4);
    EXPECT_FLOAT_EQ(release.front(), env.sustainLevel);
    EXPECT_EQ(release.back(), 0.0f);
    env.tick(); // the release has ended: the glide to 0 begins
    EXPECT_EQ(env.remaining, SegmentEnvelope::kRestSteps - 1);
    EXPECT_EQ(env.target, 0.0f);
    for (int i = 0; i < 300; ++i)
    {
        env.tick();
        ASSERT_EQ(env.level, 0.0f) << "tick " << i;
    }
}

TEST(SegmentEnvelope, StartDuringAnyStageBeginsAgainAtZero)
{
    SegmentEnvelope env;
    env.lengths = {0, 4, 4, 4, 0, 4};
    env.start();
    ticks(env, 6);
    ASSERT_GT(env.level, 0.5f);
    env.start();
    env.tick();
    EXPECT_EQ(env.level, 0.0f);
    EXPECT_EQ(env.stage, SegmentEnvelope::kAttack);
}

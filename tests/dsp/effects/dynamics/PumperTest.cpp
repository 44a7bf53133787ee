// The pumper: trigger grid per Speed item, the trigger offset, the tenth-of-a-step guard, the
// depth floor, its view keys, and host tempos it cannot use.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/dynamics/Pumper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
Pumper& pumper(EffectRig& rig) { return static_cast<Pumper&>(rig.fx()); }

/** Frames at which a cycle started, rendering DC in blocks of 64 from song position 0. */
std::vector<std::int64_t> triggerFrames(EffectRig& rig, std::int64_t total)
{
    std::vector<std::int64_t> frames;
    Stereo in(64, 1.0f), out(64);
    for (std::int64_t end = 64; end <= total; end += 64)
    {
        rig.render(in, out, 64);
        const std::int64_t since = pumper(rig).getSamplesSinceTrigger();
        if (since <= 64) // counted from the trigger frame itself
            frames.push_back(end - since);
    }
    return frames;
}

float speedItem(int item) { return static_cast<float>(item) / 10.0f; }

/** Frames from t to the nearest multiple of step (truncation of a beat position may take one). */
std::int64_t offGrid(std::int64_t t, std::int64_t step)
{
    const std::int64_t r = ((t % step) + step) % step;
    return std::min(r, step - r);
}
} // namespace

TEST(Pumper, SpeedItemsTriggerOnTheirGrid)
{
    struct Case
    {
        int item;
        const char* name;
        std::int64_t interval; ///< frames between triggers at 120 BPM, 48 kHz (24000 per beat)
    };
    for (const Case c : {Case{0, "Bar", 96000}, Case{3, "1/4", 24000}, Case{4, "1/4T", 16000}, Case{8, "1/16T", 4000}, Case{10, "1/32T", 2000}})
    {
        SCOPED_TRACE(c.name);
        EffectRig rig("Pumper");
        rig.fx().setParameter(Pumper::speed, speedItem(c.item));
        const auto t = triggerFrames(rig, 22050 + 4 * c.interval + 64);
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(t[0], 22050) << "the first trigger comes from the construction countdown";
        for (std::size_t i = 1; i < t.size(); ++i)
        {
            EXPECT_LE(offGrid(t[i], c.interval), 1) << "trigger " << i << " at " << t[i] << " off the grid";
            if (i > 1) // the first grid point may lie within a tenth of a step of the first trigger
            {
                EXPECT_LE(t[i] - t[i - 1], c.interval + 1);
            }
        }
        EXPECT_NEAR(t.back() - t[t.size() - 2], c.interval, 1);
    }
}

// A -100 ms offset moves every trigger 100 ms earlier and adds none: aiming at the grid point
// just passed would give a one-sample distance and a second trigger a tenth of a step later.
TEST(Pumper, NegativeTriggerOffsetMovesEveryTriggerEarlierWithoutRepeats)
{
    EffectRig rig("Pumper");
    rig.fx().setParameter(Pumper::shift, 0.0f); // -100 ms = 4800 frames
    const auto t = triggerFrames(rig, 6 * 24000);
    ASSERT_GE(t.size(), 4u);
    for (std::size_t i = 1; i < t.size(); ++i)
    {
        EXPECT_LE(offGrid(t[i] + 4800, 24000), 1) << "trigger " << i << " at " << t[i];
        if (i > 1)
        {
            EXPECT_NEAR(t[i] - t[i - 1], 24000, 1) << "trigger " << i;
        }
    }
}

TEST(Pumper, GridPointsCloserThanATenthOfAStepDoNotRetrigger)
{
    EffectRig rig("Pumper");
    rig.info.songPosition = 1.0 - 1.5 / 24000.0; // one and a half frames before beat 1
    rig.fx().tempoChanged(xvTempoChange::positionJumped, 1.0);
    Stereo in(20000, 1.0f), out(20000);
    rig.processOnce(in, out, 20000, false);
    // Triggered on the jump at frame 1; the grid point half a frame later does not start another.
    EXPECT_EQ(pumper(rig).getSamplesSinceTrigger(), 19999);
}

TEST(Pumper, DepthSetsTheFloorAndZeroDepthNeverDucks)
{
    struct Case
    {
        float depth;
        float lowestGain;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{0.5f, 0.25f}, Case{1.0f, 0.0f}})
    {
        SCOPED_TRACE(c.depth);
        EffectRig rig("Pumper");
        rig.fx().setParameter(Pumper::depth, c.depth);
        rig.fx().setStreamInfo(&rig.info);
        Stereo in(96000, 1.0f), out(96000);
        rig.render(in, out, 512);
        const float lowest = *std::min_element(out.left.begin(), out.left.end());
        // The hold value 0.01 of the curve keeps the bottom 1 % of the span above the floor.
        EXPECT_NEAR(lowest, c.lowestGain + 0.01f * (1.0f - c.lowestGain), 1e-3f);
        EXPECT_LE(*std::max_element(out.left.begin(), out.left.end()), 1.0f);
    }
}

TEST(Pumper, ViewKeysAnswerTheChangeCounterAndSecondsSinceTrigger)
{
    EffectRig rig("Pumper");
    std::int64_t size = 0;
    const auto counter = [&] { return *static_cast<const std::int32_t*>(rig.fx().getData(8, &size)); };
    const std::int32_t before = counter();
    EXPECT_EQ(size, 4);
    for (std::int64_t i : {Pumper::depth, Pumper::attackTime, Pumper::holdTime, Pumper::releaseTime, Pumper::releaseShape})
        rig.fx().setParameter(i, 0.3f);
    EXPECT_EQ(counter(), before + 5);
    rig.fx().setParameter(Pumper::shift, 0.3f);
    rig.fx().setParameter(Pumper::speed, 0.3f);
    EXPECT_EQ(counter(), before + 5) << "offset and speed draw no new curve";

    Stereo in(24000, 0.5f), out(24000);
    rig.render(in, out, 480); // the first trigger at 22050
    for (std::int32_t key : {9, fourCC("cPos")})
    {
        const auto* seconds = static_cast<const float*>(rig.fx().getData(key, &size));
        ASSERT_NE(seconds, nullptr);
        EXPECT_EQ(size, 4);
        EXPECT_NEAR(*seconds, (24000.0f - 21600.0f) / 48000.0f, 1e-4f) << "from the start of the triggering block";
    }
}

// Tempos a host should never send fall back to the frame's sanitised tempo: no infinite or
// truncated-infinite sample counts, and the grid keeps running.
TEST(Pumper, UnusableTempoKeepsAFiniteGrid)
{
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(bad);
        EffectRig rig("Pumper");
        rig.info.tempo = bad;
        rig.info.beatsPerSample = bad;
        rig.info.samplesPerBeat = bad;
        rig.fx().setStreamInfo(&rig.info);
        rig.fx().tempoChanged(xvTempoChange::positionJumped, 2.0);
        EXPECT_FLOAT_EQ(pumper(rig).getSamplesPerBeat(), 24000.0f);
        EXPECT_GE(pumper(rig).triggerDistance(0), 1);
        Stereo in(48000, 0.5f), out(48000);
        rig.render(in, out, 512);
        EXPECT_TRUE(allFinite(out));
        EXPECT_LT(pumper(rig).getSamplesSinceTrigger(), 48000) << "triggered";
    }
}

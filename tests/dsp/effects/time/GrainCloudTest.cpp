// The grain cloud: probability, grain overlap, pitch quantising, pitched-up forwards grains,
// the feedback and high-cut laws, mix, and read positions from non-finite distances.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/core/J5Random.h"
#include "dsp/effects/time/GrainCloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
GrainCloud& cloud(EffectRig& rig) { return static_cast<GrainCloud&>(rig.fx()); }
} // namespace

TEST(GrainCloud, ProbabilityZeroStartsNoGrain)
{
    EffectRig rig("GrainCloud");
    rig.fx().setParameter(GrainCloud::probability, 0.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(48000), out(48000);
    fillSine(in, 300.0f, 48000.0f);
    rig.render(in, out, 512);
    EXPECT_EQ(cloud(rig).getGrainsStarted(), 0);
    EXPECT_LT(*std::max_element(out.left.begin(), out.left.end()), 1e-6f) << "silence without feedback";
}

TEST(GrainCloud, DefaultGrainsOverlapByHalfAndFollowTheInput)
{
    seedRandomForThisThread(3);
    EffectRig rig("GrainCloud");
    Stereo in(48000), out(48000);
    fillSine(in, 300.0f, 48000.0f);
    int most = 0;
    for (int b = 0; b < 48000 / 480; ++b)
    {
        Stereo piece(480), result(480);
        std::copy(in.left.begin() + b * 480, in.left.begin() + (b + 1) * 480, piece.left.begin());
        piece.right = piece.left;
        rig.render(piece, result, 480);
        most = std::max(most, cloud(rig).getActiveVoices());
    }
    // 10 Hz grains of 200 %: two sound at a time (and a third on its way in or out).
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 3);
    EXPECT_NEAR(cloud(rig).getGrainsStarted(), 10, 1);
    for (int v = 0; v < GrainCloud::voiceCount; ++v)
        if (cloud(rig).getVoiceSpeed(v) != 0.5f)
        {
            EXPECT_FLOAT_EQ(cloud(rig).getVoiceSpeed(v), -0.5f) << "forwards at the input's pitch";
        }
}

TEST(GrainCloud, OctaveQuantiseKeepsGrainPitchesOnOctaves)
{
    seedRandomForThisThread(11);
    EffectRig rig("GrainCloud");
    rig.fx().setParameter(GrainCloud::randomPitch, 1.0f);
    rig.fx().setParameter(GrainCloud::pitchQuantize, 1.0f); // "Octaves"
    rig.fx().setParameter(GrainCloud::direction, 1.0f / 3.0f); // "Reverse": speed = 0.5 x ratio
    rig.fx().setParameter(GrainCloud::length, 0.1f); // short grains: voices free up
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(480), out(480);
    fillSine(in, 300.0f, 48000.0f);
    std::set<float> speeds;
    for (int b = 0; b < 400; ++b)
    {
        rig.render(in, out, 480);
        for (int v = 0; v < GrainCloud::voiceCount; ++v)
            speeds.insert(cloud(rig).getVoiceSpeed(v));
    }
    for (float s : speeds)
        EXPECT_TRUE(s == 0.25f || s == 0.5f || s == 1.0f) << "speed " << s;
    EXPECT_EQ(speeds.size(), 3u) << "all three octaves turn up";
}

TEST(GrainCloud, FeedbackAndHighCutLaws)
{
    EffectRig rig("GrainCloud");
    rig.fx().setParameter(GrainCloud::feedback, 1.0f);
    rig.fx().setParameter(GrainCloud::length, std::sqrt(0.5f)); // 400 %
    EXPECT_NEAR(cloud(rig).getFeedbackGain(), -0.99f * 0.5f, 1e-6f);
    rig.fx().setParameter(GrainCloud::length, 0.5f); // 200 %
    EXPECT_NEAR(cloud(rig).getFeedbackGain(), -0.99f, 1e-6f);
    rig.fx().setParameter(GrainCloud::highCut, 1.0f);
    EXPECT_FLOAT_EQ(cloud(rig).getHighCutCoefficient(), 1.33f);
    rig.fx().setParameter(GrainCloud::highCut, 0.5f);
    EXPECT_LT(cloud(rig).getHighCutCoefficient(), 1.0f);
}

TEST(GrainCloud, MixZeroPassesTheInput)
{
    EffectRig rig("GrainCloud");
    rig.fx().setParameter(GrainCloud::mix, 0.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(24000), out(24000);
    fillSine(in, 300.0f, 48000.0f);
    rig.render(in, out, 512);
    EXPECT_EQ(out.left, in.left);
}

// A read position computed from a non-finite distance reads frame 0 instead of converting an
// infinity or NaN to an integer.
TEST(GrainCloud, NonFiniteGrainDistancesReadFromTheRingStart)
{
    struct Case
    {
        double frames;
        std::int32_t write, size, expected;
    };
    for (const Case c : {Case{std::numeric_limits<double>::quiet_NaN(), 10, 100, 0}, Case{std::numeric_limits<double>::infinity(), 10, 100, 0},
                         Case{-std::numeric_limits<double>::infinity(), 10, 100, 0}, Case{5.0, 10, 100, 20}, Case{50.0, 10, 100, 10},
                         Case{-7.0, 10, 100, 96}})
        EXPECT_EQ(GrainCloud::ringPosition(c.frames, c.write, c.size), c.expected) << c.frames;
}

TEST(GrainCloud, PitchedUpForwardGrainsStartFurtherBack)
{
    // +12 semitones forwards: speed -1, so a grain starts L2 x (ratio - 1) = L2 frames further
    // back and reaches the write position only as it ends; started at the write position it
    // would run ahead into frames not yet written (16 s old silence) and play nearly nothing.
    EffectRig rig("GrainCloud", 48000.0f, 480);
    rig.fx().setParameter(GrainCloud::pitch, 1.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(48000), out(48000);
    fillSine(in, 300.0f, 48000.0f);
    rig.render(in, out, 480);
    for (int v = 0; v < GrainCloud::voiceCount; ++v)
        EXPECT_FLOAT_EQ(cloud(rig).getVoiceSpeed(v), -1.0f) << "voice " << v;
    double e = 0.0, x = 0.0;
    for (std::size_t i = 24000; i < in.left.size(); ++i)
    {
        e += static_cast<double>(out.left[i]) * out.left[i];
        x += static_cast<double>(in.left[i]) * in.left[i];
    }
    EXPECT_GT(e, 0.3 * x) << "the grains play recorded input";
}

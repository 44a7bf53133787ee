#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/analysis/Oscilloscope.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
struct ScopeRig
{
    explicit ScopeRig(float rate = 48000.0f)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    void feed(Stereo& in)
    {
        std::uint64_t flags = 0;
        for (std::int64_t done = 0; done < static_cast<std::int64_t>(in.left.size()); done += 512)
            fx.process(in.channels(), in.channels(), std::min<std::int64_t>(512, in.left.size() - done), &flags, done);
    }
    xvStreamInfo info;
    Oscilloscope fx{nullptr, nullptr};
};
} // namespace

TEST(Oscilloscope, ScaleFollowsThePeak)
{
    ScopeRig silent;
    std::vector<std::int16_t> points(2 * 200, 99);
    Oscilloscope::DisplayRecord record{200, points.data()};
    EXPECT_TRUE(silent.fx.setData(0, &record, sizeof record));
    EXPECT_FLOAT_EQ(silent.fx.getLastScale(), 34398.0f / 0.05f);
    for (std::int16_t p : points)
        ASSERT_EQ(p, 0);

    ScopeRig loud;
    Stereo sine(9600);
    V3Test::Effects::fillSine(sine, 1000.0f, 48000.0f, 1.0f); // sum peak 2, ring values up to 4
    const Stereo copy = sine;
    loud.feed(sine);
    EXPECT_EQ(sine.left, copy.left) << "the tap changes nothing";
    EXPECT_TRUE(loud.fx.setData(0, &record, sizeof record));
    EXPECT_NEAR(loud.fx.getLastScale(), 32760.0f / 4.0f, 60.0f); // the sampled peak sits just under 4
    std::int16_t top = 0;
    for (std::int16_t p : points)
        top = std::max(top, p);
    EXPECT_GE(top, 32700);
}

TEST(Oscilloscope, RefusesBadRecordsAndLimitsThePointCount)
{
    ScopeRig rig(44100.0f);
    std::vector<std::int16_t> points(2 * Oscilloscope::maxPoints + 8, 7);
    Oscilloscope::DisplayRecord record{Oscilloscope::maxPoints, points.data()};
    EXPECT_FALSE(rig.fx.setData(1, &record, sizeof record));
    EXPECT_FALSE(rig.fx.setData(0, &record, 8));
    EXPECT_FALSE(rig.fx.setData(0, nullptr, sizeof record));
    Oscilloscope::DisplayRecord nullPoints{10, nullptr};
    EXPECT_FALSE(rig.fx.setData(0, &nullPoints, sizeof nullPoints));
    EXPECT_EQ(points[0], 7) << "a refused request writes nothing";

    // N = 1000 at 44.1 kHz: one sample per point (the 0.02 fs = 882 samples are fewer).
    Stereo ramp(44100);
    for (std::size_t i = 0; i < ramp.left.size(); ++i)
        ramp.left[i] = (i % 2000 < 1000) ? 0.001f * static_cast<float>(i % 1000) : -0.5f;
    rig.feed(ramp);
    EXPECT_TRUE(rig.fx.setData(0, &record, sizeof record));
    for (int k = 0; k < Oscilloscope::maxPoints; ++k)
        ASSERT_EQ(points[2 * k], points[2 * k + 1]) << "point " << k << " covers more than one sample";

    // A count beyond the work array is limited to 1000: nothing past 2000 values is written.
    Oscilloscope::DisplayRecord tooMany{5000, points.data()};
    EXPECT_TRUE(rig.fx.setData(0, &tooMany, sizeof tooMany));
    EXPECT_EQ(points[2 * Oscilloscope::maxPoints], 7);
    Oscilloscope::DisplayRecord negative{-3, points.data()};
    EXPECT_TRUE(rig.fx.setData(0, &negative, sizeof negative));
    EXPECT_EQ(points[2 * Oscilloscope::maxPoints + 1], 7);
}

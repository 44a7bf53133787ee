// TubeDrive: the bit clamp and saturator, the drive and output targets, and the settled start.

#include "dsp/effects/distortion/TubeDrive.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct TubeCountingObserver : xvObserver
{
    explicit TubeCountingObserver(int& n) : count(n) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t, const void*, std::int32_t, float) override
    {
        if (kind == parameterSet)
            ++count;
    }
    int& count;
};

struct PreparedTube
{
    PreparedTube()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    xvStreamInfo info;
    TubeDrive fx{nullptr, nullptr};
};
} // namespace

TEST(TubeDrive, ClampGivesExactlyTwoWithTheSignFromMagnitudeTwoOn)
{
    struct Case
    {
        float a, clamped;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c : {Case{2.0f, 2.0f}, Case{-2.0f, -2.0f}, Case{3.7f, 2.0f}, Case{-1e30f, -2.0f}, Case{inf, 2.0f}, Case{-inf, -2.0f},
                         Case{1.999f, 1.999f}, Case{-0.5f, -0.5f}, Case{0.0f, 0.0f}})
        EXPECT_EQ(TubeDrive::clampByBits(c.a), c.clamped) << c.a;
    EXPECT_EQ(std::fabs(TubeDrive::clampByBits(std::numeric_limits<float>::quiet_NaN())), 2.0f);
    EXPECT_NEAR(TubeDrive::saturate(2.0f), 1.273248f, 1e-5f);
    EXPECT_NEAR(TubeDrive::saturate(-50.0f), -1.273248f, 1e-5f);
    EXPECT_NEAR(TubeDrive::saturate(-0.22f), TubeDrive::restingDc, 1e-5f);
}

TEST(TubeDrive, TargetsAtTheDefaultsAndTheDriveEnds)
{
    PreparedTube p;
    EXPECT_FLOAT_EQ(p.fx.getHeadroomFactor(), 24.0f);
    EXPECT_NEAR(p.fx.getDriveTarget(), 0.072f * 24.0f, 1e-5f);
    EXPECT_NEAR(p.fx.getOutputTarget(), (6.66667f / 24.0f) * (0.15f / 0.072f), 1e-5f);
    p.fx.setParameter(TubeDrive::drive, 1.0f);
    EXPECT_NEAR(p.fx.getOutputTarget(), (6.66667f / 24.0f) * (0.5f - std::log10(1.572f)), 1e-5f);
    // Headroom -30 dB: the drive gain ignores Drive, the output gain does not.
    p.fx.setParameter(TubeDrive::headroom, 0.0f);
    const float h = 24.0f * std::exp(2.0f);
    EXPECT_NEAR(p.fx.getDriveTarget(), 0.072f * h, 1e-3f);
    const float g = p.fx.getOutputTarget();
    p.fx.setParameter(TubeDrive::drive, 0.3f);
    EXPECT_NEAR(p.fx.getDriveTarget(), 0.072f * h, 1e-3f);
    EXPECT_NE(p.fx.getOutputTarget(), g);
}

TEST(TubeDrive, AnEqualValueIsNotStoredAgainButStillRecomputes)
{
    PreparedTube p;
    int notified = 0;
    p.fx.setObserver(new TubeCountingObserver(notified));
    p.fx.setParameter(TubeDrive::output, 0.5f);
    EXPECT_EQ(notified, 0) << "an equal value was stored again";
    p.fx.setParameter(TubeDrive::output, 0.75f);
    EXPECT_EQ(notified, 1);
    const float louder = p.fx.getOutputTarget();
    EXPECT_NEAR(louder, std::exp(0.25f * 4.6f) * (6.66667f / 24.0f) * (0.15f / 0.072f), 1e-4f);
    p.fx.setParameter(TubeDrive::headroom, 0.5f); // equal: H recomputed, row 0 re-applied
    EXPECT_FLOAT_EQ(p.fx.getOutputTarget(), louder);
}

TEST(TubeDrive, SilenceAfterSetStreamInfoIsAtRestFromTheFirstSample)
{
    PreparedTube p;
    Stereo in(512), out(512, 9.0f);
    std::uint64_t flags = 0;
    p.fx.process(in.channels(), out.channels(), 512, &flags, 0);
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_NEAR(out.left[i], 0.0f, 1e-4f) << i;
}

TEST(TubeDrive, LoudInputStaysWithinTheSaturatorCeiling)
{
    PreparedTube p;
    p.fx.setParameter(TubeDrive::drive, 1.0f);
    p.fx.setParameter(TubeDrive::output, 1.0f);
    Stereo in(48000), out(48000);
    fillSine(in, 110.0f, 48000.0f, 20.0f);
    for (std::int64_t done = 0; done < 48000; done += 512)
    {
        std::uint64_t flags = 0;
        p.fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, 48000 - done), &flags, done);
    }
    ASSERT_TRUE(allFinite(out));
    const float gMax = std::exp(0.5f * 4.6f) * (6.66667f / 24.0f) * (0.5f - std::log10(1.572f));
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_LE(std::fabs(out.left[i]), 2.6f * gMax) << i;
}

TEST(TubeDrive, MovingHeadroomOnARunningToneGivesNoBurst)
{
    // Headroom sets the drive and its compensating output gain in opposite directions; while both
    // glide to a new value the output stays within twice the louder settled level.
    for (const auto& [from, to] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}})
    {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        EffectRig rig("TubeDrive");
        rig.fx().setParameter(TubeDrive::headroom, from);
        rig.fx().setStreamInfo(&rig.info);
        Stereo in(48000), before(48000), after(48000);
        fillSine(in, 220.0f, 48000.0f, 0.3f);
        rig.render(in, before, 512);
        rig.fx().setParameter(TubeDrive::headroom, to);
        rig.render(in, after, 512);
        const MovePeaks peaks = movePeaks(before, after);
        EXPECT_LT(peaks.swing, 2.0f * peaks.settled) << "settled peak " << peaks.settled;
    }
}

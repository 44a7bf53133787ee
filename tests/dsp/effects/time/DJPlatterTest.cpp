// The DJ platter: the Stop and Backspin speed curves, the curve presets of Mode, the 5 ms
// re-engage rule, the still envelope before a tempo, and the 16-bit recording of loud input.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/time/DJPlatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
DJPlatter& platter(EffectRig& rig) { return static_cast<DJPlatter&>(rig.fx()); }

/** Renders frames of a 200 Hz sine in blocks of 441. */
void run(EffectRig& rig, int frames)
{
    Stereo in(441), out(441);
    fillSine(in, 200.0f, rig.info.sampleRate);
    for (int done = 0; done < frames; done += 441)
        rig.render(in, out, 441);
}
} // namespace

TEST(DJPlatter, StopOverTwoBeatsHaltsAfterOneSecondAlongThePresetCurve)
{
    EffectRig rig("DJPlatter", 44100.0f, 441);
    rig.fx().setParameter(DJPlatter::modeIndex, 1.0f); // Stop: Curve preset 1/3, power 0.75
    EXPECT_NEAR(rig.fx().getParameter(DJPlatter::curve), 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(platter(rig).getCurvePower(), 0.75f, 1e-5f);
    rig.fx().setParameter(DJPlatter::on, 1.0f);
    run(rig, 441);
    run(rig, 22050 - 441);
    EXPECT_NEAR(platter(rig).getSpeedTarget(), 1.0f - std::pow(0.5f, 0.75f), 2e-3f);
    run(rig, 22050 - 441);
    EXPECT_GT(platter(rig).getSpeedTarget(), 0.0f) << "still turning just before 1 s";
    run(rig, 882);
    EXPECT_EQ(platter(rig).getSpeedTarget(), 0.0f) << "halted after 44100 frames";
    run(rig, 44100);
    EXPECT_NEAR(platter(rig).getSpeed(), 0.0f, 1e-6f);
}

TEST(DJPlatter, BackspinRampsToMinusStartSpeedThenReturnsToRest)
{
    EffectRig rig("DJPlatter", 44100.0f, 441);
    rig.fx().setParameter(DJPlatter::spinup, 1.0f); // Fast: 0.1 s
    rig.fx().setParameter(DJPlatter::modeIndex, 0.0f);
    EXPECT_NEAR(rig.fx().getParameter(DJPlatter::curve), 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(platter(rig).getCurvePower(), 4.0f / 3.0f, 1e-5f);
    rig.fx().setParameter(DJPlatter::on, 1.0f);
    run(rig, 2205);
    EXPECT_NEAR(platter(rig).getSpeedTarget(), -0.5f, 0.01f) << "half-way from +1 to -2";
    run(rig, 2205 + 441);
    EXPECT_LT(platter(rig).getSpeedTarget(), -1.9f);
    run(rig, 88200);
    EXPECT_EQ(platter(rig).getSpeedTarget(), 0.0f);
}

TEST(DJPlatter, WithoutATempoTheEnvelopeHoldsStill)
{
    EffectRig rig("DJPlatter", 44100.0f, 441);
    rig.fx().setParameter(DJPlatter::modeIndex, 1.0f);
    rig.fx().setStreamInfo(&rig.info); // the envelope increment is 0 until a tempo or Mode/Beats change
    rig.fx().setParameter(DJPlatter::on, 1.0f);
    Stereo in(441), out(441);
    std::uint64_t flags = 0;
    for (int b = 0; b < 100; ++b)
        rig.fx().process(in.channels(), out.channels(), 441, &flags, 0);
    EXPECT_EQ(platter(rig).getSpeedTarget(), 1.0f);
}

TEST(DJPlatter, SwitchingOnAgainWithinFiveMillisecondsDoesNotRestart)
{
    EffectRig rig("DJPlatter", 44100.0f, 441);
    rig.fx().setParameter(DJPlatter::modeIndex, 1.0f);
    rig.fx().setParameter(DJPlatter::on, 1.0f);
    run(rig, 22050);
    const float halfway = platter(rig).getSpeedTarget();
    ASSERT_LT(halfway, 0.9f);
    rig.fx().setParameter(DJPlatter::on, 0.0f);
    Stereo in(88), out(88);
    rig.render(in, out, 88); // 2 ms
    EXPECT_GT(platter(rig).getMixPosition(), 0.0f);
    rig.fx().setParameter(DJPlatter::on, 1.0f);
    rig.render(in, out, 88);
    EXPECT_LT(platter(rig).getSpeedTarget(), halfway) << "the playback goes on, no new start";

    rig.fx().setParameter(DJPlatter::on, 0.0f);
    run(rig, 441); // 10 ms: the mix is back to dry
    EXPECT_EQ(platter(rig).getMixPosition(), 0.0f);
    rig.fx().setParameter(DJPlatter::on, 1.0f);
    rig.render(in, out, 88);
    EXPECT_GT(platter(rig).getSpeedTarget(), 0.99f) << "a fresh start";
}

// Loud input is limited to the 16-bit range before the conversion: a wrapped value would come
// back with the opposite sign.
TEST(DJPlatter, LoudInputClipsInTheRecordingInsteadOfWrapping)
{
    struct Case
    {
        float in;
        std::int16_t recorded;
    };
    for (const Case c : {Case{1.0f, 3276}, Case{-1.0f, -3276}, Case{9.99f, 32735}, Case{10.0f, 32767}, Case{20.0f, 32767},
                         Case{-20.0f, -32768}, Case{1e30f, 32767}, Case{std::numeric_limits<float>::quiet_NaN(), 0},
                         Case{-std::numeric_limits<float>::infinity(), -32768}})
        EXPECT_EQ(DJPlatter::toRecording(c.in), c.recorded) << c.in;

    EffectRig rig("DJPlatter", 44100.0f, 441);
    rig.fx().setParameter(DJPlatter::on, 1.0f);
    rig.fx().setStreamInfo(&rig.info); // envelope still: playback at speed 1 from the live position
    Stereo in(44100), out(44100);
    fillSine(in, 1000.0f, 44100.0f, 15.0f);
    std::uint64_t flags = 0;
    for (int done = 0; done < 44100; done += 441)
        rig.fx().process(in.channels(), out.channels(), 441, &flags, done);
    for (std::size_t i = 441; i < in.left.size(); ++i)
        if (std::fabs(in.left[i]) > 12.0f)
        {
            ASSERT_GT(in.left[i] * out.left[i], 0.0f) << "frame " << i << ": sign flipped";
        }
    EXPECT_LT(*std::max_element(out.left.begin(), out.left.end()), 11.0f);
}

TEST(DJPlatter, StopModeShowsNoStartSpeed)
{
    EffectRig rig("DJPlatter");
    char text[32];
    rig.fx().getParameterInfo(DJPlatter::startSpeedIndex)->type->getValueText(text, sizeof text, 0.1428f);
    EXPECT_STREQ(text, "200");
    rig.fx().setParameter(DJPlatter::modeIndex, 1.0f);
    rig.fx().getParameterInfo(DJPlatter::startSpeedIndex)->type->getValueText(text, sizeof text, 0.1428f);
    EXPECT_STREQ(text, "--");
    EXPECT_EQ(rig.fx().getCount(0), 4);
    EXPECT_EQ(rig.fx().getCount(1), 7);
}

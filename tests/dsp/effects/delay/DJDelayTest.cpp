// The DJ delay: echo lengths and gains, ducking, trigger modes, mode changes while engaged,
// the rows per mode, and the loop players' schedulers.

#include "dsp/effects/delay/DJDelay.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct DJRig
{
    explicit DJRig(float rate = 44100.0f) : rig("DJDelay", rate, 512) {}
    DJDelay& fx() { return static_cast<DJDelay&>(rig.fx()); }
    void set(int row, float v) { rig.fx().setParameter(row, v); }
    void mode(int m) { set(DJDelay::modeRow, static_cast<float>(m) / 16.0f); }
    /** Renders seconds of a sine of hz (300 Hz unless set) or silence, the song position advancing. */
    Stereo run(double seconds, bool sine = true)
    {
        Stereo in(static_cast<std::size_t>(seconds * rig.info.sampleRate)), out(in.left.size());
        if (sine)
            fillSine(in, hz, rig.info.sampleRate, 0.5f, static_cast<std::size_t>(rig.info.songPosition * rig.info.samplesPerBeat));
        rig.render(in, out, 512);
        return out;
    }
    EffectRig rig;
    float hz = 300.0f;
};

std::string itemText(DJDelay& fx, int row, float n)
{
    char text[72];
    fx.getParameterInfo(row)->type->getValueText(text, sizeof text, n);
    return text;
}
} // namespace

TEST(DJDelay, EchoLengthAndGains)
{
    DJRig dj;
    dj.set(DJDelay::param1, 0.5f); // "Time 3/4"
    dj.set(DJDelay::depthRow, 0.5f);
    dj.rig.fx().setStreamInfo(&dj.rig.info);
    EXPECT_EQ(dj.fx().getTargetLength(), 16537);
    EXPECT_NEAR(dj.fx().getWetTarget(), 0.7f, 1e-6f);
    EXPECT_NEAR(dj.fx().getDryTarget(), 1.0f, 1e-6f);
    EXPECT_NEAR(dj.fx().getFeedbackTarget(), 0.7f, 1e-6f);
    dj.set(DJDelay::on, 1.0f);
    EXPECT_TRUE(dj.fx().isEngaged()) << "Echo engages at once";
    EXPECT_EQ(dj.fx().getSendTarget(), 1.0f);
    (void)dj.run(1.0);
    dj.set(DJDelay::on, 0.0f);
    EXPECT_EQ(dj.fx().getSendTarget(), 0.0f) << "no new input enters";
    EXPECT_NEAR(dj.fx().getWetTarget(), 0.7f, 1e-6f) << "the echoes fade out";
    const Stereo tail = dj.run(1.0, false);
    float loudest = 0.0f;
    for (float v : tail.left)
        loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.05f);
}

TEST(DJDelay, DuckingEchoIsSilentWhileTheFaderIsUp)
{
    DJRig dj;
    dj.mode(DJDelay::duckingEcho);
    dj.set(DJDelay::depthRow, 0.5f);
    dj.rig.fx().setStreamInfo(&dj.rig.info);
    dj.set(DJDelay::faderRow, 0.5f);
    EXPECT_EQ(dj.fx().getWetTarget(), 0.0f);
    EXPECT_EQ(dj.fx().getFeedbackTarget(), 0.0f);
    dj.set(DJDelay::faderRow, 0.05f);
    EXPECT_NEAR(dj.fx().getFeedbackTarget(), 0.7f, 1e-6f) << "at 5 % or below the echoes sound";
}

TEST(DJDelay, TriggerModesArmWithOnAndFireWithTheFader)
{
    DJRig dj;
    dj.mode(DJDelay::trEcho);
    dj.rig.fx().setStreamInfo(&dj.rig.info);
    EXPECT_EQ(dj.fx().getAppliedMode(), DJDelay::trEcho);
    dj.set(DJDelay::on, 1.0f);
    EXPECT_TRUE(dj.fx().isArmed());
    EXPECT_FALSE(dj.fx().isEngaged());
    dj.set(DJDelay::faderRow, 0.02f);
    EXPECT_FALSE(dj.fx().isEngaged()) << "1 % or more does not fire";
    dj.set(DJDelay::faderRow, 0.005f);
    EXPECT_TRUE(dj.fx().isEngaged());
    EXPECT_EQ(dj.fx().getDryTarget(), 0.0f) << "the dry signal is muted";
    EXPECT_EQ(dj.fx().getSendTarget(), 0.0f);
    dj.set(DJDelay::faderRow, 0.5f);
    EXPECT_FALSE(dj.fx().isEngaged());
    EXPECT_TRUE(dj.fx().isArmed()) << "raising the fader re-arms";
}

TEST(DJDelay, AModeChangeWhileEngagedSwitchesOnOffAndClearsTheLines)
{
    DJRig dj;
    dj.set(DJDelay::depthRow, 1.0f);
    dj.rig.fx().setStreamInfo(&dj.rig.info);
    dj.set(DJDelay::on, 1.0f);
    (void)dj.run(1.0);
    dj.mode(DJDelay::spiral);
    EXPECT_EQ(dj.rig.fx().getParameter(DJDelay::on), 0.0f) << "On snaps back off";
    EXPECT_EQ(dj.fx().getAppliedMode(), DJDelay::echo) << "applied at the next block";
    const Stereo after = dj.run(0.5, false);
    EXPECT_EQ(dj.fx().getAppliedMode(), DJDelay::spiral);
    float loudest = 0.0f;
    for (float v : after.left)
        loudest = std::max(loudest, std::fabs(v));
    EXPECT_LT(loudest, 1e-4f) << "the lines were cleared";
}

TEST(DJDelay, RowsFollowTheSelectedMode)
{
    struct Case
    {
        int mode;
        const char* param1;
        const char* param2;
    } cases[] = {
        {DJDelay::echo, "Time 1/32", "--"},        {DJDelay::timeSweep, "Time 1/16", "Length 1"}, {DJDelay::echoOut, "Time 1/4", "--"},
        {DJDelay::fillOut, "Patt 1", "1 Bar"},     {DJDelay::spiral, "Time 1/32", "Reso Low"},   {DJDelay::scaleDown, "Time 1/16", "Scl Maj"},
        {DJDelay::scaleRide, "Time 1/16", "Scl Maj"}, {DJDelay::helixOut, "Time 1/4", "Length 1"}, {DJDelay::roll, "Time 1/32", "--"},
        {DJDelay::trEcho, "Time 1/4", "0.0 %"},    {DJDelay::trHelix, "Patt 1", "1 Bar"},
    };
    for (const Case& c : cases)
    {
        DJRig dj;
        dj.mode(c.mode);
        EXPECT_EQ(itemText(dj.fx(), DJDelay::param1, 0.0f), c.param1) << "mode " << c.mode;
        EXPECT_EQ(itemText(dj.fx(), DJDelay::param2, 0.0f), c.param2) << "mode " << c.mode;
    }
    DJRig trigger;
    trigger.mode(DJDelay::trDuckDown);
    EXPECT_EQ(itemText(trigger.fx(), DJDelay::depthRow, 0.0f), "--");
    DJRig helix;
    helix.mode(DJDelay::helix);
    char unit[72];
    helix.fx().getParameterInfo(DJDelay::param2)->type->getValueText(unit, sizeof unit, 1.0f);
    EXPECT_STREQ(unit, "4000 ms");
}

TEST(DJDelay, DuckDownStepsASemitoneEachUnitAndStopsAfterAboutFiftyFiveSlices)
{
    DJRig dj;
    dj.mode(DJDelay::duckDown);
    dj.set(DJDelay::param1, 6.0f / 7.0f); // "Time 1": four slices of a quarter beat
    dj.set(DJDelay::param2, 0.5f);        // "Length 5": 0.87 per slice
    dj.rig.fx().setStreamInfo(&dj.rig.info);
    (void)dj.run(1.0);
    dj.set(DJDelay::on, 1.0f);
    EXPECT_TRUE(dj.fx().isWaiting());
    for (int i = 0; i < 100 && !dj.fx().isEngaged(); ++i)
        (void)dj.run(0.01);
    ASSERT_TRUE(dj.fx().isEngaged()) << "engaged on the beat grid";
    const float semitone = std::pow(2.0f, -1.0f / 12.0f);
    EXPECT_NEAR(dj.fx().getRateOffset(), semitone - 1.0f, 1e-6f) << "the first unit a semitone down";
    for (int i = 0; i < 100 && dj.fx().getEventCount() < 5; ++i)
        (void)dj.run(0.01, false);
    ASSERT_EQ(dj.fx().getEventCount(), 5);
    EXPECT_NEAR(dj.fx().getRateOffset() + 1.0f, semitone * semitone, 1e-3f) << "a semitone lower after four slices";
    EXPECT_NEAR(dj.fx().getSliceLevel(), std::pow(0.87f, static_cast<float>(dj.fx().getEventCount() - 1)), 1e-3f);
    for (int i = 0; i < 400 && dj.fx().getNextEvent() != -2; ++i)
        (void)dj.run(0.05, false);
    EXPECT_EQ(dj.fx().getNextEvent(), -2) << "stopped below 5e-4";
    EXPECT_NEAR(dj.fx().getEventCount(), 56, 2) << "about 55 slices, then the stop";
}

TEST(DJDelay, FillOutLoopsTheUnitEachPassQuieter)
{
    DJRig dj;
    dj.mode(DJDelay::fillOut);
    dj.set(DJDelay::param1, 6.0f / 12.0f); // "Patt 7"
    dj.set(DJDelay::param2, 0.0f);         // "1 Bar"
    dj.set(DJDelay::depthRow, 0.5f);
    dj.rig.fx().setStreamInfo(&dj.rig.info);
    (void)dj.run(1.0);
    dj.set(DJDelay::on, 1.0f);
    for (int i = 0; i < 100 && !dj.fx().isEngaged(); ++i)
        (void)dj.run(0.05);
    ASSERT_TRUE(dj.fx().isEngaged());
    for (int i = 0; i < 100 && dj.fx().getNextEvent() != -1; ++i)
        (void)dj.run(0.05, false);
    ASSERT_EQ(dj.fx().getNextEvent(), -1) << "the pattern ends before the step marked 1";
    const float first = dj.fx().getLevel();
    EXPECT_NEAR(first, 0.6f, 1e-5f);
    const int events = dj.fx().getEventCount();
    for (int i = 0; i < 100 && dj.fx().getEventCount() == events; ++i)
        (void)dj.run(0.01, false);
    EXPECT_NEAR(dj.fx().getLevel(), first * 0.6f, 1e-5f) << "each pass 0.6 quieter";
    for (int i = 0; i < 1000 && dj.fx().getNextEvent() != -2; ++i)
        (void)dj.run(0.05, false);
    EXPECT_EQ(dj.fx().getNextEvent(), -2) << "stopped below 5e-4";
}

TEST(DJDelay, HelixOutSpeedsUpTowardSixteenTimesThenFades)
{
    DJRig dj;
    dj.mode(DJDelay::helixOut);
    dj.set(DJDelay::depthRow, 1.0f);
    dj.set(DJDelay::param2, 0.0f); // "Length 1": 70 % of the way each repeat
    dj.rig.fx().setStreamInfo(&dj.rig.info);
    (void)dj.run(1.0);
    dj.set(DJDelay::on, 1.0f);
    for (int i = 0; i < 100 && !dj.fx().isEngaged(); ++i)
        (void)dj.run(0.05);
    ASSERT_TRUE(dj.fx().isEngaged());
    EXPECT_NEAR(dj.fx().getSpeed(), (0.0625f - 1.0f) * 0.7f + 1.0f, 1e-5f);
    for (int i = 0; i < 400 && dj.fx().getNextEvent() != -2; ++i)
        (void)dj.run(0.05, false);
    EXPECT_LT(dj.fx().getSpeed(), 1.05f * 0.0625f);
    EXPECT_EQ(dj.fx().getNextEvent(), -2) << "faded at 20 dB per second, then stopped";
}

TEST(DJDelay, RollLoopsUntilOff)
{
    DJRig dj;
    dj.mode(DJDelay::roll);
    dj.set(DJDelay::param1, 3.0f / 6.0f); // "Time 1/4"
    dj.set(DJDelay::depthRow, 0.5f);
    dj.rig.fx().setStreamInfo(&dj.rig.info);
    (void)dj.run(1.0);
    dj.set(DJDelay::on, 1.0f);
    for (int i = 0; i < 100 && !dj.fx().isEngaged(); ++i)
        (void)dj.run(0.05);
    ASSERT_TRUE(dj.fx().isEngaged());
    const Stereo looped = dj.run(2.0, false);
    EXPECT_GT(dj.fx().getEventCount(), 10) << "a quarter beat repeats every quarter beat";
    float loudest = 0.0f;
    for (std::size_t i = looped.left.size() / 2; i < looped.left.size(); ++i)
        loudest = std::max(loudest, std::fabs(looped.left[i]));
    EXPECT_GT(loudest, 0.05f) << "still looping with silent input";
    dj.set(DJDelay::on, 0.0f);
    EXPECT_FALSE(dj.fx().isEngaged());
}

TEST(DJDelay, SchedulersFireEventsAHeadHasPassed)
{
    struct Case
    {
        std::int64_t head, event;
        bool reached;
    } cases[] = {{100, 100, true}, {105, 100, true}, {99, 100, false}, {100, -1, false}, {100, -2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(DJDelay::eventReached(c.head, c.event), c.reached) << c.head << " against " << c.event;
}

TEST(DJDelay, UnusableTempoKeepsEveryReadInsideTheLines)
{
    for (int m = 0; m < DJDelay::modeCount; ++m)
    {
        DJRig dj;
        dj.rig.info.tempo = 0.0;
        dj.rig.info.updateTempoDerived();
        dj.mode(m);
        dj.set(DJDelay::depthRow, 0.8f);
        dj.set(DJDelay::param1, 1.0f);
        dj.rig.fx().setStreamInfo(&dj.rig.info);
        dj.set(DJDelay::on, 1.0f);
        dj.set(DJDelay::faderRow, 0.0f);
        const Stereo out = dj.run(1.0);
        EXPECT_TRUE(allFinite(out)) << "mode " << m;
    }
}

TEST(DJDelay, FillOutsPatternStepsGlideAsLongAt192kHzAsAt44kHz)
{
    // The sharpest step per second of the loop a Fill Out pattern replays (its input a 20 Hz
    // tone, then silence), at 44.1 and at 192 kHz: the level and step gain glide with the same
    // time constant at both (a fixed 0.05 per frame made them 3.6 to 5.3 times as sharp).
    const struct
    {
        int pattern;
        float bars;
    } cases[] = {{4, 1.0f}, {8, 1.0f}, {10, 0.0f}};
    for (const auto& c : cases)
    {
        double sharpest[2] = {0.0, 0.0};
        for (int r = 0; r < 2; ++r)
        {
            const float rate = r == 0 ? 44100.0f : 192000.0f;
            DJRig dj(rate);
            dj.hz = 20.0f;
            dj.mode(DJDelay::fillOut);
            dj.set(DJDelay::param1, static_cast<float>(c.pattern) / 12.0f);
            dj.set(DJDelay::param2, c.bars);
            dj.set(DJDelay::depthRow, 0.5f);
            dj.rig.fx().setStreamInfo(&dj.rig.info);
            (void)dj.run(1.0);
            dj.set(DJDelay::on, 1.0f);
            for (int i = 0; i < 100 && !dj.fx().isEngaged(); ++i)
                (void)dj.run(0.05);
            ASSERT_TRUE(dj.fx().isEngaged()) << "pattern " << c.pattern;
            (void)dj.run(0.02, false); // the dry tone's end
            const Stereo loop = dj.run(3.0, false);
            for (std::size_t i = 1; i < loop.left.size(); ++i)
                sharpest[r] = std::max(sharpest[r], std::fabs(static_cast<double>(loop.left[i]) - loop.left[i - 1]) * rate);
        }
        EXPECT_GT(sharpest[0], 0.0) << "pattern " << c.pattern << ": nothing replayed";
        EXPECT_LT(sharpest[1], 1.5 * sharpest[0]) << "pattern " << c.pattern << " (bars " << c.bars << "): the sharpest step is " << sharpest[0]
                                                  << " per second at 44.1 kHz, " << sharpest[1] << " at 192 kHz";
    }
}

// The DJ reverb: mode changes while on, the beat-locked engage of the freezes, ducking, the
// fader, the wet after a set-up, and reads held inside the recorder and the echo line.

#include "dsp/effects/delay/DJReverb.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct ReverbRig
{
    explicit ReverbRig(float rate = 48000.0f, int block = 512) : rig("DJReverb", rate, block) {}
    DJReverb& fx() { return static_cast<DJReverb&>(rig.fx()); }
    void set(int row, float v) { rig.fx().setParameter(row, v); }
    void mode(int m) { set(DJReverb::modeRow, static_cast<float>(m) / 9.0f); }
    void prepare() { rig.fx().setStreamInfo(&rig.info); }
    Stereo run(double seconds, bool sine = true, int block = 512)
    {
        Stereo in(static_cast<std::size_t>(seconds * rig.info.sampleRate)), out(in.left.size());
        if (sine)
            fillSine(in, 300.0f, rig.info.sampleRate);
        rig.render(in, out, block);
        return out;
    }
    EffectRig rig;
};

float loudest(const std::vector<float>& v)
{
    float m = 0.0f;
    for (float x : v)
        m = std::max(m, std::fabs(x));
    return m;
}
} // namespace

TEST(DJReverb, AModeChangeWhileOnSwitchesOffAndAppliesAtTheNextBlock)
{
    ReverbRig dj;
    dj.set(DJReverb::on, 1.0f);
    EXPECT_TRUE(dj.fx().isOn());
    dj.mode(DJReverb::chopped);
    EXPECT_EQ(dj.rig.fx().getParameter(DJReverb::on), 0.0f) << "On reads 0 at once";
    EXPECT_EQ(dj.fx().getAppliedMode(), DJReverb::classic1);
    dj.set(DJReverb::on, 1.0f);
    EXPECT_EQ(dj.rig.fx().getParameter(DJReverb::on), 0.0f) << "refused until the new mode runs";
    (void)dj.run(0.02);
    EXPECT_EQ(dj.fx().getAppliedMode(), DJReverb::chopped);
    dj.set(DJReverb::on, 1.0f);
    EXPECT_TRUE(dj.fx().isOn());
}

TEST(DJReverb, DropArmedAtThreePointSevenBeatsEngagesAtFour)
{
    ReverbRig dj(48000.0f, 64);
    dj.mode(DJReverb::drop);
    dj.prepare();
    dj.rig.info.songPosition = 3.7;
    dj.set(DJReverb::on, 1.0f);
    EXPECT_TRUE(dj.fx().isArmed());
    EXPECT_FALSE(dj.fx().isOn());
    // 0.29 beats at 120 BPM, 48 kHz: 6960 frames, still before beat 4.
    (void)dj.run(6960.0 / 48000.0, true, 64);
    EXPECT_FALSE(dj.fx().isOn()) << "still armed at " << dj.rig.info.songPosition;
    (void)dj.run(480.0 / 48000.0, true, 64);
    EXPECT_TRUE(dj.fx().isOn()) << "engaged once the beat phase wrapped at 4.0";

    ReverbRig tr;
    tr.mode(DJReverb::trDrop);
    tr.prepare();
    tr.set(DJReverb::on, 1.0f);
    EXPECT_TRUE(tr.fx().isOn()) << "TR Drop engages in the same call";
}

TEST(DJReverb, DuckingSoundsOnlyWithTheFaderDown)
{
    ReverbRig dj;
    dj.mode(DJReverb::ducking);
    dj.set(DJReverb::depthRow, 0.5f);
    dj.prepare();
    dj.set(DJReverb::on, 1.0f);
    dj.set(DJReverb::faderRow, 0.5f);
    EXPECT_EQ(dj.fx().getWetTarget(), 0.0f);
    EXPECT_EQ(dj.fx().getDryTarget(), 1.0f);
    EXPECT_EQ(dj.fx().getOnLevelTarget(), 1.0f) << "the tank keeps listening";
    dj.set(DJReverb::faderRow, 0.05f);
    EXPECT_EQ(dj.fx().getDryTarget(), 0.0f);
    EXPECT_GT(dj.fx().getWetTarget(), 0.0f);
    EXPECT_EQ(dj.fx().getOnLevelTarget(), 0.0f) << "no new input enters the tank";
}

TEST(DJReverb, FaderZeroLetsNoNewSignalThrough)
{
    for (int m : {DJReverb::classic1, DJReverb::pumping, DJReverb::reverse, DJReverb::rise})
    {
        ReverbRig dj;
        dj.mode(m);
        dj.set(DJReverb::depthRow, 0.8f);
        dj.set(DJReverb::faderRow, 0.0f);
        dj.prepare();
        dj.set(DJReverb::on, 1.0f);
        const Stereo out = dj.run(1.0);
        EXPECT_LT(loudest(out.left), 1e-6f) << "mode " << m;
    }
}

TEST(DJReverb, AfterSetStreamInfoWithOnTheWetStaysSilentUntilTheNextSetUp)
{
    ReverbRig dj;
    dj.set(DJReverb::depthRow, 0.6f);
    dj.set(DJReverb::on, 1.0f);
    dj.prepare();
    EXPECT_EQ(dj.fx().getWetTarget(), 0.0f);
    (void)dj.run(0.2);
    dj.set(DJReverb::depthRow, 0.6f); // any row but LP/HP runs the set-up
    EXPECT_GT(dj.fx().getWetTarget(), 0.0f);
}

TEST(DJReverb, SlowTemposKeepReverseAndEchoReadsInsideTheirLines)
{
    struct Case
    {
        double bpm;
        int mode;
        float param1;
    } cases[] = {{20.0, DJReverb::reverse, 1.0f}, {10.0, DJReverb::classic1, 0.5f}, {0.0, DJReverb::reverse, 1.0f}, {5.0, DJReverb::drop, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bpm);
        ReverbRig dj;
        dj.rig.info.tempo = c.bpm;
        dj.rig.info.updateTempoDerived();
        dj.mode(c.mode);
        dj.set(DJReverb::param1, c.param1); // "Rate 4" in Reverse
        dj.set(DJReverb::param2, 1.0f);     // 100 ms behind
        dj.set(DJReverb::depthRow, 0.7f);
        dj.prepare();
        dj.set(DJReverb::on, 1.0f);
        EXPECT_LT(dj.fx().getEchoDelay(), dj.fx().getEchoLength()) << "the half-beat echo inside 2.5 s";
        const Stereo out = dj.run(3.0);
        EXPECT_TRUE(allFinite(out));
        EXPECT_LT(dj.fx().getReverseOffsetA(), dj.fx().getRecorderLength());
        EXPECT_LT(dj.fx().getReverseOffsetB(), dj.fx().getRecorderLength());
    }
}

TEST(DJReverb, RiseSpeedsUpAndEnds)
{
    ReverbRig dj;
    dj.mode(DJReverb::rise);
    dj.set(DJReverb::param1, 0.0f); // the shortest time: the quickest rise
    dj.set(DJReverb::depthRow, 0.5f);
    dj.prepare();
    (void)dj.run(1.0);
    dj.set(DJReverb::on, 1.0f);
    for (int i = 0; i < 200 && !dj.fx().isDone(); ++i)
        (void)dj.run(0.1, false);
    EXPECT_TRUE(dj.fx().isDone()) << "the rise fades out and ends";
}

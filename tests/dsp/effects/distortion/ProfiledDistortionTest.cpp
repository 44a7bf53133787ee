// ProfiledDistortion: its stage shaper, the nine model profiles, model switching and the guards on
// degenerate rows and extreme samples.

#include "dsp/effects/distortion/ProfiledDistortion.h"
#include "tests/dsp/effects/support/EffectFixture.h"
#include "tests/dsp/effects/support/FolderOwner.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
constexpr int depthRow = 0, modelRow = 2, inputHpRow = 4, masterLinkRow = 48, writeActionRow = 71;

float modelValue(int model) { return static_cast<float>(model) / 8.0f; }

struct CountingObserver : xvObserver
{
    explicit CountingObserver(int& n) : count(n) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t, const void*, std::int32_t, float) override
    {
        if (kind == parameterSet)
            ++count;
    }
    int& count;
};

/** A prepared instance at 48 kHz, block 512, with its model and depth set before preparation. */
struct Prepared
{
    explicit Prepared(int model, float depth, float rate = 48000.0f)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
        fx.setParameter(modelRow, modelValue(model));
        fx.setParameter(depthRow, depth);
        fx.setStreamInfo(&info);
    }
    std::uint64_t block(Stereo& in, Stereo& out, std::int64_t frames = 512, std::int64_t offset = 0)
    {
        std::uint64_t flags = 0;
        fx.process(in.channels(), out.channels(), frames, &flags, offset);
        return flags;
    }
    xvStreamInfo info;
    ProfiledDistortion fx{nullptr, nullptr};
};

float peak(const Stereo& s)
{
    float p = 0.0f;
    for (std::size_t i = 0; i < s.left.size(); ++i)
        p = std::max({p, std::fabs(s.left[i]), std::fabs(s.right[i])});
    return p;
}
} // namespace

// Stage shaper ----

TEST(ProfiledDistortionStage, SineTableLookupHitsItsEntriesAndWraps)
{
    const auto& table = ProfiledDistortion::sineTable();
    EXPECT_FLOAT_EQ(table[7500], 1.0f);
    EXPECT_FLOAT_EQ(table[5000], 0.0f);
    EXPECT_FLOAT_EQ(table[2500], -1.0f);
    EXPECT_FLOAT_EQ(ProfiledDistortion::tableLookup(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(ProfiledDistortion::tableLookup(0.0f), 0.0f);
    // u = 2 is position 10000, which reads entry 0 (and its neighbour) of the next period.
    EXPECT_FLOAT_EQ(ProfiledDistortion::tableLookup(2.0f), table[0]);
    EXPECT_NEAR(ProfiledDistortion::tableLookup(5.0f), 1.0f, 1e-5f) << "one period is 4";
}

TEST(ProfiledDistortionStage, ExtremeAndNonFiniteArgumentsStayInsideTheTable)
{
    const float args[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 3e9f, 8.6e9f, -7.0f};
    for (float u : args)
    {
        const float t = ProfiledDistortion::tableLookup(u);
        EXPECT_TRUE(std::isfinite(t)) << u;
        EXPECT_LE(std::fabs(t), 1.01f) << u;
    }
    EXPECT_EQ(ProfiledDistortion::tableLookup(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(ProfiledDistortionStage, KneeMeetsTheLinearPartAndTheCeiling)
{
    for (float soft : {0.1f, 0.245f, 0.5f, 0.71f})
    {
        ProfiledDistortion::Stage s;
        s.soft = soft;
        s.softOff = false;
        ProfiledDistortion::updateSoftKnee(s);
        const auto knee = [&s](float a) { return (s.k1 * a + s.k2) * a + s.k3; };
        EXPECT_NEAR(knee(1.0f - s.kw), 1.0f - s.kw, 1e-5f) << soft;
        EXPECT_NEAR(knee(1.0f + s.kw), 1.0f, 1e-5f) << soft;
        EXPECT_FLOAT_EQ(s.kScale, 1.0f + 2.0f * soft * soft);
    }
    ProfiledDistortion::Stage off;
    off.soft = 0.005f;
    off.softOff = true;
    ProfiledDistortion::updateSoftKnee(off);
    EXPECT_EQ(off.kw, 0.0f);
    EXPECT_EQ(off.kScale, 1.0f);
}

TEST(ProfiledDistortionStage, GainTargetsAndCompensation)
{
    ProfiledDistortion::Stage s;
    s.drive = 0.5f;
    s.outVol = 0.25f;
    s.vcThresh = 0.001f; // below 1 / gA: no compensation
    ProfiledDistortion::updateStageGains(s, 1.0f);
    EXPECT_FLOAT_EQ(s.gA, 1200.0f * 0.125f + 1.0f);
    EXPECT_FLOAT_EQ(s.gB, 1200.0f * std::pow(0.525f, 3.0f) + 1.0f);
    EXPECT_FLOAT_EQ(s.gOut, 1.0f / s.gA * 0.25f);
    s.mode = 6;
    s.vcThresh = 0.5f;
    s.vcExp = 2.0f;
    ProfiledDistortion::updateStageGains(s, 1.0f);
    EXPECT_FLOAT_EQ(s.gA, 26.0f);
    EXPECT_FLOAT_EQ(s.gB, 26.0f);
    EXPECT_NEAR(s.gOut, 0.5f * std::sqrt((1.0f / 26.0f) / 0.5f) * 0.25f, 1e-6f);
}

TEST(ProfiledDistortionStage, DiodesModeReturnsTheChannelLevelWithTheSignOfTheInput)
{
    Prepared p(6, 0.0f);
    ProfiledDistortion::Stage s = p.fx.stage(2);
    ProfiledDistortion::ChannelState st;
    ASSERT_EQ(s.mode, 7);
    s.v[0] = 0.3f;
    s.v[1] = 0.7f;
    EXPECT_EQ(p.fx.shapeStage(s, st, 0, -0.1f), -0.3f);
    EXPECT_EQ(p.fx.shapeStage(s, st, 0, 0.0f), 0.3f);
    EXPECT_EQ(p.fx.shapeStage(s, st, 1, 2.0f), 0.7f);
}

TEST(ProfiledDistortionStage, DigitalFoldsTheRightChannelWithPeriod195)
{
    Prepared p(8, 1.0f);
    Stereo in(48000), out(48000);
    fillSine(in, 110.0f, 48000.0f);
    for (std::int64_t done = 0; done < 48000; done += 512)
        p.block(in, out, std::min<std::int64_t>(512, 48000 - done), done);
    ProfiledDistortion::Stage s = p.fx.stage(2);
    ProfiledDistortion::ChannelState st;
    ASSERT_EQ(s.mode, 6);
    s.runA = 1.5f;
    s.runOut = 1.0f;
    EXPECT_NEAR(p.fx.shapeStage(s, st, 0, 1.0f), std::fmod(2.5f, 2.0f) - 1.0f, 1e-6f);
    EXPECT_NEAR(p.fx.shapeStage(s, st, 1, 1.0f), std::fmod(2.5f, 1.95f) - 1.0f, 1e-6f);
    s.runA = 0.5f; // a <= 1 folds with 2 in both channels
    EXPECT_NEAR(p.fx.shapeStage(s, st, 1, 1.0f), 0.5f, 1e-6f);
}

TEST(ProfiledDistortionStage, SynthDrivesTheRightChannelHarder)
{
    Prepared p(7, 0.8f);
    Stereo in(48000), out(48000);
    fillSine(in, 110.0f, 48000.0f, 0.3f);
    for (std::int64_t done = 0; done < 48000; done += 512)
        p.block(in, out, std::min<std::int64_t>(512, 48000 - done), done);
    const ProfiledDistortion::Stage& s = p.fx.stage(2);
    ASSERT_EQ(s.mode, 1);
    const float g = s.drive * p.fx.getControlDepth(); // stage 3 is the only stage on
    EXPECT_NEAR(s.gB, 1200.0f * std::pow(1.05f * g, 3.0f) + 1.0f, 1e-3f * s.gB);
    EXPECT_GT(s.gB, s.gA);
    EXPECT_NE(out.left[47000], out.right[47000]) << "the same input shaped alike in both channels";
}

// Rows ----

TEST(ProfiledDistortion, InputHighpassBypassFollowsItsRow)
{
    struct Case
    {
        float n, bypass, minHz;
    };
    for (const Case c : {Case{0.0f, 1.0f, 30.0f}, Case{0.025f, 0.5f, 30.0f}, Case{0.05f, 0.0f, 30.0f}, Case{0.5f, 0.0f, 316.0f}})
    {
        ProfiledDistortion fx(nullptr, nullptr);
        fx.setParameter(inputHpRow, c.n);
        EXPECT_NEAR(fx.getBypassTarget(), c.bypass, 1e-6f) << c.n;
        EXPECT_GE(fx.getHighpassTarget(), c.minHz) << c.n;
    }
}

TEST(ProfiledDistortion, EveryModelPassesTheInputAtDepthZeroAndStaysBoundedWhenDriven)
{
    for (int model = 0; model < ProfiledDistortion::modelCount; ++model)
        for (float depth : {0.0f, 0.5f, 1.0f})
        {
            SCOPED_TRACE(::testing::Message() << "model " << model << " depth " << depth);
            Prepared p(model, depth);
            Stereo in(48000), out(48000);
            fillSine(in, 110.0f, 48000.0f);
            for (std::int64_t done = 0; done < 48000; done += 512)
                p.block(in, out, std::min<std::int64_t>(512, 48000 - done), done);
            ASSERT_TRUE(allFinite(out));
            EXPECT_LT(peak(out), 4.0f);
            if (depth == 0.0f)
            {
                EXPECT_EQ(out.left, in.left);
                EXPECT_EQ(out.right, in.right);
            }
            else
                EXPECT_NE(out.left, in.left) << "no distortion at all";
        }
}

TEST(ProfiledDistortion, ModelChangeFadesOutHoldsTwoFramesDryWritesTheProfileAndFadesIn)
{
    Prepared p(0, 0.6f);
    Stereo in(512), out(512);
    fillSine(in, 220.0f, 48000.0f);
    for (int b = 0; b < 20; ++b)
        p.block(in, out);
    ASSERT_EQ(p.fx.getSwitchState(), 0);
    int notified = 0;
    p.fx.setObserver(new CountingObserver(notified));
    p.fx.setParameter(modelRow, modelValue(3));
    notified = 0;

    // Fade-out: 0.2 s of frames; a model asked for meanwhile waits. Rendered frame by frame
    // from the second block on, so the hold's frames can be watched.
    int frames = 0;
    p.block(in, out);
    EXPECT_EQ(p.fx.getSwitchState(), 1);
    p.fx.setParameter(modelRow, modelValue(5));
    notified = 0;
    frames += 512;
    while (p.fx.getSwitchState() == 1 && frames < 48000)
    {
        p.block(in, out, 1, frames % 512);
        ++frames;
    }
    ASSERT_EQ(p.fx.getSwitchState(), 2);
    EXPECT_NEAR(frames, 9600, 2);
    EXPECT_EQ(p.fx.getAppliedModel(), 3);

    // Two frames dry, with no profile written yet, whatever the calls: the hold counts frames.
    for (int f = 0; f < 2; ++f)
    {
        const auto k = static_cast<std::int64_t>(frames % 512);
        p.block(in, out, 1, k);
        EXPECT_EQ(out.left[static_cast<std::size_t>(k)], in.left[static_cast<std::size_t>(k)]) << "dry frame " << f;
        EXPECT_EQ(p.fx.getSwitchState(), 2);
        ++frames;
    }
    EXPECT_EQ(notified, 0);
    // The next frame writes the 53 profile rows and starts the fade-in.
    p.block(in, out, 1, frames % 512);
    EXPECT_EQ(notified, ProfiledDistortion::profileRows);
    EXPECT_EQ(p.fx.getSwitchState(), 4);
    EXPECT_EQ(p.fx.stage(2).mode, 3) << "Transformer integrates";
    EXPECT_FALSE(p.fx.isOversampling()) << "Transformer does not oversample";
    frames = 1;
    while (p.fx.getSwitchState() == 4 && frames < 48000)
    {
        p.block(in, out);
        frames += 512;
    }
    EXPECT_NEAR(frames, 9600, 512);
    // Back in state 0 the waiting model starts its own switch.
    p.block(in, out);
    EXPECT_EQ(p.fx.getSwitchState(), 1);
    EXPECT_EQ(p.fx.getAppliedModel(), 5);
}

TEST(ProfiledDistortion, DepthOffsetScalesTheTargetWithoutChangingTheStoredDepth)
{
    Prepared p(0, 0.8f);
    p.fx.setParameter(7, 0.5f);
    EXPECT_FLOAT_EQ(p.fx.getParameter(depthRow), 0.8f);
    Stereo in(512), out(512);
    fillSine(in, 220.0f, 48000.0f);
    for (int b = 0; b < 200; ++b)
        p.block(in, out);
    EXPECT_NEAR(p.fx.getControlDepth(), 0.4f, 1e-3f);
}

// Decided safe forms ----

TEST(ProfiledDistortion, WriteActionWritesTheProfileIntoTheOwnersFolderOnceARise)
{
    namespace fs = std::filesystem;
    const fs::path dir = V3Test::testTemp() / ("v3-pd-write-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    {
        V3Test::Effects::FolderOwner owner;
        ProfiledDistortion fx(&owner, nullptr);
        xvStreamInfo info;
        info.setSampleRate(48000.0f);
        fx.setStreamInfo(&info);
        const auto rise = [&fx] {
            fx.setParameter(writeActionRow, 0.0f);
            fx.setParameter(writeActionRow, 1.0f);
        };

        rise();
        EXPECT_EQ(owner.requests, 0) << "written on the main thread's idle, not where the row is set";
        fx.idle();
        ASSERT_EQ(owner.requests, 1);
        // Model 0's profile as rows 8-60 hold it, in the profile table's own form.
        const std::string text = owner.read(ProfiledDistortion::profileFileName);
        EXPECT_EQ(text, ProfiledDistortion::profileText(ProfiledDistortion::profile(0)));
        EXPECT_EQ(text.rfind("1.f, 0.1f, 0.245f, 0.7485f, 0.f, ", 0), 0u) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);

        fx.setParameter(writeActionRow, 1.0f); // still up: no new capture
        fx.setStreamInfo(&info);               // re-applies 1: never a capture
        fx.idle();
        EXPECT_EQ(owner.requests, 1);

        owner.offering = false; // an owner without an export folder: nothing is written
        rise();
        fx.idle();
        EXPECT_EQ(owner.requests, 1);
        EXPECT_EQ(owner.entries(), 1u);
    }
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(dir)) << "the capture action wrote into the working folder";
    fs::remove_all(dir);
}

TEST(ProfiledDistortion, MasterLinkZeroDoesNotPoisonTheShelves)
{
    Prepared p(0, 0.7f);
    p.fx.setParameter(masterLinkRow, 0.0f);
    Stereo in(24000), out(24000);
    fillSine(in, 110.0f, 48000.0f);
    for (std::int64_t done = 0; done < 24000; done += 512)
        p.block(in, out, std::min<std::int64_t>(512, 24000 - done), done);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(p.fx.getControlDepth(), 0.1f);
}

// At 1 kHz the control period would round to 0, and the 20 kHz rows would make the one-pole
// smoothers diverge.
TEST(ProfiledDistortion, ControlPeriodIsAtLeastOneFrameAtLowRates)
{
    Prepared low(0, 1.0f, 1000.0f);
    EXPECT_EQ(low.fx.getControlPeriod(), 1);
    Stereo in(2000), out(2000);
    fillSine(in, 50.0f, 1000.0f);
    for (std::int64_t done = 0; done < 2000; done += 500)
        low.block(in, out, 500, done);
    EXPECT_GT(low.fx.getControlDepth(), 0.5f) << "the control tick never ran";
    EXPECT_TRUE(allFinite(out));
    Prepared normal(0, 1.0f, 44100.0f);
    EXPECT_EQ(normal.fx.getControlPeriod(), 32);
}

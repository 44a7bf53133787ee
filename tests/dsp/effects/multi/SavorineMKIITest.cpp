// SavorineMKII: the 64-row union, Intensity driving the members' depth offsets, the global stage
// at its defaults and at width 0, the meters, the switch fades, idle forwarding, and calls longer
// than the block.

#include "dsp/core/J5Random.h"
#include "dsp/effects/multi/SavorineMKII.h"
#include "tests/dsp/effects/modulation/ModulationRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Olvex::J5M;
using namespace V3Test::Effects;
using Row = std::pair<std::int64_t, float>;

namespace
{
struct Recorder : xvObserver
{
    explicit Recorder(int* setCount, int* idleCount = nullptr) : sets(setCount), idles(idleCount) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t, const void*, std::int32_t, float) override
    {
        if (kind == parameterSet && sets)
            ++*sets;
    }
    void idle() override
    {
        if (idles)
            ++*idles;
    }
    int* sets;
    int* idles;
};

float meter(SavorineMKII& fx, const char (&key)[5])
{
    std::int64_t size = 0;
    const auto* v = static_cast<const float*>(fx.getData(fourCC(key), &size));
    EXPECT_EQ(size, 4);
    return v ? *v : -1.0f;
}
} // namespace

TEST(SavorineMKII, ParameterSpaceIsTheUnionOfSixtyFourRows)
{
    ModRig<SavorineMKII> rig;
    EXPECT_EQ(rig.fx.getCount(0), 64);
    EXPECT_EQ(rig.fx.getCount(1), 64);
    struct Case
    {
        std::int64_t index;
        const char* id;
    } cases[] = {{0, "VibOn"}, {6, "GlobalDepth"}, {9, "GloablLP"}, {11, "VibDepth"}, {20, "VibWowFluttBal"}, {21, "DistMasterDrive"},
                 {28, "DigitalDepth"}, {39, "NoiseDepth"}, {51, "NoiseRelease"}, {52, "VolDepth"}, {60, "VolDropOuts"}, {61, "EQDepth"},
                 {63, "EQProfile"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto* row = rig.fx.getParameterInfo(c.index);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->id, c.id);
    }
    EXPECT_STREQ(rig.fx.getParameterInfo(6)->label, "Intensity");
    EXPECT_EQ(rig.fx.getParameterInfo(64), nullptr);

    // Member rows go to the member; SavorineMKII answers with the member's value.
    rig.fx.setParameter(53, 0.25f);
    EXPECT_EQ(rig.fx.member(4).getParameter(VolumeMods::volVary), 0.25f);
    EXPECT_EQ(rig.fx.getParameter(53), 0.25f);

    int sets = 0;
    rig.fx.setObserver(new Recorder(&sets));
    float before[64];
    for (int i = 0; i < 64; ++i)
        before[i] = rig.fx.getParameter(i);
    rig.fx.setParameter(64, 0.3f);
    EXPECT_EQ(sets, 1) << "beyond the union: nothing changes, the observer still hears of it";
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(rig.fx.getParameter(i), before[i]) << i;
    EXPECT_EQ(rig.fx.getParameter(64), 0.0f);
}

TEST(SavorineMKII, IntensitySetsEveryMembersDepthOffset)
{
    struct Case
    {
        float intensity, offset;
    } cases[] = {{0.5f, 0.6598f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
    const std::int64_t offsetRows[SavorineMKII::memberCount] = {10, 7, 11, 13, 9, 3};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.intensity);
        ModRig<SavorineMKII> rig;
        rig.fx.setParameter(SavorineMKII::globalDepth, c.intensity);
        for (int k = 0; k < SavorineMKII::memberCount; ++k)
            EXPECT_NEAR(rig.fx.member(k).getParameter(offsetRows[k]), c.offset, 1e-4f) << "member " << k;
    }
}

TEST(SavorineMKII, DefaultsScaleByTheGlobalGainOnly)
{
    ModRig<SavorineMKII> rig;
    Stereo in(48000), out(in.left.size());
    fillNoise(in, 0.8f);
    rig.run(in, out);
    for (std::size_t i = 0; i < in.left.size(); i += 7)
    {
        ASSERT_NEAR(out.left[i], in.left[i] * 0.99970f, 2e-6f) << i;
        ASSERT_NEAR(out.right[i], in.right[i] * 0.99970f, 2e-6f) << i;
    }
}

TEST(SavorineMKII, WidthZeroGivesMidOnly)
{
    ModRig<SavorineMKII> rig;
    rig.prepareWith(Row{SavorineMKII::globalWidth, 0.0f});
    Stereo in(4800), out(in.left.size());
    fillNoise(in, 0.8f);
    rig.run(in, out);
    EXPECT_EQ(out.left, out.right);
    EXPECT_NEAR(out.left[100], (in.left[100] + in.right[100]) * 0.5f * 0.99970f, 1e-6f);
}

TEST(SavorineMKII, FilterRowsShowOffAtTheirEnds)
{
    ModRig<SavorineMKII> rig;
    char text[32], unit[32];
    const auto* hp = rig.fx.getParameterInfo(SavorineMKII::globalHP)->type;
    hp->getValueText(text, sizeof text, 0.005f);
    hp->getUnitText(unit, sizeof unit, 0.005f);
    EXPECT_STREQ(text, "Off");
    EXPECT_STREQ(unit, "");
    hp->getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "6000");
    const auto* lp = rig.fx.getParameterInfo(SavorineMKII::globalLP)->type;
    lp->getValueText(text, sizeof text, 0.995f);
    EXPECT_STREQ(text, "Off");
    lp->getValueText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "200");

    // Both filters on take out the lows and the highs.
    rig.prepareWith(Row{SavorineMKII::globalHP, 0.5f}, Row{SavorineMKII::globalLP, 0.3f});
    Stereo low(24000), out(24000);
    fillSine(low, 40.0f, 48000.0f);
    rig.run(low, out);
    EXPECT_LT(*std::max_element(out.left.begin() + 12000, out.left.end()), 0.05f) << "40 Hz under a 346 Hz high-pass";
}

TEST(SavorineMKII, MetersReadThePeakAndHalveIt)
{
    ModRig<SavorineMKII> rig;
    Stereo in(512), out(512);
    in.left[10] = 0.1f;
    in.right[20] = -0.5f; // only positive excursions raise the input meters
    rig.run(in, out);
    EXPECT_NEAR(meter(rig.fx, "imtl"), 0.8f, 1e-5f);
    EXPECT_NEAR(meter(rig.fx, "imtl"), 0.7398f, 1e-4f) << "-26.02 dB after halving";
    EXPECT_EQ(meter(rig.fx, "imtr"), 0.0f);
    EXPECT_NEAR(meter(rig.fx, "omtr"), 1.0f + 20.0f * std::log10(0.5f * 0.9997f) * 0.01f, 1e-4f) << "outputs by magnitude";
    std::int64_t size = 9;
    EXPECT_EQ(rig.fx.getData(fourCC("envF"), &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(SavorineMKII, SwitchFadesOverTwentyMilliseconds)
{
    ModRig<SavorineMKII> rig(48000.0f, 480);
    rig.fx.setParameter(SavorineMKII::distOn, 1.0f);
    Stereo in(480, 0.3f), out(480);
    rig.run(in, out);
    EXPECT_NEAR(rig.fx.effectSwitch(1).position, 0.5f, 0.01f) << "halfway after 10 ms";
    EXPECT_FALSE(rig.fx.effectSwitch(1).currentOn);
    rig.run(in, out);
    EXPECT_NEAR(rig.fx.effectSwitch(1).position, 1.0f, 0.01f) << "fully in after 20 ms";
    rig.run(in, out);
    EXPECT_TRUE(rig.fx.effectSwitch(1).currentOn);
    rig.fx.setParameter(SavorineMKII::distOn, 0.0f);
    for (int b = 0; b < 3; ++b)
        rig.run(in, out);
    EXPECT_FALSE(rig.fx.effectSwitch(1).currentOn);
}

TEST(SavorineMKII, IdleReachesEveryMember)
{
    ModRig<SavorineMKII> rig;
    int idles = 0;
    for (int k = 0; k < SavorineMKII::memberCount; ++k)
        rig.fx.member(k).setObserver(new Recorder(nullptr, &idles));
    rig.fx.idle();
    EXPECT_EQ(idles, SavorineMKII::memberCount);
}

TEST(SavorineMKII, AllMembersOnStayFiniteAndLongCallsSplit)
{
    const Row allOn[] = {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 1.0f}, {5, 1.0f}, {11, 0.6f}, {21, 0.7f}, {28, 0.5f},
                         {39, 0.5f}, {52, 0.6f}, {61, 0.5f}, {8, 0.2f}, {9, 0.5f}};
    Stereo in(9600);
    fillBursts(in, 48000.0f);

    // One call of 9600 frames against 256-frame blocks: the wet pair is one block long.
    Stereo longOut(9600), reference(9600);
    seedRandomForThisThread(5);
    ModRig<SavorineMKII> chunked(48000.0f, 256);
    for (const Row& r : allOn)
        chunked.fx.setParameter(r.first, r.second);
    chunked.fx.setStreamInfo(&chunked.info);
    std::uint64_t flags = 0;
    chunked.fx.process(in.channels(), longOut.channels(), 9600, &flags, 0);

    seedRandomForThisThread(5);
    ModRig<SavorineMKII> blocks(48000.0f, 256);
    for (const Row& r : allOn)
        blocks.fx.setParameter(r.first, r.second);
    blocks.fx.setStreamInfo(&blocks.info);
    for (std::int64_t done = 0; done < 9600; done += 256)
    {
        flags = 0;
        blocks.fx.process(in.channels(), reference.channels(), std::min<std::int64_t>(256, 9600 - done), &flags, done);
    }
    EXPECT_EQ(longOut.left, reference.left);
    EXPECT_EQ(longOut.right, reference.right);
    EXPECT_TRUE(allFinite(longOut));
    float peak = 0.0f;
    for (float x : longOut.left)
        peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);
    EXPECT_LT(peak, 8.0f);
}

TEST(SavorineMKII, SkippingMembersNeverLeaveStaleOutput)
{
    ModRig<SavorineMKII> rig(48000.0f, 480);
    rig.prepareWith(Row{SavorineMKII::distOn, 1.0f});
    Stereo silent(480), out(480, 7.0f);
    std::uint64_t flags = xvProcessFlags::inputSilent;
    rig.fx.process(silent.channels(), out.channels(), 480, &flags, 0);
    EXPECT_EQ(out.left[0], 0.0f) << "a member that skipped the block left the caller's buffer as it was";
    EXPECT_EQ(out.right[479], 0.0f);
}

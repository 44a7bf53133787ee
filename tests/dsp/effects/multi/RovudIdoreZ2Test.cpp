// RovudIdoreZ2: the second version's defaults (everything off, 0.9997 gain), its keys, the
// make-up row that only the compressor switch lets in, the inert stored rows, the EQ rows of the
// four-band manual equaliser and their re-application.

#include "dsp/effects/multi/RovudIdoreZ2.h"
#include "tests/dsp/effects/multi/SynthChainRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace RovudIdoreZ2Tests
{

namespace
{
enum : int
{
    delOn = 25, revOn = 35, compOn = 51, compDepth = 54, compMakeUp = 55, eqOn = 60, eqMode = 61, eqDepth = 62, eqLowGain = 63,
    eqHiMidGain = 68, eqHighCut = 74, outLimit = 77, ott01 = 78, ott10 = 87, fdbkSetup = 32, fdbkHP = 88, fdbkComp = 95
};
} // namespace

TEST(RovudIdoreZ2, DefaultsPassTheInputAtPointNineNineNineSeven)
{
    ModRig<RovudIdoreZ2> rig;
    EXPECT_EQ(rig.fx.getCount(0), 88);
    EXPECT_EQ(rig.fx.getCount(1), 96);
    EXPECT_STREQ(rig.fx.getParameterInfo(32)->label, "FdbkSetup");
    EXPECT_STREQ(rig.fx.getParameterInfo(55)->id, "CompMakeUp");
    EXPECT_STREQ(rig.fx.getParameterInfo(95)->id, "FdbkComp");
    EXPECT_EQ(rig.fx.getParameterInfo(96), nullptr);
    for (int k = 0; k < SynthChain::switchCount; ++k)
        EXPECT_FALSE(rig.fx.effectSwitch(k).targetOn) << "switch " << k;
    EXPECT_FALSE(rig.fx.isLimiterOn());
    // Quiet enough that the output compressor (which runs at depth 0, every gain of its
    // routing 1) stays below its threshold.
    Stereo in(19200), out(19200);
    fillSawChords(in, 48000.0f, 0.02f);
    rig.run(in, out);
    for (std::size_t i = 0; i < in.left.size(); i += 31)
    {
        ASSERT_NEAR(out.left[i], in.left[i] * 0.99970f, 1e-6f) << "frame " << i;
        ASSERT_NEAR(out.right[i], in.right[i] * 0.99970f, 1e-6f) << "frame " << i;
    }
}

TEST(RovudIdoreZ2, KeysOfTheSecondVersion)
{
    ModRig<RovudIdoreZ2> rig;
    Stereo in(4800), out(4800);
    fillSawChords(in, 48000.0f);
    rig.run(in, out); // runs the clear the preparation's tap mode requested
    ASSERT_FALSE(rig.fx.isClearRequested());
    EXPECT_FALSE(rig.fx.setData(81, nullptr, 0));
    EXPECT_FALSE(rig.fx.isClearRequested());
    EXPECT_TRUE(rig.fx.setData(97, nullptr, 0));
    EXPECT_TRUE(rig.fx.isClearRequested());
    rig.run(in, out);
    EXPECT_GT(dataOf(rig.fx, fourCC("omtl")), 0.0f) << "'omtl' is the input envelope";
    for (std::int32_t key : {fourCC("imtl"), fourCC("imtr"), fourCC("envF"), 81})
    {
        std::int64_t size = 99;
        EXPECT_EQ(rig.fx.getData(key, &size), nullptr) << key;
    }
    for (std::int32_t key : {fourCC("omtr"), fourCC("trig"), 1100})
        EXPECT_EQ(dataOf(rig.fx, key), 0.0f) << "no trigger yet, key " << key;
}

TEST(RovudIdoreZ2, MakeUpRowIsHeardOnlyWhileTheCompressorIsOn)
{
    ModRig<RovudIdoreZ2> rig;
    rig.fx.setParameter(compDepth, 0.0f); // depth make-up 1: the row alone
    rig.fx.setParameter(compMakeUp, 1.0f); // +15 dB
    EXPECT_FLOAT_EQ(rig.fx.getMakeUpTarget(), 1.0f);
    rig.fx.setParameter(compOn, 1.0f);
    EXPECT_NEAR(rig.fx.getMakeUpTarget(), std::pow(10.0f, 0.75f), 1e-4f);
    Stereo in(480), out(480);
    fillSine(in, 440.0f, 48000.0f, 0.01f);
    rig.run(in, out);
    EXPECT_GT(rig.fx.getMakeUp(), 1.0f) << "ramped in, not jumped";
    EXPECT_LT(rig.fx.getMakeUp(), std::pow(10.0f, 0.75f));
    rig.fx.setParameter(compOn, 0.0f);
    EXPECT_FLOAT_EQ(rig.fx.getMakeUpTarget(), 1.0f);
}

TEST(RovudIdoreZ2, StoredRowsChangeNoSound)
{
    Stereo in(9600);
    fillSawChords(in, 48000.0f);
    Stereo plain(9600), set(9600);
    ModRig<RovudIdoreZ2> a;
    a.fx.setParameter(delOn, 1.0f);
    a.fx.setParameter(revOn, 1.0f);
    a.fx.setStreamInfo(&a.info);
    a.run(in, plain);
    ModRig<RovudIdoreZ2> b;
    b.fx.setParameter(delOn, 1.0f);
    b.fx.setParameter(revOn, 1.0f);
    for (int row = ott01; row <= ott10; ++row)
        b.fx.setParameter(row, 0.123f);
    b.fx.setStreamInfo(&b.info);
    b.run(in, set);
    EXPECT_EQ(0, std::memcmp(plain.left.data(), set.left.data(), plain.left.size() * sizeof(float)));
    EXPECT_EQ(b.fx.getParameter(ott01), 0.123f) << "stored";
}

TEST(RovudIdoreZ2, EQModeReappliesTheTwelveManualRowsAndDepthScalesTheFourGains)
{
    ModRig<RovudIdoreZ2> rig;
    std::vector<std::pair<int, float>> notices;
    rig.fx.setObserver(new NoticeRecorder(notices));
    rig.fx.setParameter(eqMode, 0.0f); // its current value
    ASSERT_EQ(notices.size(), 13u);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(notices[static_cast<std::size_t>(k) + 1].first, eqLowGain + k);
    J5Effect& eq = rig.fx.manualEQ();
    rig.fx.setParameter(eqHiMidGain, 1.0f);
    EXPECT_FLOAT_EQ(eq.getParameter(eq.findParameter("HiMidGain", 0)), 1.0f);
    rig.fx.setParameter(eqDepth, 0.5f);
    EXPECT_FLOAT_EQ(eq.getParameter(eq.findParameter("HiMidGain", 0)), 0.75f) << "(v - 0.5) x depth + 0.5";
    rig.fx.setParameter(eqHighCut, 0.3f);
    EXPECT_FLOAT_EQ(eq.getParameter(eq.findParameter("HighCut", 0)), 0.3f) << "the cuts are not scaled";

    rig.fx.setParameter(eqMode, 1.0f); // a profile: the manual rows show "-" and follow the state
    for (int row = eqLowGain; row <= eqHighCut; ++row)
    {
        char text[parameterTextCapacity];
        rig.fx.getParameterInfo(row)->type->getValueText(text, sizeof text, 0.5f);
        EXPECT_STREQ(text, "-") << row;
        EXPECT_TRUE(rig.fx.isTempoSyncable(row)) << row;
    }
}

TEST(RovudIdoreZ2, FeedbackSetupWritesRowsEightyEightToNinetyFive)
{
    ModRig<RovudIdoreZ2> rig;
    rig.fx.setParameter(fdbkSetup, 1.0f); // "Highpass High"
    EXPECT_FLOAT_EQ(rig.fx.getParameter(fdbkHP), 0.6f);
    EXPECT_FLOAT_EQ(rig.fx.getParameter(fdbkComp), 0.88f);
    EXPECT_FLOAT_EQ(rig.fx.getParameter(77), 1.0f) << "Out Limiter untouched";
}
} // namespace RovudIdoreZ2Tests

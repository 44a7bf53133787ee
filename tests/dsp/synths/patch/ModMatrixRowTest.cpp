#include "dsp/synths/patch/ModMatrixRow.h"

#include "dsp/core/xvParameterTypeStepped.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace modMatrixRowTest
{
using namespace Olvex::J5M;
using M = ModMatrixRow;

int field(int entry, int f) { return 5 * entry + f; }

std::string valueText(const xvParameterType* t, float n)
{
    char value[parameterTextCapacity], unit[parameterTextCapacity];
    t->getValueText(value, sizeof value, n);
    t->getUnitText(unit, sizeof unit, n);
    return std::string(value) + "|" + unit;
}

TEST(ModMatrixRow, ActiveCountFollowsTheLastUsedEntry)
{
    M m;
    EXPECT_EQ(m.getActiveCount(), 0);
    m.setParameter(field(0, 3), M::dstCutoff, 0.0f);
    m.setParameter(field(3, 3), M::dstCutoff, 0.0f);
    EXPECT_EQ(m.getActiveCount(), 4);
    m.setParameter(field(3, 3), M::dstNone, 0.0f);
    EXPECT_EQ(m.getActiveCount(), 1);
    m.setParameter(field(0, 3), M::dstNone, 0.0f);
    EXPECT_EQ(m.getActiveCount(), 0);
    const std::int32_t before = m.getChangeCounter();
    m.setParameter(80, 3, 1.0f);   // beyond the matrix: ignored
    m.setParameter(-1, 3, 1.0f);
    m.setParameter(field(2, 3), 99, 0.0f); // list index limited to the last destination
    EXPECT_EQ(m.entry(2).destination, M::destinationCount - 1);
    EXPECT_EQ(m.getChangeCounter(), before + 3);
}

TEST(ModMatrixRow, DepthCurvesByDestination)
{
    struct Case { int destination; float depth; float shaped; const char* what; };
    const Case cases[] = {
        {M::dstPitch, 1.0f, 0.693147f, "pitch: plus an octave in log units"},
        {M::dstPitch, 0.0f, -0.693147f, "pitch: minus an octave"},
        {M::dstPitch, 0.5f, 0.0f, "pitch: centre"},
        {M::dstCutoff, 1.0f, 7.6009f, "cutoff at full depth"},
        {M::dstCutoff, 0.75f, 2.13775f, "cutoff: 3.80045 x (0.5 + 0.0625)"},
        {M::dstCutoff, 0.25f, -2.13775f, "cutoff is odd"},
        {M::dstLfo3Rate, 1.0f, 2.302585f, "LFO rate: ten times"},
        {M::dstPan, 0.75f, 0.5f, "others: 2x - 1"},
    };
    for (const Case& c : cases)
    {
        M m;
        m.setParameter(field(5, 4), 0, c.depth);
        m.setParameter(field(5, 3), c.destination, 0.0f); // the stored depth is reshaped for the new destination
        EXPECT_NEAR(m.entry(5).shapedDepth, c.shaped, 1e-4f) << c.what;
    }
}

TEST(ModMatrixRow, CombinationCodes)
{
    struct Case { int source; int modifier; int destination; int code; const char* what; };
    const Case cases[] = {
        {M::srcLfo1, 0, M::dstCutoff, 0, "plain route"},
        {M::srcLfo1, M::opQuantize, M::dstCutoff, M::opQuantize, "adding operation"},
        {M::srcLfo1, M::opQuantize, M::dstNone, M::opQuantize, "no destination keeps the operation"},
        {M::srcVel, 0, M::dstAmp, 2, "unipolar on Amp"},
        {M::srcKey, 0, M::dstAmp, 0, "centred on Amp"},
        {M::srcLfo1, 0, M::dstAmp, 1, "bipolar on Amp"},
        {M::srcKey, M::srcLfo2, M::dstAmp, 1, "centred | bipolar"},
        {M::srcVel, M::opLag, M::dstAmp, M::opLag + 256, "operation on a unipolar source"},
        {M::srcLfo1, M::opLag, M::dstAmp, M::opLag + 512, "operation on a bipolar source"},
    };
    for (const Case& c : cases)
    {
        M m;
        m.setParameter(field(0, 0), c.source, 0.0f);
        m.setParameter(field(0, 1), c.modifier, 0.0f);
        m.setParameter(field(0, 3), c.destination, 0.0f);
        EXPECT_EQ(m.entry(0).code, c.code) << c.what;
    }
}

TEST(ModMatrixRow, ValueTypesFollowTheModifierAndDestination)
{
    M m;
    m.setParameter(field(1, 1), M::opQuantize, 0.0f);
    EXPECT_EQ(valueText(m.getParameterType(field(1, 2)), 0.0f), "2|steps");
    m.setParameter(field(1, 1), M::opSampleHold, 0.0f);
    EXPECT_EQ(valueText(m.getParameterType(field(1, 2)), 0.995f), "inf|");
    EXPECT_EQ(valueText(m.getParameterType(field(1, 2)), 0.25f), "100|ms");
    EXPECT_EQ(m.getParameterType(field(1, 2))->getKind(), 8);
    m.setParameter(field(1, 1), M::opDrive, 0.0f);
    EXPECT_EQ(m.getParameterType(field(1, 2)), &M::scaleType());
    m.setParameter(field(1, 1), M::opXFade, 0.0f);
    EXPECT_EQ(m.getParameterType(field(1, 2)), static_cast<const xvParameterType*>(&M::crossFadeList()));
    m.setParameter(field(1, 1), M::srcLfo2, 0.0f);
    EXPECT_EQ(m.getParameterType(field(1, 2)), &M::bipolarPercentType());
    EXPECT_EQ(m.getParameterType(field(1, 4)), &M::bipolarPercentType());
    m.setParameter(field(1, 3), M::dstPitch, 0.0f);
    EXPECT_EQ(m.getParameterType(field(1, 4)), &M::semitoneType());
    EXPECT_EQ(m.getParameterType(80), nullptr);

    char text[parameterTextCapacity];
    M::sourceList().getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "Random");
    M::modifierList().getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "Peak Hold");
    M::destinationList().getValueText(text, sizeof text, 1.0f);
    EXPECT_STREQ(text, "Bus B");
}

TEST(ModMatrixRow, TimeCoefficients)
{
    M::setControlRate(1378.125f);
    EXPECT_NEAR(M::lagCoefficient(0.0f), 100.0f / 1378.125f, 1e-6f);
    EXPECT_NEAR(M::lagCoefficient(0.25f), 10.0f / 1378.125f, 1e-6f);
    EXPECT_EQ(M::lagCoefficient(0.995f), 0.0f);
    EXPECT_NEAR(M::slewCoefficient(0.0f), M::lagCoefficient(-0.25f), 1e-7f);
    EXPECT_NEAR(M::slewCoefficient(0.5f), M::lagCoefficient(0.5f), 1e-9f);
    M::setControlRate(0.0f); // refused: keeps the rate
    EXPECT_FLOAT_EQ(M::getControlRate(), 1378.125f);
}

// Routes ----

struct Route
{
    float s = 0.0f, m = 0.0f, dest = 0.0f;
    ModRoute r;
    void compile(int code, float amount, float depth, bool withModifier = false)
    {
        M::compileRoute(r, &s, withModifier ? &m : nullptr, &dest, code, amount, depth);
    }
    float tick(float source, float start = 0.0f)
    {
        s = source;
        dest = start;
        r.run();
        return dest;
    }
};

TEST(ModRoute, AddingAndScalingFormsOnOneTick)
{
    struct Case { int code; float amount; float depth; float source; float start; float expected; const char* what; };
    const Case cases[] = {
        {0, 0.5f, 0.8f, 0.5f, 0.1f, 0.5f, "plain: D += b s"},
        {M::opSwitch, 0.5f, 0.7f, 0.01f, 0.0f, 0.7f, "switch at 0.5 adds the depth above 0"},
        {M::opSwitch, 0.5f, 0.7f, -0.01f, 0.0f, 0.0f, "switch below the threshold"},
        {M::opOffset, 0.75f, 1.0f, 0.25f, 0.0f, 0.75f, "offset by 2r - 1"},
        {M::opScale, 1.0f, 0.5f, 0.1f, 0.0f, 0.5f, "scale x10"},
        {M::opClipPlus, 0.75f, 1.0f, 0.9f, 0.0f, 0.5f, "clip above 0.5"},
        {M::opClipMinus, 0.25f, 1.0f, -0.9f, 0.0f, -0.5f, "clip below -0.5"},
        {M::opDrive, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, "drive saturates at 1"},
        {M::opWrap, 0.0f, 1.0f, 1.5f, 0.0f, 0.5f, "wrap folds back above 1"},
        {M::opExp, 1.0f, 1.0f, 1.0f, 0.0f, 9.0f, "exp(ln 10) - 1"},
        {M::opQuantize, 0.0f, 1.0f, 0.3f, 0.0f, 1.0f, "2 steps: 0.3 becomes 1.0 x depth"},
        {M::opOffset + 256, 0.75f, 0.5f, 1.0f, 2.0f, 2.5f, "scaling: D = ((s + a) b + 1 - b) D"},
        {M::opExp + 256, 1.0f, 1.0f, -10.0f, 2.0f, 2.0f * std::exp(-23.0259f), "scaling exp has no base"},
        {M::opWrap + 256, 0.0f, 0.5f, 1.0f, 2.0f, 2.0f, "scaling wrap at 1 or more leaves D"},
        {1, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, "amplitude blend at full source"},
        {1, 0.5f, 0.5f, 0.0f, 1.0f, 0.5f, "amplitude blend at zero source"},
        {2, 0.5f, -0.5f, -1.0f, 1.0f, 1.5f, "one-sided blend"},
    };
    for (const Case& c : cases)
    {
        Route r;
        r.compile(c.code, c.amount, c.depth);
        EXPECT_NEAR(r.tick(c.source, c.start), c.expected, 1e-4f) << c.what;
    }
}

TEST(ModRoute, PlainRouteWithModifierSplitsTheDepth)
{
    Route r;
    r.m = 1.0f;
    r.compile(0, 1.0f, 0.8f, true); // g = 1: all of the depth through the modifier
    EXPECT_NEAR(r.tick(0.5f), 0.4f, 1e-6f);
    r.m = 0.0f;
    EXPECT_NEAR(r.tick(0.5f), 0.0f, 1e-6f);
    r.compile(0, 0.25f, 0.8f, true); // g = -0.5: a = -0.4, b stays
    r.m = 1.0f;
    EXPECT_NEAR(r.tick(1.0f), 0.4f, 1e-6f);
}

TEST(ModRoute, SampleAndHoldAboveTheTopNeverSamplesAgain)
{
    Route r;
    r.compile(M::opSampleHold, 0.995f, 1.0f);
    EXPECT_FLOAT_EQ(r.tick(0.3f), 0.3f);
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ(r.tick(0.9f), 0.3f);
    r.compile(M::opSampleHold, 0.0f, 1.0f); // same operation: keeps the held value until its next sample
    EXPECT_FLOAT_EQ(r.r.d, 0.3f);
}

TEST(ModRoute, RecompileKeepsTheRunningStateOfTheSameOperation)
{
    Route r;
    r.compile(M::opFadeIn, 0.3f, 1.0f);
    for (int i = 0; i < 5; ++i)
        r.tick(1.0f);
    const float position = r.r.c;
    EXPECT_GT(position, 0.0f);
    EXPECT_LT(position, 1.0f);
    r.compile(M::opFadeIn + 256, 0.6f, 1.0f); // the scaling form of the same operation
    EXPECT_FLOAT_EQ(r.r.c, position);
    r.compile(M::opFadeOut, 0.6f, 1.0f);
    EXPECT_FLOAT_EQ(r.r.c, 1.0f) << "another operation starts afresh";

    // Copying a route that reads its own a keeps it reading its own.
    Route plain;
    plain.compile(0, 0.5f, 1.0f);
    ModRoute copy = plain.r;
    EXPECT_EQ(copy.modifier, &copy.a);
}

TEST(ModRoute, SlewOperationsMoveTowardsTheSource)
{
    Route lag;
    lag.s = 0.0f;
    lag.compile(M::opLag, 0.5f, 1.0f);
    const float step = M::slewCoefficient(0.5f);
    EXPECT_NEAR(lag.tick(1.0f), step, 1e-6f);
    EXPECT_NEAR(lag.tick(1.0f), 2.0f * step, 1e-6f);

    Route peak;
    peak.compile(M::opPeakHold, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(peak.tick(0.8f), 0.8f);
    const float decayed = peak.tick(0.0f);
    EXPECT_LT(decayed, 0.8f);
    EXPECT_GT(decayed, 0.7f);

    Route xf;
    xf.compile(M::opXFade, 2.0f / 19.0f, 1.0f); // slot "1/3": centre 0, width 0.618 x 2
    EXPECT_FLOAT_EQ(xf.tick(0.0f), 1.0f);
    EXPECT_NEAR(xf.tick(0.25f), 1.0f - 0.309f - 0.309f * 0.309f, 1e-5f);
    EXPECT_FLOAT_EQ(xf.tick(0.6f), 0.0f);
    EXPECT_FLOAT_EQ(xf.tick(1.0f), 0.0f);

    Route drift;
    drift.compile(M::opDrift, 0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i)
        ASSERT_LE(std::fabs(drift.tick(1.0f)), 1.0f);
}
} // namespace modMatrixRowTest

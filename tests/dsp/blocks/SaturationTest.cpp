#include "dsp/blocks/filters/SaturationFilterCore.h"
#include "dsp/blocks/filters/SaturationModel.h"

#include "BlockTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;

namespace
{
/** A model set up as an owner does: rate, type, mode, drive. */
SaturationModel makeModel(int saturationType, float drive, int filterType = 0, float rate = 44100.0f)
{
    SaturationModel m;
    m.setSamplePeriod(1.0f / rate);
    m.setNormalisedCutoff(0.3f);
    m.setResonance(0.3f);
    m.setDriveAmount(drive);
    m.saturationType = saturationType;
    m.filterType = filterType;
    m.setMode();
    m.updateCoefficients();
    return m;
}
} // namespace

// Saturation model ----

TEST(SaturationModel, ConstructionPreparesTheOverdriveSectionsFor44100)
{
    const SaturationModel m;
    EXPECT_NEAR(m.inHp.c, 0.99432f, 2e-5f);
    EXPECT_NEAR(m.inHp.a, 0.99716f, 2e-5f);
    EXPECT_NEAR(m.outLp.c, 0.90492f, 2e-5f);
    EXPECT_NEAR(m.outLp.a, 0.04753f, 2e-5f);
    EXPECT_NEAR(m.outHp.c, 0.95815f, 2e-5f);
    EXPECT_NEAR(m.outHp.a, 0.97907f, 2e-5f);
    EXPECT_EQ(m.appliedSaturationType, -1);
    EXPECT_EQ(m.tapWeights[4], 1.0f);
}

TEST(SaturationModel, SetterCurves)
{
    SaturationModel m;
    m.setNormalisedCutoff(0.0f);
    EXPECT_EQ(m.cutoff, 4e-6f);
    m.setNormalisedCutoff(1.0f);
    EXPECT_EQ(m.cutoff, 0.99f);
    m.setNormalisedCutoff(NAN);
    EXPECT_EQ(m.cutoff, 4e-6f);
    m.setResonance(1.0f);
    EXPECT_NEAR(m.resonanceCurve, 0.992f, 1e-6f);
    EXPECT_NEAR(m.resonanceFeedback, 1.034f, 1e-6f);
    m.setResonance(7.0f);
    EXPECT_NEAR(m.resonanceCurve, 0.992f, 1e-6f);
}

TEST(SaturationModel, BitCrushBiasesJumpToTheNextTypesTargets)
{
    SaturationModel m = makeModel(1, 1.0f);
    EXPECT_EQ(m.postBias, 1050000.0f);
    EXPECT_EQ(m.preBias, -1050000.0f);
    m.saturationType = 4; // Distort
    m.setMode();
    EXPECT_EQ(m.postBias, -0.05f);
    EXPECT_EQ(m.preBias, 0.0f);
    EXPECT_EQ(m.biasGliding, 1);
    EXPECT_EQ(m.mask, -1);
}

TEST(SaturationModel, ResampleRenewsTheHeldValueAtTheHoldRate)
{
    struct Case
    {
        float drive;
        int perSecond;
    } cases[] = {{0.0f, 44000}, {0.5f, 2000}};
    for (const Case& c : cases)
    {
        SaturationModel m = makeModel(0, c.drive, 0, 88200.0f);
        int renewals = 0;
        for (int i = 0; i < 88200; ++i)
        {
            const float before = m.holdPhase;
            m.processSample(0.1f);
            renewals += m.holdPhase < before ? 1 : 0;
        }
        EXPECT_NEAR(renewals, c.perSecond, 2) << "drive " << c.drive;
    }
}

TEST(SaturationModel, TypesOutsideTheListAreSilentAndKnownTypesAreNot)
{
    const auto noise = V3Test::whiteNoise(4000);
    for (int type : {-1, 0, 1, 2, 3, 4, 5, 6, 99})
    {
        SaturationModel m = makeModel(type, 0.5f);
        float peak = 0.0f;
        for (float x : noise)
            peak = std::max(peak, std::fabs(m.processSample(x)));
        EXPECT_TRUE(std::isfinite(peak)) << "type " << type;
        if (type < 0 || type > 5)
            EXPECT_EQ(peak, 0.0f) << "type " << type;
        else
            EXPECT_GT(peak, 0.0f) << "type " << type;
    }
}

TEST(SaturationModel, NewRateRecomputesTheOutputSectionsOnTheNextSetMode)
{
    SaturationModel m = makeModel(4, 0.5f);
    const float c44 = m.outHp.c;
    m.setSamplePeriod(1.0f / 96000.0f);
    m.setMode();
    EXPECT_NE(m.outHp.c, c44);
    EXPECT_NEAR(m.outHp.c, SaturationSection::poleFor(240.0f / 96000.0f, true), 1e-7f);
}

TEST(SaturationModel, VariantsStayFiniteOverALoudSweep)
{
    for (int type = 0; type < 6; ++type)
    {
        SaturationModel a = makeModel(type, 1.0f, 8), b = a, c = a;
        a.setResonance(1.0f);
        b.setResonance(1.0f);
        c.setResonance(1.0f);
        for (int i = 0; i < 20000; ++i)
        {
            const float x = 4.0f * std::sin(0.01f * static_cast<float>(i));
            ASSERT_TRUE(std::isfinite(a.processSample(x)) && std::isfinite(b.processSampleFixed(x)) && std::isfinite(c.processSampleLean(x)))
                << "type " << type << " sample " << i;
        }
    }
}

// Saturation filter core ----

TEST(SaturationFilterCore, FilterTypeTableAndOutOfRangeTypes)
{
    SaturationFilterCore core;
    core.setSampleRate(44100.0f);
    core.filterType = 11; // HP1: input - stage 1
    core.setMode();
    const float hp1[5] = {1, -1, 0, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(core.tapWeights[i], hp1[i]);
    core.filterType = 23;
    core.setMode();
    for (float w : core.tapWeights)
        EXPECT_EQ(w, 0.0f);
}

TEST(SaturationFilterCore, Lp4PassesALowSineAndTypeSixIsSilent)
{
    auto run = [](int saturationType) {
        SaturationFilterCore core;
        core.setSampleRate(44100.0f);
        core.setNormalisedCutoff(0.5f);
        core.setResonance(0.0f);
        core.setDriveAmount(0.2f);
        core.saturationType = saturationType;
        core.setMode();
        core.applySaturationType();
        return V3Test::sineGain([&](float x) { return core.processSample(x); }, 100.0, 44100.0);
    };
    const double lp4 = run(5);
    EXPECT_GT(lp4, 0.05);
    EXPECT_LT(lp4, 10.0);
    EXPECT_EQ(run(6), 0.0);
}

TEST(SaturationFilterCore, ConstructionSectionsAndBitCrushJump)
{
    SaturationFilterCore core;
    EXPECT_NEAR(core.feedbackHp.c, 0.998576f, 2e-6f);
    EXPECT_NEAR(core.inputHp.c, 0.99432f, 2e-5f);
    EXPECT_NEAR(core.outLp.a, 0.047535f, 2e-5f);
    EXPECT_NEAR(core.outHp.a, 0.97907f, 2e-5f);

    core.setDriveAmount(1.0f);
    core.saturationType = 1;
    core.setMode();
    core.applySaturationType();
    EXPECT_EQ(core.postBias, 1050000.0f);
    core.saturationType = 5;
    core.setMode();
    EXPECT_EQ(core.postBias, -0.2f);
    EXPECT_EQ(core.preBias, 0.0f);
}

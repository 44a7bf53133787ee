#include "ModulationRig.h"

#include "dsp/effects/modulation/Flanger.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace FlangerRow
{
enum : std::int64_t
{
    trigger,
    sync,
    rate,
    depth,
    preDelay,
    feedback,
    invert,
    lowCut,
    wave,
    phase,
    mix
};
} // namespace FlangerRow

namespace
{

using FlangerRig = ModRig<Flanger>;

struct KindObserver : xvObserver
{
    void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float) override
    {
        if (kind == descriptionChanged)
            rowsChanged.push_back(index);
    }
    std::vector<std::int32_t> rowsChanged;
};
} // namespace

TEST(Flanger, MixAndInvertSetTheWetAndDryTargets)
{
    FlangerRig rig;
    const struct
    {
        float mix, feedback, invert, wet, dry;
    } cases[] = {
        {0.3f, 0.5f, 0.0f, 0.51f, 0.91f},                             // feedback centre: wet exactly 2m - m^2
        {0.3f, 0.5f, 1.0f, -0.51f, 0.91f},                            // invert negates the wet part only
        {0.5f, 1.0f, 0.0f, 0.75f * (1.0f - 0.000122f * std::pow(4.05f, 6.0f)), 0.75f}, // full feedback lowers the wet gain to 0.46 of its value
        {0.0f, 0.5f, 0.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        rig.fx.setParameter(FlangerRow::feedback, c.feedback);
        rig.fx.setParameter(FlangerRow::invert, c.invert);
        rig.fx.setParameter(FlangerRow::mix, c.mix);
        EXPECT_NEAR(rig.fx.getWetTarget(), c.wet, 1e-5f) << c.mix << " " << c.feedback << " " << c.invert;
        EXPECT_NEAR(rig.fx.getDryTarget(), c.dry, 1e-6f);
    }
}

TEST(Flanger, FeedbackLimitCommandHoldsFeedbackWithinThree)
{
    const struct
    {
        float row;
        float before, after;
    } cases[] = {{1.0f, 4.05f, 3.0f}, {0.0f, -4.05f, -3.0f}, {0.5f + 1.0f / 8.1f, 1.0f, 1.0f}, {0.5f, 0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        FlangerRig rig;
        rig.fx.setParameter(FlangerRow::feedback, c.row);
        EXPECT_NEAR(rig.fx.getFeedback(), c.before, 1e-5f);
        EXPECT_TRUE(rig.fx.setData(fourCC("J5zz"), nullptr, 0));
        EXPECT_NEAR(rig.fx.getFeedback(), c.after, 1e-5f);
    }
    FlangerRig rig;
    EXPECT_FALSE(rig.fx.setData(fourCC("J5zy"), nullptr, 0));
}

TEST(Flanger, FullFeedbackStaysBoundedByTheLoopSaturation)
{
    for (float fb : {0.0f, 1.0f})
    {
        FlangerRig rig;
        rig.prepareWith(std::pair{FlangerRow::feedback, fb}, std::pair{FlangerRow::mix, 1.0f}, std::pair{FlangerRow::preDelay, 0.0f}, std::pair{FlangerRow::depth, 0.1f});
        Stereo in(96000), out(96000);
        fillNoise(in, 1.0f);
        rig.run(in, out);
        EXPECT_TRUE(allFinite(out));
        EXPECT_LT(peakOf(out), 12.0f) << "feedback row " << fb;
    }
}

TEST(Flanger, LowCutBelowOnePercentSitsAtFiveHertz)
{
    FlangerRig rig;
    rig.fx.setParameter(FlangerRow::lowCut, 0.0f);
    EXPECT_FLOAT_EQ(rig.fx.getLowCutCoefficient(), J5Effect::onePoleCoefficient(5.0f / 48000.0f));
    rig.fx.setParameter(FlangerRow::lowCut, 0.0099f);
    EXPECT_FLOAT_EQ(rig.fx.getLowCutCoefficient(), J5Effect::onePoleCoefficient(5.0f / 48000.0f));
    rig.fx.setParameter(FlangerRow::lowCut, 0.01f);
    const float f = 20.0f * std::exp(0.01f * std::log(50.0f));
    EXPECT_NEAR(f, 20.8f, 0.05f);
    EXPECT_NEAR(rig.fx.getLowCutCoefficient(), J5Effect::onePoleCoefficient(f / 48000.0f), 1e-7f);
}

TEST(Flanger, SyncedRateSelectsANoteValueAndTheRowFollows)
{
    FlangerRig synced, free;
    auto* observer = new KindObserver;
    synced.fx.setObserver(observer);
    synced.fx.setParameter(FlangerRow::sync, 1.0f);
    synced.fx.setParameter(FlangerRow::rate, 0.52f);
    EXPECT_EQ(observer->rowsChanged, std::vector<std::int32_t>{2});
    EXPECT_FLOAT_EQ(synced.fx.getSyncFactor(), 2.0f * 0.75f); // item 8, "2T"
    // 0.75 cycles per beat at 120 bpm: 1.5 phase units per beat of 24000 frames.
    EXPECT_NEAR(synced.fx.getIncrement(), 1.5f / 24000.0f, 1e-9f);
    char text[32] = {};
    synced.fx.getParameterInfo(2)->type->getValueText(text, sizeof text, 0.52f);
    EXPECT_STREQ(text, "2T");
    EXPECT_NE(synced.fx.getParameterInfo(2)->type, free.fx.getParameterInfo(2)->type);
    EXPECT_TRUE(synced.fx.isTempoSyncable(2));
    EXPECT_FALSE(synced.fx.isTempoSyncable(3));
}

TEST(Flanger, SyncedPhaseAdvancesAcrossBlocksLockedToTheSongPosition)
{
    FlangerRig rig;
    rig.prepareWith(std::pair{FlangerRow::sync, 1.0f}, std::pair{FlangerRow::rate, 0.6f}); // item 10, "8D": 4/3 cycles per beat
    Stereo in(512), out(512);
    fillNoise(in, 0.5f);
    float previous = rig.fx.getPhase();
    int moved = 0;
    for (int b = 0; b < 400; ++b)
    {
        rig.run(in, out);
        const double expected = std::fmod(rig.fx.getSyncFactor() * rig.info.songPosition + 1.0, 2.0) - 1.0;
        double error = std::fabs(rig.fx.getPhase() - expected);
        error = std::min(error, 2.0 - error);
        if (b > 150) // the lock pulls the phase in within a fraction of a second
        {
            EXPECT_LT(error, 0.02) << "block " << b;
        }
        moved += rig.fx.getPhase() != previous;
        previous = rig.fx.getPhase();
    }
    EXPECT_EQ(moved, 400);
}

TEST(Flanger, SkippedSilentBlocksKeepTheLfoMoving)
{
    FlangerRig rig;
    Stereo silent(512), out(512);
    const float before = rig.fx.getPhase();
    EXPECT_TRUE(rig.run(silent, out, true) & xvProcessFlags::outputSilent);
    EXPECT_NEAR(rig.fx.getPhase() - before, 512.0f * rig.fx.getIncrement(), 1e-6f);
}

TEST(Flanger, TriggerRestartsTheLfoAndHoldsTheMixAtItsCentreForTwoBeats)
{
    FlangerRig rig;
    rig.prepareWith(std::pair{FlangerRow::mix, 1.0f});
    Stereo in(512), out(512);
    fillNoise(in, 0.5f);
    for (int b = 0; b < 20; ++b)
        rig.run(in, out);
    rig.fx.setParameter(FlangerRow::trigger, 1.0f);
    rig.run(in, out);
    EXPECT_TRUE(rig.fx.hasFired());
    EXPECT_FLOAT_EQ(rig.fx.getDryTarget(), 0.75f);
    EXPECT_FLOAT_EQ(rig.fx.getWetTarget(), 0.75f);
    EXPECT_NEAR(rig.fx.getPhase(), 512.0f * rig.fx.getIncrement(), 1e-6f); // restarted at 0
    rig.fx.setParameter(FlangerRow::mix, 0.2f); // held at the centre while the button is down
    EXPECT_FLOAT_EQ(rig.fx.getDryTarget(), 0.75f);

    rig.fx.setParameter(FlangerRow::trigger, 0.0f);
    rig.run(in, out); // the envelope falls from 1 over two beats (48000 frames)
    EXPECT_GT(rig.fx.getDryTarget(), 0.75f);
    EXPECT_LT(rig.fx.getDryTarget(), 0.96f);
    for (int b = 0; b < 94; ++b)
        rig.run(in, out);
    EXPECT_FLOAT_EQ(rig.fx.getDryTarget(), 1.0f - 0.04f);
}

#include "ModernAnalogV2SettingsFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Mav2SettingsTests
{
using namespace Olvex::J5M;
using Rows = ModernAnalogV2Parameters;
using Settings = ModernAnalogV2Settings;

// The defaults written in the header are the ones applying every row's default derives.
TEST(ModernAnalogV2SettingsTest, HeaderDefaultsMatchTheAppliedRowDefaults)
{
    const Settings fresh;
    const Mav2Test::Engine e;
    const Settings& s = e.settings;
    for (int k = 0; k < Settings::mixerSourceCount; ++k)
    {
        EXPECT_FLOAT_EQ(fresh.sourceGain[k], s.sourceGain[k]) << k;
        EXPECT_FLOAT_EQ(fresh.sourcePan[k], s.sourcePan[k]) << k;
    }
    for (int f = 0; f < 2; ++f)
    {
        SCOPED_TRACE(f);
        EXPECT_EQ(fresh.filters[f].input, s.filters[f].input);
        EXPECT_FLOAT_EQ(fresh.filters[f].outputGain, s.filters[f].outputGain);
        EXPECT_FLOAT_EQ(fresh.filters[f].postGain, s.filters[f].postGain);
        EXPECT_FLOAT_EQ(fresh.filters[f].cutoff, s.filters[f].cutoff);
        EXPECT_FLOAT_EQ(fresh.subLowPassHz[f], s.subLowPassHz[f]);
        EXPECT_FLOAT_EQ(fresh.oscillators[f].tuneRatio, s.oscillators[f].tuneRatio);
        EXPECT_FLOAT_EQ(fresh.oscillators[f].fineRatio, s.oscillators[f].fineRatio);
        EXPECT_FLOAT_EQ(fresh.oscillators[f].pitchTracking, s.oscillators[f].pitchTracking);
        for (int k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(fresh.oscillators[f].model[k], s.oscillators[f].model[k]);
    }
    EXPECT_EQ(fresh.noiseColour, s.noiseColour);
    EXPECT_EQ(fresh.feedbackSource, s.feedbackSource);
    EXPECT_EQ(fresh.feedbackInvert, s.feedbackInvert);
    EXPECT_FLOAT_EQ(fresh.ringLowPassHz, s.ringLowPassHz);
    EXPECT_FLOAT_EQ(fresh.masterGain, s.masterGain);
    EXPECT_FLOAT_EQ(fresh.filter2DriveGain, s.filter2DriveGain);
    EXPECT_EQ(fresh.filter2DistortionKind, s.filter2DistortionKind);
    EXPECT_FLOAT_EQ(fresh.analogPair[0], s.analogPair[0]);
    EXPECT_EQ(fresh.driveBeforeFilters, s.driveBeforeFilters);
    EXPECT_FLOAT_EQ(fresh.slope1Time, s.slope1Time);
    EXPECT_FLOAT_EQ(fresh.slope2Time, s.slope2Time);
    EXPECT_FLOAT_EQ(fresh.slopeAttackMs, s.slopeAttackMs);
    EXPECT_NEAR(fresh.spikeTime, s.spikeTime, 1e-4f);
    EXPECT_EQ(fresh.mpeChannels, s.mpeChannels);
    EXPECT_EQ(fresh.mpeBendRange, s.mpeBendRange);
    EXPECT_EQ(fresh.mpePressureTarget, s.mpePressureTarget);
    EXPECT_EQ(fresh.mpeControllerTarget, s.mpeControllerTarget);
    EXPECT_FLOAT_EQ(fresh.mpePressureDepth, s.mpePressureDepth);
    EXPECT_EQ(fresh.wheelTarget, s.wheelTarget);
    EXPECT_EQ(fresh.mono, s.mono);
    EXPECT_EQ(fresh.monoRetrigger, s.monoRetrigger);
    EXPECT_FLOAT_EQ(fresh.glideMaxSemitones, s.glideMaxSemitones);
    EXPECT_EQ(fresh.voiceLimit, s.voiceLimit);
    EXPECT_EQ(fresh.oversampling, s.oversampling);
    EXPECT_EQ(fresh.unisonVoices, s.unisonVoices);
    EXPECT_FLOAT_EQ(fresh.unisonDetune, s.unisonDetune);
    EXPECT_EQ(fresh.bendRangeDown, s.bendRangeDown);
    EXPECT_EQ(fresh.autoRandomPhase, s.autoRandomPhase);
    for (int r = 0; r < Settings::routeCount; ++r)
    {
        EXPECT_EQ(fresh.routes[r].on, s.routes[r].on) << r;
        EXPECT_EQ(fresh.routes[r].routeClass, s.routes[r].routeClass) << r;
        EXPECT_FLOAT_EQ(fresh.routes[r].depth, s.routes[r].depth) << r;
    }
    EXPECT_EQ(e.voiceLimit, 10);
    EXPECT_EQ(e.bendRange, 24);
    EXPECT_EQ(e.mpeZone, (std::pair<bool, int>{false, 0})) << "MPE off gives the zone (0, 0)";
}

TEST(ModernAnalogV2SettingsTest, LevelsFollowTheirOnSwitches)
{
    Mav2Test::Engine e;
    e.set(Rows::osc1On, 0.0f);
    e.set(Rows::level1, 0.6f);
    EXPECT_EQ(e.settings.sourceGain[Settings::osc1], 0.0f);
    e.set(Rows::osc1On, 1.0f);
    EXPECT_FLOAT_EQ(e.settings.sourceGain[Settings::osc1], 0.36f);

    e.set(Rows::filtFdbk, 0.5f);
    EXPECT_EQ(e.settings.sourceGain[Settings::filterFeedback], 0.0f) << "FiltFdbkOn is off by default";
    e.set(Rows::filtFdbkOn, 1.0f);
    EXPECT_FLOAT_EQ(e.settings.sourceGain[Settings::filterFeedback], 8.0f) << "16 v, not squared";

    e.set(Rows::postOn, 0.0f);
    e.set(Rows::postLevel, 0.5f);
    EXPECT_EQ(e.settings.postLevel, 0.0f);
    e.set(Rows::postOn, 1.0f);
    EXPECT_FLOAT_EQ(e.settings.postLevel, 0.25f);
    e.set(Rows::filt2On, 0.0f);
    EXPECT_EQ(e.settings.filters[1].postGain, 0.0f);
}

TEST(ModernAnalogV2SettingsTest, RowValuesDeriveTheirSettings)
{
    Mav2Test::Engine e;
    const Settings& s = e.settings;
    e.set(Rows::mmDepth1, 0.75f);
    EXPECT_NEAR(s.routes[0].depth, 0.1767767f, 1e-6f);
    e.set(Rows::mmDepth1, 0.25f);
    EXPECT_NEAR(s.routes[0].depth, -0.1767767f, 1e-6f);
    e.set(Rows::mmDepth1, 0.5f);
    EXPECT_EQ(s.routes[0].depth, 0.0f);

    e.setItem(Rows::glideMax, 12, 14);
    EXPECT_EQ(s.glideMaxSemitones, 24.0f);
    e.setItem(Rows::glideMax, 13, 14);
    EXPECT_EQ(s.glideMaxSemitones, 1089.0f);
    e.setItem(Rows::glideMax, 4, 14);
    EXPECT_EQ(s.glideMaxSemitones, 5.0f);

    e.setItem(Rows::oversampling, 0, 4);
    EXPECT_EQ(s.oversampling, 4);
    e.setItem(Rows::oversampling, 2, 4);
    EXPECT_EQ(s.oversampling, 2);
    e.setItem(Rows::oversampling, 3, 4);
    EXPECT_EQ(s.oversampling, 4);

    e.setItem(Rows::mpePressDest, 2, 16);
    EXPECT_EQ(s.mpePressureTarget, 3) << "Vibrato in the wheel numbering";
    e.setItem(Rows::mpePressDest, 1, 16);
    EXPECT_EQ(s.mpePressureTarget, 1);
    e.setItem(Rows::mwTarget, 0, 15);
    EXPECT_EQ(s.wheelTarget, 2);

    e.set(Rows::tune1, 0.75f); // +24 semitones
    EXPECT_EQ(s.oscillators[0].tuneSemitones, 24);
    EXPECT_NEAR(s.oscillators[0].tuneRatio, 4.0f, 1e-4f);
    e.set(Rows::fine2, 1.0f); // +50 cents
    EXPECT_NEAR(s.oscillators[1].fineRatio, std::pow(2.0f, 50.0f / 1200.0f), 1e-5f);
    e.set(Rows::initPhase1, 0.5f);
    EXPECT_NEAR(s.oscillators[0].initialPhase, 0.5f / 0.99f, 1e-6f);
    e.set(Rows::initPhase1, 1.0f);
    EXPECT_EQ(s.oscillators[0].initialPhase, -1.0f);

    e.set(Rows::mixerDrive, 0.75f);
    EXPECT_FLOAT_EQ(s.driveGain, 2.25f);
    EXPECT_FLOAT_EQ(s.driveBias, 0.2f);
    EXPECT_EQ(s.driveMix, 1.0f);
    e.set(Rows::mixerDrive, 0.02f);
    EXPECT_FLOAT_EQ(s.driveMix, 0.4f);
    EXPECT_EQ(s.driveBias, 0.0f);

    e.set(Rows::slope1, 0.25f);
    EXPECT_FLOAT_EQ(s.slope1Time, 0.25f * 30000.0f + 100.0f);
    EXPECT_EQ(s.slope1Falling, 1);
    e.set(Rows::slope2, 0.75f);
    EXPECT_FLOAT_EQ(s.slope2Time, 0.25f * 10000.0f + 20.0f);
    EXPECT_EQ(s.slope2Falling, 0);

    e.setItem(Rows::filter2DistMode, 2, 3);
    EXPECT_FLOAT_EQ(s.filter2DistortionCurve, 0.01f);
    EXPECT_EQ(s.filter2DistortionKind, 3);

    e.set(Rows::filter1Vel, 0.5f);
    EXPECT_FLOAT_EQ(s.filters[0].velocityAmount, 7.6009f * 0.25f);

    e.set(Rows::macro1 + 2, 0.25f);
    EXPECT_FLOAT_EQ(s.macros[2], -0.5f);

    // Rows 578 and above change nothing.
    const int revision = s.revision;
    e.settings.apply(578, 1.0f, e);
    e.settings.apply(100000, 1.0f, e);
    EXPECT_EQ(s.revision, revision);
}

TEST(ModernAnalogV2SettingsTest, FilterModesKeepTheBellPairOutsideTheBells)
{
    Mav2Test::Engine e;
    e.setItem(Rows::filter1Mode, 17, 18); // Inv Bell
    EXPECT_EQ(e.settings.bellGain[0], 2.0f);
    EXPECT_EQ(e.settings.bellGain[1], 8.0f);
    EXPECT_TRUE(e.settings.invertedBell);
    e.setItem(Rows::filter1Mode, 5, 18);
    EXPECT_EQ(e.settings.filters[0].mode, 5);
    EXPECT_EQ(e.settings.bellGain[0], 2.0f);
    EXPECT_EQ(e.settings.bellGain[1], 8.0f);
    EXPECT_TRUE(e.settings.invertedBell);
    e.setItem(Rows::filter1Mode, 16, 18); // Bell Q8
    EXPECT_EQ(e.settings.bellGain[0], 8.0f);
    EXPECT_EQ(e.settings.bellGain[1], 6.0f);
    EXPECT_FALSE(e.settings.invertedBell);

    e.setItem(Rows::filter2Mode, 11, 12);
    EXPECT_TRUE(e.settings.filter2Sallen);
    e.setItem(Rows::filter2Mode, 9, 12);
    EXPECT_FALSE(e.settings.filter2Sallen);
}

TEST(ModernAnalogV2SettingsTest, RouteClassesFollowSourceDestinationAndMatrix)
{
    struct Case
    {
        int route, source, destination, osc1Type, osc2Type, expected;
        const char* what;
    };
    const Case cases[] = {
        {0, 1, 9, 0, 0, 5, "Cutoff 2 from a macro"},
        {0, 17, 9, 0, 0, 5, "Cutoff 2 from Key"},
        {25, 8, 9, 0, 0, 5, "Cutoff 2 in the second matrix"},
        {0, 8, 30, 0, 0, 3, "Slope Env to Osc2 Pitch"},
        {0, 30, 30, 0, 0, 8, "Seq Note to Osc2 Pitch"},
        {0, 10, 3, 0, 0, 2, "LFO1 to Pitch"},
        {0, 5, 22, 0, 0, 6, "Rand 2 Rate, first matrix"},
        {20, 5, 22, 0, 0, 0, "Rand 2 Rate, second matrix"},
        {20, 5, 20, 0, 0, 6, "Mod LFO2 Rate, second matrix"},
        {0, 6, 24, 15, 0, 1, "Env2 to Osc1 P1 on Electric"},
        {0, 6, 24, 0, 0, 0, "Env2 to Osc1 P1 on Saw"},
        {0, 7, 31, 0, 15, 1, "Env3 to Osc2 P1 on Electric"},
        {20, 5, 27, 0, 15, 1, "second matrix Env1 to Osc1 P4, oscillator 2 Electric"},
        {20, 5, 24, 15, 15, 0, "second matrix Env1 to Osc1 P1"},
        {0, 2, 1, 0, 0, 7, "Macro2 to Amp"},
        {0, 10, 38, 0, 0, 0, "LFO1 to Osc1 Mix"},
        {0, 8, 57, 0, 0, 0, "Slope Env to Post Mix"},
        {0, 16, 53, 0, 0, 1, "Velo to Filt1 Mix"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Settings::deriveRouteClass(c.route, c.source, c.destination, c.osc1Type, c.osc2Type), c.expected)
            << c.what;

    // Through the rows: a route source re-derives its destination's class.
    Mav2Test::Engine e;
    e.setItem(Rows::mmDst1 + 3, 30, 69); // route 3 to Osc2 Pitch
    e.setItem(Rows::mmSrc1 + 3, 8, 33);  // from Slope Env
    EXPECT_EQ(e.settings.routes[3].routeClass, 3);
    e.setItem(Rows::mm2Dst1, 22, 69);
    EXPECT_EQ(e.settings.routes[20].routeClass, 0);
    e.setItem(Rows::mmCtrlSrc1 + 3, 2, 18); // Macro2 as control source
    EXPECT_EQ(e.settings.routes[3].controlClass, 2);
    e.setItem(Rows::mmCtrlSrc1 + 3, 14, 18); // LFO 1
    EXPECT_EQ(e.settings.routes[3].controlClass, 1);
    EXPECT_TRUE(e.settings.activeRoutes.active[3]);
    const int count = e.settings.matrixChangeCount;
    e.set(Rows::mmOn1 + 3, 0.0f);
    EXPECT_GT(e.settings.matrixChangeCount, count);
    EXPECT_FALSE(e.settings.activeRoutes.active[3]);
}

TEST(ModernAnalogV2SettingsTest, ChoosingAnOscillatorTypeByHandLoadsItsDefaults)
{
    Mav2Test::Engine e;
    e.setItem(Rows::shape1, 14, 20); // Physical
    const float expected[6] = {0.1f, 0.5f, 0.9f, 0.4f, 0.75f, 0.0f};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_FLOAT_EQ(e.values[Rows::osc1P1 + k], expected[k]) << k;
        EXPECT_FLOAT_EQ(e.settings.oscillators[0].model[k], expected[k]) << k;
        EXPECT_TRUE(e.wasNotified(Rows::osc1P1 + k));
    }
    EXPECT_EQ(e.values[Rows::wide1], 0.0f);
    EXPECT_FALSE(e.settings.oscillators[0].hasPhase);

    e.setItem(Rows::shape2, 12, 20); // Poly-Saw widens
    EXPECT_EQ(e.values[Rows::wide2], 1.0f);
    EXPECT_TRUE(e.settings.osc2Wide);

    // A recall keeps the stored model parameters.
    e.set(Rows::osc1P1, 0.33f);
    e.recalling = true;
    e.setItem(Rows::shape1, 10, 20);
    e.recalling = false;
    EXPECT_FLOAT_EQ(e.values[Rows::osc1P1], 0.33f);
    EXPECT_FLOAT_EQ(e.settings.oscillators[0].model[0], 0.33f);
    EXPECT_EQ(e.settings.oscillators[0].type, 10);
}

TEST(ModernAnalogV2SettingsTest, EditingAStepByHandMakesThePatternCustom)
{
    Mav2Test::Engine e;
    e.set(Rows::mod1Preset, 0.25f); // no folder: nothing loads, the value stays
    e.notified.clear();
    e.set(Rows::mod1Step1Length + 4, 0.5f); // Mod1Step3Length
    EXPECT_EQ(e.values[Rows::mod1Preset], 0.0f);
    EXPECT_TRUE(e.wasNotified(Rows::mod1Preset));
    EXPECT_FLOAT_EQ(e.settings.modLfos[0].values[Rows::mod1Step1Length + 4 - Rows::mod1Preset], 0.5f);

    e.set(Rows::mod2Preset, 0.25f);
    e.recalling = true;
    e.set(Rows::mod2Step1Length + 4, 0.5f);
    e.recalling = false;
    EXPECT_EQ(e.values[Rows::mod2Preset], 0.25f) << "a recall leaves the preset";
}

TEST(ModernAnalogV2SettingsTest, PlayAndMpeRowsReachTheEngineServices)
{
    Mav2Test::Engine e;
    e.set(Rows::mpeOn, 1.0f);
    EXPECT_EQ(e.mpeZone, (std::pair<bool, int>{false, 15}));
    EXPECT_TRUE(e.settings.voiceConfigurationChanged);
    e.set(Rows::mpeMode, 1.0f);
    e.set(Rows::mpeChannels, 0.5f);
    EXPECT_EQ(e.mpeZone, (std::pair<bool, int>{true, 8}));
    e.set(Rows::mpeOn, 0.0f);
    EXPECT_EQ(e.mpeZone, (std::pair<bool, int>{false, 0}));
    e.set(Rows::mpeBendRange, 0.25f);
    EXPECT_EQ(e.bendRange, 12);

    e.settings.voiceConfigurationChanged = false;
    e.set(Rows::polyphonie, 0.0f);
    EXPECT_EQ(e.voiceLimit, 2);
    EXPECT_FALSE(e.settings.voiceConfigurationChanged) << "only while unison is on";
    e.set(Rows::unison, 1.0f);
    EXPECT_TRUE(e.settings.voiceConfigurationChanged);
    e.settings.voiceConfigurationChanged = false;
    e.set(Rows::polyphonie, 1.0f);
    EXPECT_TRUE(e.settings.voiceConfigurationChanged);

    e.set(Rows::bendRangeUp, 0.25f);
    ASSERT_FALSE(e.patchHostRows.empty());
    EXPECT_EQ(e.patchHostRows.back(), (std::pair<int, float>{26, 0.25f}));
    EXPECT_EQ(e.settings.bendRangeUp, 6);

    e.setItem(Rows::polyMode, 2, 3);
    EXPECT_FALSE(e.settings.mono);
    EXPECT_FALSE(e.settings.monoRetrigger);

    // Tempo sync switches tell the display about their rate rows.
    e.notified.clear();
    e.set(Rows::lfo2Sync, 1.0f);
    e.set(Rows::vibSync, 1.0f);
    e.setItem(Rows::rand1Mode, 1, 4);
    EXPECT_TRUE(e.wasNotified(Rows::lfo2Rate));
    EXPECT_TRUE(e.wasNotified(Rows::vibRate));
    EXPECT_TRUE(e.wasNotified(Rows::rand1Rate));
}

TEST(ModernAnalogV2SettingsTest, GlideRowsDeriveTimeRateAndCoefficient)
{
    Mav2Test::Engine e;
    e.settings.controlPeriodSeconds = 32.0f / 48000.0f;
    e.set(Rows::glideTime, 0.75f);
    const float t = Rows::types().glidetime.normalisedToValue(0.75f);
    EXPECT_FLOAT_EQ(e.settings.glideTime, t);
    EXPECT_FLOAT_EQ(e.settings.glideRate, Rows::types().gliderate.normalisedToValue(0.75f));
    EXPECT_NEAR(e.settings.glideCoefficient, 1.0f - std::exp(-3.5f * (32.0f / 48000.0f) / t), 1e-6f);
    e.set(Rows::glideTime, 0.0f);
    EXPECT_EQ(e.settings.glideCoefficient, 1.0f);
}

// "-" is only what a display shows for the glide rows in "Seq-Legato": deriving them through it
// would silently set the glide range to one semitone.
TEST(ModernAnalogV2SettingsTest, SeqLegatoKeepsTheGlideSettings)
{
    Mav2Test::Engine e;
    e.setItem(Rows::glideShape, 2, 6);
    e.set(Rows::glideTimeMode, 1.0f);
    e.setItem(Rows::glideMode, 2, 4);
    EXPECT_EQ(e.settings.glideMode, 2);
    EXPECT_EQ(e.settings.glideMaxSemitones, 1089.0f);
    EXPECT_EQ(e.settings.glideShape, 2);
    EXPECT_TRUE(e.settings.glideRateMode);
}

// Route classes of "Electric" depend on the oscillator type; a hand edit of the type asks for
// the deferred re-derivation too, not only a recall.
TEST(ModernAnalogV2SettingsTest, ElectricTypeChangeReDerivesRoutesAtIdle)
{
    Mav2Test::Engine e;
    e.setItem(Rows::mmSrc1, 6, 33);  // Env2
    e.setItem(Rows::mmDst1, 24, 69); // Osc1 P1
    EXPECT_EQ(e.settings.routes[0].routeClass, 0);
    e.setItem(Rows::shape1, 15, 20); // Electric, by hand
    EXPECT_TRUE(e.settings.deferredRoutes);
    e.settings.applyDeferredRoutes(e);
    EXPECT_FALSE(e.settings.deferredRoutes);
    EXPECT_EQ(e.settings.routes[0].routeClass, 1);

    e.recalling = true;
    e.setItem(Rows::shape1, 0, 20);
    e.recalling = false;
    EXPECT_TRUE(e.settings.deferredRoutes);
    e.settings.applyDeferredRoutes(e);
    EXPECT_EQ(e.settings.routes[0].routeClass, 0);
}

TEST(ModernAnalogV2SettingsTest, SequencerSmoothingCoefficientIsLimitedAtHalfTheControlRate)
{
    ModernAnalogV2Settings::SequencerInputs seq;
    seq.setSmoothing(0, 10000.0f, 44100.0f);
    const float x = 0.49f;
    EXPECT_FLOAT_EQ(seq.smoothingCoefficient[0], ((x * x - x) * 17.7f + 6.2831855f) * x);
    seq.setSmoothing(1, 100.0f, 48000.0f);
    const float y = 32.0f * 100.0f / 48000.0f;
    EXPECT_FLOAT_EQ(seq.smoothingCoefficient[1], ((y * y - y) * 17.7f + 6.2831855f) * y);
    seq.controlTarget[1] = 1.0f;
    seq.tick();
    EXPECT_FLOAT_EQ(seq.control[1], seq.smoothingCoefficient[1]);
}
} // namespace Mav2SettingsTests

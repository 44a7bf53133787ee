#include "engine/modulators/ZntExtendedEnvelope.h"
#include "kernel/JsonObject.h"
#include "tests/engine/modulators/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using Olvex::J5M::SegmentEnvelope;
using Znt::ZntExtendedEnvelope;
using Env = ZntExtendedEnvelope;

namespace
{
/** Sync on the test table's last entry: the added division of 0 beats, so no fitting. */
constexpr float kSyncOff = 1.0f;

struct EnvelopeFixture : ::testing::Test
{
    /** A module whose next voices have short stages (in ticks of 128 frames at 44100 Hz). */
    Env* envelope(std::uint8_t level = 0)
    {
        Env* m = host.make<Env>(level);
        m->setParameterValue(Env::kSync, kSyncOff);
        // Short plain times: the attack about 10 ticks, decays about 10, release about 10.
        for (int index : {Env::kAttack, Env::kDecay1, Env::kDecay2, Env::kRelease})
            m->setParameterValue(index, m->normalizeParameterValue(index, 30.0f));
        m->setParameterValue(Env::kDelay, 0.0f);
        m->beginBlock();
        return m;
    }
    ModTest::Host host;
};

std::int64_t totalTicks(const SegmentEnvelope& e)
{
    return e.lengths[0] + e.lengths[1] + e.lengths[2] + e.lengths[3] + e.lengths[5];
}
} // namespace

TEST_F(EnvelopeFixture, DefaultTextsAndRegistration)
{
    Env* m = host.make<Env>(0);
    EXPECT_EQ(m->getPluginInfo().id, "@ADSRxt");
    EXPECT_EQ(m->getPluginInfo().flags, 0x5Eu);
    EXPECT_EQ(m->getNumParameters(), 23);
    EXPECT_EQ(m->getProcessingLevel(), 0);
    struct Case
    {
        int index;
        const char* text;
    } cases[] = {{Env::kDelay, "5.0 ms"},  {Env::kAttack, "1.88 s"},   {Env::kDecay1, "3.13 s"},     {Env::kDecay2, "3.13 s"},
                 {Env::kRelease, "26 ms"}, {Env::kTimescale, "100 %"}, {Env::kRetrigger, "OFF"},     {Env::kMode, "ADSR"},
                 {Env::kTrueLegato, "OFF"}, {Env::kSustain, "50 %"},    {Env::kDecay1Level, "75 %"}};
    for (const Case& c : cases)
        EXPECT_EQ(m->parameterValueToText(c.index, m->getParameterDefaultValue(c.index)), c.text) << m->getParameterName(c.index);
    // Exactly 0 shows zero time while forceZeroDisplay holds, though the attack lasts 0.25 ms.
    EXPECT_EQ(m->parameterValueToText(Env::kAttack, 0.0f), "0.0 ms");
    EXPECT_EQ(m->parameterValueToText(Env::kMode, 0.5f), "Loop");
    EXPECT_EQ(m->parameterValueToText(Env::kMode, 1.0f), "One-Shot");
    EXPECT_EQ(m->parameterValueToText(Env::kTrueLegato, 0.5f), "Note On");
    EXPECT_EQ(m->parameterValueToText(Env::kTrueLegato, 1.0f), "Note On/Restore");
    EXPECT_EQ(m->getModulationOutputName(1), "Stage");
    EXPECT_EQ(m->getNumModulationOutputs(), 3);
}

TEST_F(EnvelopeFixture, TimeParametersNormaliseByTheCubeRoot)
{
    Env* m = host.make<Env>(0);
    const float t = m->getEnvelopeSettings().values().plainTime(Env::kAttack, 0.5f);
    EXPECT_NEAR(t, 1875.22f, 0.01f);
    EXPECT_NEAR(m->normalizeParameterValue(Env::kAttack, t), 0.5f, 1e-5f);
    EXPECT_EQ(m->normalizeParameterValue(Env::kAttack, 0.1f), 0.0f); // below the minimum
    EXPECT_EQ(m->getParameterRange(Env::kRelease), (std::pair<float, float>{1.0f, 25000.0f}));
    EXPECT_EQ(m->getParameterRange(Env::kSustain), (std::pair<float, float>{0.0f, 100.0f}));
}

TEST(ExtendedEnvelopeSteps, TickCountsAndCurveFactors)
{
    // 48 kHz, blocks of 128, Timescale 0.5: 375 ticks per second.
    const float ticksPerSecond = 1.0f * 48000.0f / 128.0f;
    EXPECT_EQ(Env::stepCount(1000.0f, ticksPerSecond), 375);
    EXPECT_FLOAT_EQ(Env::curveFactor(375, 1.0f), 1.0f - 25.0f / 375.0f);
    // The two rules meet at 100 steps; from 101 on the long-stage rule applies.
    EXPECT_FLOAT_EQ(Env::curveFactor(100, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ(Env::curveFactor(101, 1.0f), 1.0f - 25.0f / 101.0f);
    EXPECT_FLOAT_EQ(Env::curveFactor(5, 0.0f), 1.0f);
    // Saturated instead of overflowing a 32-bit count; NaN and negative give 0.
    EXPECT_EQ(Env::stepCount(1e7f, 1e9f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(Env::stepCount(std::numeric_limits<float>::infinity(), 1.0f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(Env::stepCount(std::nanf(""), 375.0f), 0);
    EXPECT_EQ(Env::stepCount(-5.0f, 375.0f), 0);
}

TEST_F(EnvelopeFixture, VoiceComputesStepsAndCurvesFromItsValues)
{
    Env* m = envelope();
    m->setParameterValue(Env::kDecay1, m->normalizeParameterValue(Env::kDecay1, 1000.0f));
    m->setParameterValue(Env::kDecay1Curve, 1.0f);
    m->beginBlock();
    auto* v = ModTest::startNote<Env::Voice>(m);
    ASSERT_NE(v, nullptr);
    const float ticksPerSecond = 44100.0f / 128.0f;
    EXPECT_FLOAT_EQ(v->getTimescaleFactor(), ticksPerSecond);
    const std::int64_t steps = v->getEnvelope().lengths[SegmentEnvelope::kDecay1];
    EXPECT_NEAR(static_cast<double>(steps), 344.0, 1.0);
    EXPECT_FLOAT_EQ(v->getEnvelope().decay1Curve, 1.0f - 25.0f / static_cast<float>(steps));
    EXPECT_EQ(v->getEnvelope().mode, SegmentEnvelope::kModeSustaining);
    EXPECT_TRUE(v->getRealtimeTimeChanges());
}

TEST_F(EnvelopeFixture, StageOutputAndInvertedFollowTheEnvelope)
{
    Env* m = envelope();
    auto* v = ModTest::startNote<Env::Voice>(m);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->getEnvelope().stage, SegmentEnvelope::kAttack);
    ModTest::blocks(m, 3);
    EXPECT_FLOAT_EQ(v->getValue(1), 0.2f);
    EXPECT_GT(v->getValue(0), 0.0f);
    EXPECT_FLOAT_EQ(v->getValue(2), 1.0f - v->getValue(0));
    EXPECT_EQ(v->getValue(7), 0.0f);

    ModTest::blocks(m, 60);
    ASSERT_EQ(v->getEnvelope().stage, SegmentEnvelope::kSustain);
    EXPECT_FLOAT_EQ(v->getValue(0), 0.5f);
    // Sustain moves the output at once; the release starts where decay 2 ended.
    m->setParameterValue(Env::kSustain, 0.8f);
    ModTest::blocks(m, 1);
    EXPECT_FLOAT_EQ(v->getValue(0), 0.8f);
    v->noteOff(0, 60, 0);
    ModTest::blocks(m, 1);
    EXPECT_FLOAT_EQ(v->getValue(1), 1.0f);
    EXPECT_FLOAT_EQ(v->getValue(0), 0.5f);
    EXPECT_FALSE(v->isFinished());
    ModTest::blocks(m, 40);
    EXPECT_EQ(v->getValue(0), 0.0f);
    EXPECT_TRUE(v->isFinished());
}

TEST_F(EnvelopeFixture, RetriggerChangesRestartOrRelease)
{
    Env* m = envelope();
    auto* v = ModTest::startNote<Env::Voice>(m);
    ModTest::blocks(m, 8);
    ASSERT_GT(v->getValue(0), 0.2f);
    m->setParameterValue(Env::kRetrigger, 0.7f);
    ModTest::blocks(m, 1);
    EXPECT_EQ(v->getValue(0), 0.0f) << "a restart begins again at 0";
    EXPECT_EQ(v->getEnvelope().stage, SegmentEnvelope::kAttack);
    m->setParameterValue(Env::kRetrigger, 0.3f);
    ModTest::blocks(m, 1);
    EXPECT_EQ(v->getEnvelope().stage, SegmentEnvelope::kRelease);
}

TEST_F(EnvelopeFixture, LegatoRestartFollowsTrueLegatoRetrigger)
{
    struct Case
    {
        float setting;
        bool restored;
        bool restarts;
    } cases[] = {{0.0f, false, false}, {0.0f, true, false}, {0.5f, false, true},
                 {0.5f, true, false},  {1.0f, false, true}, {1.0f, true, true}};
    for (const Case& c : cases)
    {
        Env* m = envelope();
        m->setParameterValue(Env::kTrueLegato, c.setting);
        m->beginBlock();
        auto* v = ModTest::startNote<Env::Voice>(m);
        ModTest::blocks(m, 8);
        ASSERT_GT(v->getValue(0), 0.2f);
        v->setKeyAndVelocity(64, 100, c.restored);
        ModTest::blocks(m, 1);
        EXPECT_EQ(v->getValue(0) == 0.0f, c.restarts) << "setting " << c.setting << " restored " << c.restored;
    }
}

TEST_F(EnvelopeFixture, GlobalTriggeringModes)
{
    const std::uint8_t on1[] = {0x90, 60, 100}, on2[] = {0x90, 62, 100}, off2[] = {0x80, 62, 0}, off1[] = {0x80, 60, 0};
    const std::uint8_t silentOn[] = {0x90, 64, 0};
    // For each mode: whether key 1 restarts, whether key 2 (over key 1) restarts, whether a
    // key-up releases.
    struct Case
    {
        std::int64_t mode;
        bool firstRestarts;
        bool secondRestarts;
        bool keyUpReleases;
    } cases[] = {{0, false, false, false}, {1, true, false, true}, {2, false, true, true}, {3, true, true, true}};
    for (const Case& c : cases)
    {
        Env* m = envelope(1);
        picojson::object settings;
        settings["globalTriggeringMode"] = picojson::value(c.mode);
        m->getEnvelopeSettings().setState(picojson::value(settings));
        auto* v = ModTest::voiceOf<Env::Voice>(m);
        ASSERT_NE(v, nullptr);
        // A global envelope waits for a trigger.
        ModTest::blocks(m, 2);
        EXPECT_EQ(v->getValue(0), 0.0f);
        auto restartedBy = [&](const std::uint8_t* message) {
            m->setParameterValue(Env::kRetrigger, 1.0f); // run the envelope up first
            ModTest::blocks(m, 8);
            m->processMidiMessage(message);
            ModTest::blocks(m, 1);
            const bool restarted = v->getValue(0) == 0.0f && v->getEnvelope().stage == SegmentEnvelope::kAttack;
            m->setParameterValue(Env::kRetrigger, 0.0f);
            ModTest::blocks(m, 1);
            return restarted;
        };
        EXPECT_EQ(restartedBy(on1), c.firstRestarts) << "mode " << c.mode;
        EXPECT_EQ(restartedBy(on2), c.secondRestarts) << "mode " << c.mode;
        // A note-on with velocity 0 neither starts nor releases.
        m->setParameterValue(Env::kRetrigger, 1.0f);
        ModTest::blocks(m, 8);
        m->processMidiMessage(silentOn);
        ModTest::blocks(m, 1);
        EXPECT_NE(v->getEnvelope().stage, SegmentEnvelope::kRelease) << "mode " << c.mode;
        EXPECT_GT(v->getValue(0), 0.0f) << "mode " << c.mode;
        m->processMidiMessage(off2);
        ModTest::blocks(m, 1);
        EXPECT_EQ(v->getEnvelope().stage == SegmentEnvelope::kRelease, c.keyUpReleases) << "mode " << c.mode;
        m->processMidiMessage(off1);
    }
}

TEST_F(EnvelopeFixture, SyncFitsDelayToReleaseEndIntoTheDivision)
{
    Env* m = envelope();
    // Division 0 of the test table is one beat: 0.5 s at 120 BPM.
    m->setParameterValue(Env::kSync, 0.0f);
    for (float attack : {0.2f, 0.7f})
    {
        m->setParameterValue(Env::kAttack, attack);
        m->setParameterValue(Env::kDelay, 0.3f);
        m->beginBlock();
        auto* v = ModTest::startNote<Env::Voice>(m, static_cast<std::uint8_t>(60 + attack * 10));
        ASSERT_NE(v, nullptr);
        const double expected = 0.5 * 44100.0 / 128.0; // 172.3 ticks
        EXPECT_NEAR(static_cast<double>(totalTicks(v->getEnvelope())), expected, 5.0) << attack;
        EXPECT_NE(v->getSyncFactor(), 1.0f);
    }
    // The added off division (the last one) fits nothing.
    m->setParameterValue(Env::kSync, kSyncOff);
    m->beginBlock();
    EXPECT_EQ(ModTest::voiceOf<Env::Voice>(m)->getSyncFactor(), 1.0f);
}

TEST_F(EnvelopeFixture, SyncWithNoTimeToFitKeepsFactorOne)
{
    // Zero minimums and every time at 0: the sum of the stage times is 0, and the fit would
    // divide the division by it.
    Env* m = envelope();
    picojson::object zero;
    for (const char* key : {"maxDelayTime", "minAttackTime", "minDecay1Time", "minDecay2Time", "minReleaseTime"})
        zero[key] = picojson::value(0.0);
    host.inst.overrideSettings.get<picojson::object>()["@ADSRxt"] = picojson::value(zero);
    picojson::value state;
    m->getState(state);
    state.get<picojson::object>().erase("pluginSettings");
    ASSERT_TRUE(m->setState(state));
    ASSERT_EQ(m->getEnvelopeSettings().values().minAttackTime, 0.0f);
    for (int index : {Env::kDelay, Env::kAttack, Env::kDecay1, Env::kDecay2, Env::kRelease})
        m->setParameterValue(index, 0.0f);
    m->setParameterValue(Env::kSync, 0.0f);
    m->beginBlock();
    auto* v = ModTest::startNote<Env::Voice>(m);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getSyncFactor(), 1.0f);
    EXPECT_EQ(totalTicks(v->getEnvelope()), 0);
    ModTest::blocks(m, 3);
    EXPECT_TRUE(std::isfinite(v->getValue(0)));
}

TEST_F(EnvelopeFixture, SettingsReadWrongKindsAsAbsentAndSaveEveryKey)
{
    Env* m = host.make<Env>(0);
    picojson::value bad;
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"maxAttackTime": "long", "minAttackTime": 2, "forceZeroDisplay": 1,
        "globalTriggeringMode": 2.0, "maxReleaseTime": -50.0})", bad).empty());
    m->getEnvelopeSettings().setState(bad);
    const Env::Values& s = m->getEnvelopeSettings().values();
    EXPECT_EQ(s.maxAttackTime, 15000.0f);
    EXPECT_EQ(s.minAttackTime, 2.0f); // an integer is read by value
    EXPECT_TRUE(s.forceZeroDisplay);
    EXPECT_EQ(s.globalTriggeringMode, 2);
    EXPECT_EQ(s.maxReleaseTime, 0.0f); // negative times are clamped

    picojson::value saved;
    m->getEnvelopeSettings().getState(saved);
    for (const char* key : {"maxDelayTime", "minAttackTime", "maxAttackTime", "minDecay1Time", "maxDecay1Time", "minDecay2Time",
                            "maxDecay2Time", "minReleaseTime", "maxReleaseTime", "realtimeTimeChanges", "forceZeroDisplay",
                            "globalTriggeringMode"})
        EXPECT_NE(Tolvane::Json::find(saved, key), nullptr) << key;
    EXPECT_TRUE(Tolvane::Json::find(saved, "globalTriggeringMode")->is<std::int64_t>());
}

TEST_F(EnvelopeFixture, DisplayDrawsTheShapeAndRefreshesOnCurveChanges)
{
    Env* m = host.make<Env>(0);
    auto curve = m->getWaveformProvider(0, 200, 1);
    EXPECT_EQ(curve->getPolarity(), 0);
    EXPECT_EQ(curve->getNumSamples(), 200);
    EXPECT_EQ(curve->getSample(0), 0.0f);
    EXPECT_NEAR(curve->getSample(199), 0.0f, 1e-6f);
    float peak = 0.0f;
    for (int i = 0; i < 200; ++i)
        peak = std::max(peak, curve->getSample(i));
    EXPECT_NEAR(peak, 1.0f, 0.05f);
    const int version = m->getDataVersion();
    m->setParameterValue(Env::kTimescale, 0.9f);
    EXPECT_EQ(m->getDataVersion(), version) << "Timescale does not change the drawing";
    m->setParameterValue(Env::kAttackCurve, 0.9f);
    EXPECT_EQ(m->getDataVersion(), version + 1);
    EXPECT_TRUE(curve->setRevision(m->getDataVersion()));
    EXPECT_FALSE(curve->setRevision(m->getDataVersion()));
    EXPECT_EQ(m->getWaveformName(0), m->getName());
}

#include "engine/modulators/ZntLFO.h"
#include "kernel/JsonObject.h"
#include "tests/engine/modulators/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using Tolvane::Dsp::SimpleLfo;
using Znt::ZntLFO;

namespace
{
picojson::value parsed(const char* text)
{
    picojson::value v;
    EXPECT_TRUE(Tolvane::JsonText::parse(text, v).empty()) << text;
    return v;
}

/** The module state with its "pluginSettings" replaced (or removed when settings is null). */
bool loadSettings(ZntLFO* m, const char* settings)
{
    picojson::value state;
    m->getState(state);
    auto& o = state.get<picojson::object>();
    if (settings == nullptr)
        o.erase("pluginSettings");
    else
        o["pluginSettings"] = parsed(settings);
    return m->setState(state);
}

struct LfoFixture : ::testing::Test
{
    ModTest::Host host;
};
} // namespace

TEST(FastRandom, SequenceFromTheSeedAndPerThreadState)
{
    Tolvane::Dsp::FastRandom r;
    std::uint64_t s = 568731;
    for (int i = 0; i < 4; ++i)
    {
        s = s * 1664525u + 1013904223u;
        const float expected = (static_cast<float>((s & 0xFFFFFFFFu) >> 16) - 32768.0f) / 32768.0f;
        EXPECT_EQ(r.bipolar(), expected) << i;
    }
    const std::uint64_t next = s * 1664525u + 1013904223u;
    EXPECT_EQ(r.unipolar(), static_cast<float>((next & 0xFFFFFFFFu) >> 16) / 65536.0f);

    // Each thread starts at the seed, whatever other threads drew.
    Tolvane::Dsp::FastRandom fresh;
    const float first = fresh.bipolar();
    Tolvane::Dsp::FastRandom::forThread().bipolar();
    float other = 0.0f;
    std::thread([&] { other = Tolvane::Dsp::FastRandom::forThread().bipolar(); }).join();
    EXPECT_EQ(other, first);
}

TEST(SimpleLfoGenerator, ShapesAtPhases)
{
    struct Case
    {
        int shape;
        float x;
        float value;
    } cases[] = {{0, -1.0f, 1.0f}, {0, 0.0f, 0.5f}, {1, -1.0f, 0.0f}, {1, 0.5f, 0.75f}, {2, -0.5f, 0.5f}, {2, 0.0f, 0.0f},
                 {3, -1.0f, 0.5f}, {3, -0.5f, 0.0f}, {3, 0.0f, 0.5f},  {3, 0.5f, 1.0f},  {4, -0.1f, 0.0f}, {4, 0.0f, 1.0f},
                 {9, 0.3f, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Tolvane::Dsp::basicLfoShape(c.shape, c.x), c.value) << c.shape << " at " << c.x;
}

TEST(SimpleLfoGenerator, OneShotCountsDownAndHolds)
{
    SimpleLfo<float> lfo;
    lfo.shape = 1;
    lfo.increment = 0.3f;
    lfo.restart(-1.0f, true);
    std::vector<float> countdown;
    for (int i = 0; i < 8; ++i)
    {
        lfo.step();
        countdown.push_back(lfo.remaining);
    }
    const float expected[] = {1.7f, 1.4f, 1.1f, 0.8f, 0.5f, 0.2f, -0.1f, -0.1f};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(countdown[static_cast<std::size_t>(i)], expected[i], 1e-5f) << i;
    // The block that went below zero neither advanced nor recomputed: the value of the sixth
    // step (at phase -1 + 5 x 0.3) holds.
    EXPECT_FLOAT_EQ(lfo.value, Tolvane::Dsp::basicLfoShape(1, -1.0f + 5 * 0.3f));
    const float held = lfo.phase;
    lfo.step();
    EXPECT_EQ(lfo.phase, held);

    // A countdown landing exactly on 0 runs on.
    lfo.increment = 0.5f;
    lfo.restart(-1.0f, true);
    for (int i = 0; i < 6; ++i)
        lfo.step();
    EXPECT_EQ(lfo.remaining, 0.0f);
    const float before = lfo.phase;
    lfo.step();
    EXPECT_NE(lfo.phase, before);
}

TEST_F(LfoFixture, DefaultsRampDownFromTheTopAtTheDefaultRate)
{
    ZntLFO* m = host.make<ZntLFO>(1);
    EXPECT_EQ(m->getProcessingLevel(), 1) << "global by default";
    EXPECT_EQ(m->getNumParameters(), 14);
    const float rate = 0.1f + 19.9f * std::pow(0.25f, 4.0f);
    EXPECT_NEAR(rate, 0.178f, 0.001f);
    EXPECT_EQ(m->parameterValueToText(ZntLFO::kSpeed, 0.25f), "0.18 Hz");
    EXPECT_EQ(m->parameterValueToText(ZntLFO::kSpeedX, 0.5f), "x1");
    EXPECT_EQ(m->parameterValueToText(ZntLFO::kShape, 0.0f), "Ramp Down");
    auto* v = ModTest::voiceOf<ZntLFO::Voice>(m);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->getGenerator().increment, 2.0f * rate * 128.0f / 44100.0f, 1e-7f);
    EXPECT_FLOAT_EQ(m->getModulatorOutput(0), 1.0f) << "Ramp Down starts at its top";
    ModTest::blocks(m, 10);
    const float later = m->getModulatorOutput(0);
    EXPECT_LT(later, 1.0f);
    ModTest::blocks(m, 10);
    EXPECT_LT(m->getModulatorOutput(0), later);
}

TEST_F(LfoFixture, IncrementIsCappedAtHalfACyclePerBlock)
{
    ZntLFO* m = host.make<ZntLFO>(1);
    m->setParameterValue(ZntLFO::kSpeed, 1.0f);
    m->setParameterValue(ZntLFO::kSpeedX, 1.0f); // x16: 20 Hz x 16 x 128 / 44100 = 0.93 cycles
    m->beginBlock();
    EXPECT_EQ(ModTest::voiceOf<ZntLFO::Voice>(m)->getGenerator().increment, 1.0f);
    EXPECT_EQ(m->parameterValueToText(ZntLFO::kSpeed, 1.0f), "320.00 Hz");
}

TEST_F(LfoFixture, RandomPhaseAnyNonZeroValueRandomisesWhileShowingOff)
{
    ZntLFO* m = host.make<ZntLFO>(1);
    EXPECT_EQ(m->parameterValueToText(ZntLFO::kRandomPhase, 0.3f), "OFF");
    m->setParameterValue(ZntLFO::kRandomPhase, 0.3f);
    auto* v = ModTest::voiceOf<ZntLFO::Voice>(m);
    std::vector<float> phases;
    for (int i = 0; i < 4; ++i)
    {
        v->restart();
        phases.push_back(v->getGenerator().phase);
        EXPECT_GE(phases.back(), -1.0f);
        EXPECT_LT(phases.back(), 1.0f);
    }
    EXPECT_NE(phases[0], phases[1]);
    EXPECT_NE(phases[1], phases[2]);
    m->setParameterValue(ZntLFO::kRandomPhase, 0.0f);
    v->restart();
    EXPECT_EQ(v->getGenerator().phase, -1.0f) << "Ramp Down's start phase";
}

TEST(LfoRestartPhase, RandomWhileSetElseTheShapesStartPhase)
{
    const float start[5] = {-1.0f, -0.75f, 0.0f, -0.5f, 0.25f};
    struct Case
    {
        float random;
        int shape;
        bool draws;
        float expected;
        const char* what;
    };
    const Case cases[] = {
        {0.0f, 3, false, -0.5f, "off: the shape's start phase"},
        {0.0f, 4, false, 0.25f, "off: the last shape's"},
        {0.0f, -1, false, 0.0f, "a shape below the list starts at 0"},
        {0.0f, 5, false, 0.0f, "a shape past the list starts at 0"},
        {0.3f, 3, true, 0.0f, "any value but 0 draws"},
        {std::nanf(""), 3, true, 0.0f, "NaN counts as set"},
    };
    for (const Case& c : cases)
    {
        Tolvane::Dsp::FastRandom next = Tolvane::Dsp::FastRandom::forThread();
        const float expected = c.draws ? next.bipolar() : c.expected;
        EXPECT_EQ(Znt::LfoCommon::restartPhase(c.random, c.shape, start, 5), expected) << c.what;
    }
}

TEST_F(LfoFixture, EveryChangeOfRetriggerAboveHalfRestarts)
{
    ZntLFO* m = host.make<ZntLFO>(1);
    m->setParameterValue(ZntLFO::kSpeed, 0.8f);
    m->beginBlock();
    auto* v = ModTest::voiceOf<ZntLFO::Voice>(m);
    const float inc = v->getGenerator().increment;
    auto restarted = [&](float retrigger) {
        ModTest::blocks(m, 7);
        m->setParameterValue(ZntLFO::kRetrigger, retrigger);
        m->beginBlock();
        // A restart puts the phase at -1; the block's step then advanced it once.
        return std::fabs(v->getGenerator().phase - (-1.0f + inc)) < 1e-6f;
    };
    EXPECT_TRUE(restarted(0.6f));
    EXPECT_TRUE(restarted(0.7f));
    EXPECT_FALSE(restarted(0.2f));
    EXPECT_FALSE(restarted(0.2f)) << "an unchanged value does not reach the voice";
}

TEST_F(LfoFixture, StateWithoutSettingsIsLegacyAndHalvesTheSpeed)
{
    ZntLFO* m = host.make<ZntLFO>(1);
    ASSERT_TRUE(loadSettings(m, nullptr));
    EXPECT_TRUE(m->getLfoSettings().values().legacyMode);
    EXPECT_FLOAT_EQ(m->getParameterValue(ZntLFO::kSpeedX), 0.375f);
    EXPECT_EQ(m->parameterValueToText(ZntLFO::kSpeedX, m->getParameterValue(ZntLFO::kSpeedX)), "/2");
    EXPECT_EQ(m->getLfoSettings().values().shapes, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    // legacyMode is saved, so the next load of this state halves it again.
    m->setParameterValue(ZntLFO::kSpeedX, 0.5f);
    picojson::value state;
    m->getState(state);
    ASSERT_TRUE(m->setState(state));
    EXPECT_FLOAT_EQ(m->getParameterValue(ZntLFO::kSpeedX), 0.375f);
}

TEST_F(LfoFixture, SettingsShapesAndStartPhases)
{
    struct Case
    {
        const char* settings;
        std::vector<std::int64_t> shapes;
        const char* what;
    } cases[] = {
        {R"({})", {1, 2, 3, 4}, "a missing list leaves out Ramp Down"},
        {R"({"shapes": "[4, 0]"})", {4, 0}, "a list in its own order"},
        {R"({"shapes": "[0, 1, 2, 3, 4]"})", {0, 1, 2, 3, 4}, "the default text"},
        {R"({"shapes": "not json"})", {0, 1, 2, 3, 4}, "an unparsable text falls back to every shape"},
        {R"({"shapes": "[]"})", {0, 1, 2, 3, 4}, "an empty list falls back to every shape"},
        {R"({"shapes": "[0, 9, -1, \"x\", 3]"})", {0, 3}, "entries outside 0..4 and of other kinds are dropped"},
        {R"({"shapes": 7})", {1, 2, 3, 4}, "a wrong kind counts as absent"},
    };
    for (const Case& c : cases)
    {
        ZntLFO* m = host.make<ZntLFO>(1);
        ASSERT_TRUE(loadSettings(m, c.settings));
        const ZntLFO::Values& s = m->getLfoSettings().values();
        EXPECT_EQ(s.shapes, c.shapes) << c.what;
        EXPECT_EQ(m->getParameterType(ZntLFO::kShape), static_cast<int>(c.shapes.size())) << c.what;
        // Every value of "Shape" names a shape.
        for (float v : {0.0f, 0.33f, 1.0f})
            EXPECT_FALSE(m->parameterValueToText(ZntLFO::kShape, v).empty()) << c.what;
        m->beginBlock();
        EXPECT_TRUE(std::isfinite(m->getModulatorOutput(0))) << c.what;
    }
    ZntLFO* m = host.make<ZntLFO>(1);
    ASSERT_TRUE(loadSettings(m, R"({})"));
    EXPECT_EQ(m->parameterValueToText(ZntLFO::kShape, 0.0f), "Ramp Up");
    EXPECT_EQ(m->getLfoSettings().values().shapesText, "[1,2,3,4]");

    ASSERT_TRUE(loadSettings(m, R"({"startPhases": [0.1, 0.2, 0.3, 0.4]})"));
    const float* p = m->getLfoSettings().values().startPhases;
    EXPECT_EQ(p[0], -1.0f);
    EXPECT_FLOAT_EQ(p[1], 0.1f);
    EXPECT_FLOAT_EQ(p[4], 0.4f);
    ASSERT_TRUE(loadSettings(m, R"({"startPhases": [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7], "minFreq": "fast", "oneShot": 1})"));
    EXPECT_FLOAT_EQ(p[0], 0.1f) << "a longer array is truncated to the five slots";
    EXPECT_FLOAT_EQ(p[4], 0.5f);
    EXPECT_EQ(m->getLfoSettings().values().minFreq, 0.1f);
    EXPECT_FALSE(m->getLfoSettings().values().oneShot);
}

TEST_F(LfoFixture, SettingsRoundTripThroughTheState)
{
    ZntLFO* m = host.make<ZntLFO>(1);
    ASSERT_TRUE(loadSettings(m, R"({"minFreq": 0.5, "maxFreq": 4.0, "oneShot": true, "shapes": "[3, 2]", "startPhases": [0, 0, 0, 0.25, 0]})"));
    picojson::value state;
    m->getState(state);
    ZntLFO* copy = host.make<ZntLFO>(1);
    ASSERT_TRUE(copy->setState(state));
    const ZntLFO::Values& s = copy->getLfoSettings().values();
    EXPECT_EQ(s.minFreq, 0.5f);
    EXPECT_EQ(s.maxFreq, 4.0f);
    EXPECT_TRUE(s.oneShot);
    EXPECT_EQ(s.shapesText, "[3,2]");
    EXPECT_EQ(s.startPhases[3], 0.25f);
}

TEST_F(LfoFixture, DisplayFollowsShapeMinAndMax)
{
    ZntLFO* m = host.make<ZntLFO>(1);
    auto curve = m->getWaveformProvider(0, 100, 2);
    EXPECT_EQ(m->getNumWaveforms(), 5);
    EXPECT_EQ(m->getWaveformName(3), "Sine");
    EXPECT_EQ(curve->getNumSamples(), 100);
    EXPECT_FLOAT_EQ(curve->getSample(0), 1.0f) << "Ramp Down at phase -1, in -1..1";
    const int version = m->getDataVersion();
    m->setParameterValue(ZntLFO::kSpeed, 0.9f);
    EXPECT_EQ(m->getDataVersion(), version);
    m->setParameterValue(ZntLFO::kShape, 0.25f); // Ramp Up
    m->setParameterValue(ZntLFO::kMax, 0.5f);
    EXPECT_EQ(m->getDataVersion(), version + 2);
    ASSERT_TRUE(curve->setRevision(m->getDataVersion()));
    EXPECT_FLOAT_EQ(curve->getSample(0), -1.0f);
    EXPECT_FLOAT_EQ(curve->getSample(25), -0.5f) << "half way up a cycle of Ramp Up: 0.25 with Max 0.5";
}

TEST_F(LfoFixture, PerNoteVoicesStartFromTheStartPhase)
{
    ZntLFO* m = host.make<ZntLFO>(0);
    m->setParameterValue(ZntLFO::kShape, 0.75f); // Sine, start phase -0.5: output 0
    m->beginBlock();
    auto* v = ModTest::startNote<ZntLFO::Voice>(m);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getValue(0), 0.0f);
    EXPECT_EQ(v->getGenerator().shape, 3);
}

TEST_F(LfoFixture, TempoSyncSelectsFromTheModulesDivisionTable)
{
    ZntLFO* m = host.make<ZntLFO>(1);
    EXPECT_EQ(m->getParameterType(ZntLFO::kSpeed), 0);
    m->setParameterValue(Znt::ZntPlugin::kTempoSync, 1.0f);
    m->beginBlock();
    EXPECT_EQ(m->getParameterType(ZntLFO::kSpeed), 4) << "the test table's four divisions";
    EXPECT_EQ(m->parameterValueToText(ZntLFO::kSpeed, 1.0f), "d3");
    // Division 3 is 4 cycles per beat: 8 Hz at 120 BPM.
    m->setParameterValue(ZntLFO::kSpeed, 1.0f);
    m->beginBlock();
    EXPECT_NEAR(ModTest::voiceOf<ZntLFO::Voice>(m)->getGenerator().increment, 2.0f * 8.0f * 128.0f / 44100.0f, 1e-6f);
}

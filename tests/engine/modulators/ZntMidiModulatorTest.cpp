#include "engine/modulators/ZntMidiModulator.h"
#include "engine/modulators/ZntValueShaper.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"

namespace
{
using namespace V3Test;
using Znt::ZntMidiModulator;
using Znt::ZntValueShaper;

// The base is exercised through the value shaper, its simplest subclass.
struct MidiModulatorTest : ValueModulatorsFixture
{
    ZntValueShaper* shaper(const std::string& settingsJson = "{}")
    {
        auto* m = make<ZntValueShaper>("shap" + std::to_string(++count));
        m->getSettings()->setState(parse(settingsJson));
        return m;
    }
    int count = 0;
};

TEST_F(MidiModulatorTest, TransferFollowsWindowShapeAndScaling)
{
    struct Case
    {
        const char* settings;
        float min, max, shape;
        float input;
        float expected;
        const char* what;
    } cases[] = {
        {"{}", 0, 1, 0.5f, 0.37f, 0.37f, "defaults: identity"},
        {"{}", 0, 1, 1.0f, 0.5f, 511.0f / 512.0f, "shape 1: 1 - (1 - t)^9"},
        {"{}", 0, 1, 0.0f, 0.5f, 1.0f / 512.0f, "shape 0: t^9"},
        {"{}", 0, 1, 0.75f, 0.5f, 23.0f / 32.0f, "shape 0.75: half blend of 1 - (1 - t)^4"},
        {R"({"min": 32, "max": 96})", 0, 1, 0.5f, 32.0f / 127.0f, 0.0f, "window bottom gives Min"},
        {R"({"min": 32, "max": 96})", 0, 1, 0.5f, 96.0f / 127.0f, 1.0f, "window top gives Max"},
        {R"({"min": 32, "max": 96})", 0, 1, 0.5f, 64.0f / 127.0f, 0.5f, "window middle"},
        {R"({"min": 64, "max": 64})", 0, 1, 0.5f, 64.0f / 127.0f, 0.0f, "equal edges: a step, at the edge"},
        {R"({"min": 64, "max": 64})", 0, 1, 0.5f, 65.0f / 127.0f, 1.0f, "equal edges: a step, above"},
        {R"({"min": 96, "max": 32})", 0, 1, 0.5f, 0.5f, 0.0f, "reversed edges: below min gives Min"},
        {R"({"min": 96, "max": 32})", 0, 1, 0.5f, 0.8f, 1.0f, "reversed edges: above min gives Max"},
        {"{}", 1, 0, 0.5f, 0.25f, 0.75f, "Min 1, Max 0 inverts"},
        {"{}", 0.2f, 0.8f, 0.5f, 1.0f, 0.8f, "scaled top"},
        {R"({"max": 100})", 0, 1, 0.5f, 50.0f / 127.0f, 0.5f, "only max given: window 0..100"},
        {R"({"min": 32.9, "max": 96.2})", 0, 1, 0.5f, 32.0f / 127.0f, 0.0f, "reals give their integer part"},
        {R"({"min": "32", "max": [96]})", 0, 1, 0.5f, 0.5f, 0.5f, "other kinds read as absent"},
    };
    for (const Case& c : cases)
    {
        ZntValueShaper* m = shaper(c.settings);
        m->setParameterValue(ZntMidiModulator::kMin, c.min);
        m->setParameterValue(ZntMidiModulator::kMax, c.max);
        m->setParameterValue(ZntMidiModulator::kShape, c.shape);
        EXPECT_NEAR(m->computeOutput(c.input), c.expected, 2e-6f) << c.what;
    }
}

TEST_F(MidiModulatorTest, SettingsWriteTheWindowThenTheSubclassKeys)
{
    ZntValueShaper* m = shaper(R"({"min": 5, "max": 70, "dt": true})");
    picojson::object saved = savedSettings(m);
    EXPECT_EQ(saved["min"].get<std::int64_t>(), 5);
    EXPECT_EQ(saved["max"].get<std::int64_t>(), 70);
    EXPECT_TRUE(saved["dt"].get<bool>());
    m->getSettings()->resetToDefaults();
    saved = savedSettings(m);
    EXPECT_EQ(saved["min"].get<std::int64_t>(), 0);
    EXPECT_EQ(saved["max"].get<std::int64_t>(), 127);
    EXPECT_FALSE(saved["dt"].get<bool>());
}

TEST_F(MidiModulatorTest, CurveParametersMoveTheWaveformVersionAndTheProvider)
{
    ZntValueShaper* m = shaper();
    const int start = m->getWaveformVersion();
    EXPECT_EQ(start, 1);
    m->setParameterValue(ZntMidiModulator::kShape, 0.7f);
    EXPECT_EQ(m->getWaveformVersion(), start + 1);
    m->setParameterValue(Znt::ZntModulator::kModAmount, 0.3f);
    m->setParameterValue(ZntValueShaper::kInput, 0.3f);
    EXPECT_EQ(m->getWaveformVersion(), start + 1) << "other parameters leave it";
    m->setParameterValue(ZntMidiModulator::kShape, 0.5f);

    auto provider = m->getWaveformProvider(0, 4, 1);
    ASSERT_EQ(provider->getNumSamples(), 4u);
    EXPECT_EQ(provider->getPolarity(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(provider->getSample(static_cast<std::uint64_t>(i)), 0.25f * static_cast<float>(i)) << i;
    EXPECT_EQ(m->getWaveformName(3), "Scaler");
    EXPECT_EQ(m->getNumWaveforms(), 1);

    m->setParameterValue(ZntMidiModulator::kMax, 0.5f);
    EXPECT_FLOAT_EQ(provider->getSample(2), 0.5f) << "cached until refreshed";
    EXPECT_TRUE(provider->setRevision(m->getWaveformVersion()));
    EXPECT_FALSE(provider->setRevision(m->getWaveformVersion()));
    EXPECT_FLOAT_EQ(provider->getSample(2), 0.25f);
}
} // namespace

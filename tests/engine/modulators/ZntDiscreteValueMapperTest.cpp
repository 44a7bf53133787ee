#include "engine/modulators/ZntDiscreteValueMapper.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"
#include "tests/support/RecordingAlerts.h"

#include <cmath>

namespace
{
using namespace V3Test;
using Znt::ZntDiscreteValueMapper;

struct ValueMapperTest : ValueModulatorsFixture
{
    ZntDiscreteValueMapper* mapper(const std::string& settingsJson)
    {
        auto* m = make<ZntDiscreteValueMapper>("map" + std::to_string(++count));
        m->getSettings()->setState(parse(settingsJson));
        return m;
    }
    static float outputAt(ZntDiscreteValueMapper* m, float v)
    {
        m->setParameterValue(ZntDiscreteValueMapper::kValue, v);
        m->beginBlock();
        return m->getModulatorOutput(0);
    }
    int count = 0;
};

TEST_F(ValueMapperTest, MapsTheValueOntoTheListedIntegers)
{
    struct Case
    {
        const char* settings;
        float value;
        float expected;
    } cases[] = {
        {"{}", 0.0f, 0.25f},
        {"{}", 0.49f, 0.5f},
        {"{}", 0.5f, 0.75f},
        {"{}", 1.0f, 1.0f},
        {R"({"interpolate": true})", 0.5f, 0.625f},
        {R"({"interpolate": true})", 1.0f, 1.0f},
        {R"({"mapping": "[0, 5, 10]", "nsteps": 10})", 0.0f, 0.0f},
        {R"({"mapping": "[0, 5, 10]", "nsteps": 10})", 0.5f, 0.5f},
        {R"({"mapping": "[0, 5, 10]", "nsteps": 10})", 1.0f, 1.0f},
        {R"({"mapping": "[-4, 4]", "nsteps": 4})", 0.0f, -1.0f},
        {R"({"mapping": "[-4, 4]", "nsteps": 4, "interpolate": true})", 0.25f, -0.5f},
        {R"({"mapping": "[0, 5, 10]", "nsteps": 10.0})", 0.5f, 0.5f},
        // A NaN value reads as 0, never as an index outside the list.
        {"{}", std::nanf(""), 0.25f},
        {R"({"interpolate": true})", std::nanf(""), 0.25f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(outputAt(mapper(c.settings), c.value), c.expected) << c.settings << " at " << c.value;
}

TEST_F(ValueMapperTest, UnusableMappingFallsBackToTheDefaultListQuietly)
{
    RecordingAlerts alerts;
    const char* mappings[] = {"[3]", "{}", "[1, 2.5]", "not json", "[1, \"2\"]"};
    for (const char* mapping : mappings)
    {
        picojson::object s;
        s["mapping"] = picojson::value(std::string(mapping));
        s["nsteps"] = picojson::value(static_cast<std::int64_t>(8));
        s["interpolate"] = picojson::value(true);
        ZntDiscreteValueMapper* m = mapper(picojson::value(s).serialize());
        auto& settings = m->getMapperSettings();
        EXPECT_EQ(settings.getMapping(), "[ 1, 2, 3, 4 ]") << mapping;
        EXPECT_FALSE(settings.getInterpolate()) << mapping;
        EXPECT_EQ(settings.getNumSteps(), 8) << mapping;
        const float expected[] = {0.125f, 0.25f, 0.375f, 0.5f};
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(outputAt(m, static_cast<float>(k) / 3.0f), expected[k]) << mapping;
    }
    EXPECT_EQ(alerts.count(), 0u) << "loads parse quietly";

    // The errors themselves, and the alert of a parse that is not quiet.
    auto& settings = mapper("{}")->getMapperSettings();
    struct Case
    {
        const char* mapping;
        const char* error;
    } cases[] = {{"{}", "Not an array"}, {"[3]", "Array needs more elements"}, {"[1, 2.5]", "Value is not int"}};
    for (const Case& c : cases)
    {
        settings.setMapping(c.mapping);
        EXPECT_EQ(settings.parseMapping(true), c.error);
    }
    settings.setMapping("[1, 2.5]");
    EXPECT_EQ(settings.parseMapping(false), "Value is not int");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Error");
    EXPECT_EQ(alerts.alerts()[0].message, "Value is not int");
    settings.setMapping("[1, ");
    EXPECT_FALSE(settings.parseMapping(true).empty()) << "the reader's own text";
}

TEST_F(ValueMapperTest, ZeroStepsReadAsFourAndNeverDivideByZero)
{
    for (const char* s : {R"({"nsteps": 0})", R"({"nsteps": 0, "mapping": "[2, 4]"})", R"({"nsteps": 0, "mapping": "[1]"})"})
    {
        ZntDiscreteValueMapper* m = mapper(s);
        EXPECT_EQ(m->getMapperSettings().getNumSteps(), 4) << s;
        for (float v : {0.0f, 0.5f, 1.0f})
        {
            const float y = outputAt(m, v);
            EXPECT_TRUE(std::isfinite(y)) << s;
            EXPECT_LE(y, 1.0f) << s;
        }
    }
}

TEST_F(ValueMapperTest, SettingsRoundTripAndWrongKindsReadAsAbsent)
{
    ZntDiscreteValueMapper* m = mapper(R"({"nsteps": 10, "mapping": "[0, 5, 10]", "interpolate": true})");
    picojson::object saved = savedSettings(m);
    EXPECT_TRUE(saved["nsteps"].is<std::int64_t>());
    EXPECT_EQ(saved["mapping"].get<std::string>(), "[0, 5, 10]");
    EXPECT_TRUE(saved["interpolate"].get<bool>());

    m->getSettings()->setState(parse(R"({"nsteps": "10", "mapping": 7, "interpolate": "yes"})"));
    EXPECT_EQ(m->getMapperSettings().getNumSteps(), 4);
    EXPECT_EQ(m->getMapperSettings().getMapping(), "[ 1, 2, 3, 4 ]");
    EXPECT_FALSE(m->getMapperSettings().getInterpolate());
    EXPECT_TRUE(m->hasCustomOutputNames());
    EXPECT_EQ(m->getParameterName(7), "Value");
    EXPECT_EQ(m->getParameterName(8), "");
}
} // namespace

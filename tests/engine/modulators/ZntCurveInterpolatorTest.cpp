#include "engine/modulators/ZntCurveInterpolator.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{
using namespace V3Test;
using Znt::ZntCurveInterpolator;

struct CurveInterpolatorTest : ValueModulatorsFixture
{
    ZntCurveInterpolator* curve(int mode, int npts, const std::vector<float>& levels)
    {
        auto* m = make<ZntCurveInterpolator>("curve" + std::to_string(++count));
        picojson::object s;
        s["interpolationMode"] = picojson::value(static_cast<std::int64_t>(mode));
        s["npts"] = picojson::value(static_cast<std::int64_t>(npts));
        m->getSettings()->setState(picojson::value(s));
        for (std::size_t k = 0; k < levels.size(); ++k)
            m->setParameterValue(ZntCurveInterpolator::kFirstLevel + static_cast<int>(k), levels[k]);
        return m;
    }
    /** The voice output after one block with "Input" at x. */
    static float outputAt(ZntCurveInterpolator* m, float x)
    {
        m->setParameterValue(ZntCurveInterpolator::kInput, x);
        m->beginBlock();
        return m->getModulatorOutput(0);
    }
    int count = 0;
};

TEST_F(CurveInterpolatorTest, CurveThroughTheLevelsMatchesItsTable)
{
    const std::vector<float> identity{};
    struct Case
    {
        int mode;
        int npts;
        std::vector<float> levels;
        float x;
        float expected;
        float tolerance;
        const char* what;
    } cases[] = {
        {0, 16, identity, 0.99f, 0.99f, 1e-6f, "default levels, straight: identity"},
        {2, 16, identity, 0.99f, 0.99f, 1e-6f, "default levels, extended ends: identity"},
        {1, 16, identity, 0.99f, 0.994f, 5e-4f, "default levels, repeated ends bend near the top"},
        {0, 2, {0.2f, 0.8f}, 0.25f, 0.35f, 1e-6f, "two levels, straight"},
        {0, 2, {0.2f, 0.8f}, 1.0f, 0.8f, 1e-6f, "x = 1 lands on the last level"},
        {1, 3, {0.0f, 1.0f, 0.0f}, 0.25f, 9.0f / 16.0f, 1e-6f, "peak, repeated ends"},
        {2, 3, {0.0f, 1.0f, 0.0f}, 0.25f, 0.625f, 1e-6f, "peak, extended ends"},
        {1, 3, {0.0f, 1.0f, 0.0f}, 0.5f, 1.0f, 1e-6f, "peak top, repeated"},
        {2, 3, {0.0f, 1.0f, 0.0f}, 0.75f, 0.625f, 1e-6f, "peak, falling side"},
        {1, 3, {0.0f, 0.5f, 1.0f}, 0.25f, 7.0f / 32.0f, 1e-6f, "ramp, repeated ends"},
        {1, 3, {0.0f, 0.5f, 1.0f}, 0.75f, 25.0f / 32.0f, 1e-6f, "ramp, repeated ends, top"},
        {2, 3, {0.0f, 0.5f, 1.0f}, 0.25f, 0.25f, 1e-6f, "ramp, extended ends stays straight"},
        {1, 4, {0.0f, 1.0f, 1.0f, 0.0f}, 0.4f, 1.0f, 0.0f, "overshoot 1.08 clamped to 1"},
        {0, 1, {0.3f}, 0.7f, 0.3f, 0.0f, "one level: Level1 everywhere"},
        {2, 1, {0.3f}, 1.0f, 0.3f, 0.0f, "one level, cubic: Level1"},
    };
    for (const Case& c : cases)
    {
        ZntCurveInterpolator* m = curve(c.mode, c.npts, c.levels);
        EXPECT_NEAR(outputAt(m, c.x), c.expected, c.tolerance) << c.what;
    }
}

TEST_F(CurveInterpolatorTest, PointCountAndInputOutsideTheirRangesNeverReadBeyondTheLevels)
{
    // The level reader checks every index: a point count of 40 or an input of 1.5 would
    // otherwise read parameters past Level16 (or "Input" and base parameters below Level1).
    std::array<float, 16> levels{};
    for (int k = 0; k < 16; ++k)
        levels[static_cast<std::size_t>(k)] = 0.05f * static_cast<float>(k);
    struct Case
    {
        int mode;
        int npts;
        float x;
        float expected;
    } cases[] = {
        {0, 40, 1.0f, 0.75f}, {1, 40, 1.0f, 0.75f}, {2, 1000, 2.0f, 0.75f}, {0, 0, 0.5f, 0.0f},
        {2, -3, 0.9f, 0.0f},  {0, 16, -0.5f, 0.0f}, {1, 16, 1.5f, 0.75f},  {2, 2, -1.0f, 0.0f},
        // A NaN input (a modulation source gone wrong) reads as 0.
        {0, 16, std::nanf(""), 0.0f}, {1, 16, std::nanf(""), 0.0f}, {2, 16, std::nanf(""), 0.0f},
    };
    for (const Case& c : cases)
    {
        bool outside = false;
        const float y = ZntCurveInterpolator::interpolate(c.mode, c.npts, c.x, [&](int k) {
            if (k < 0 || k > 15)
            {
                outside = true;
                return 0.0f;
            }
            return levels[static_cast<std::size_t>(k)];
        });
        EXPECT_FALSE(outside) << "mode " << c.mode << " npts " << c.npts << " x " << c.x;
        EXPECT_NEAR(y, c.expected, 1e-6f) << "mode " << c.mode << " npts " << c.npts << " x " << c.x;
    }
}

TEST_F(CurveInterpolatorTest, SettingsAreWrittenAsRealsAndReadBackByValue)
{
    auto* m = make<ZntCurveInterpolator>("c");
    m->getSettings()->setState(parse(R"({"interpolationMode": 1, "npts": 8, "dt": true})"));
    picojson::object saved = savedSettings(m);
    ASSERT_TRUE(saved["interpolationMode"].is<double>());
    ASSERT_TRUE(saved["npts"].is<double>());
    EXPECT_TRUE(saved["dt"].get<bool>());

    auto* copy = make<ZntCurveInterpolator>("copy");
    copy->getSettings()->setState(picojson::value(saved));
    EXPECT_EQ(copy->getInterpolationMode(), 1);
    EXPECT_EQ(copy->getNumPoints(), 8);
    EXPECT_TRUE(copy->getCurveSettings().dt.load());

    // Missing keys and keys of the wrong kind keep the defaults.
    copy->getSettings()->setState(parse(R"({"npts": "twelve", "dt": 1, "interpolationMode": [2]})"));
    EXPECT_EQ(copy->getInterpolationMode(), 0);
    EXPECT_EQ(copy->getNumPoints(), 16);
    EXPECT_FALSE(copy->getCurveSettings().dt.load());

    // A whole module state without "pluginSettings" restores the defaults.
    picojson::value state;
    m->getState(state);
    state.get<picojson::object>().erase("pluginSettings");
    ASSERT_TRUE(m->setState(state));
    EXPECT_EQ(m->getInterpolationMode(), 0);
    EXPECT_EQ(m->getNumPoints(), 16);
}

TEST_F(CurveInterpolatorTest, ParametersAndInputText)
{
    auto* m = make<ZntCurveInterpolator>("c");
    EXPECT_EQ(m->getNumParameters(), 24);
    EXPECT_EQ(m->getParameterName(7), "Input");
    EXPECT_EQ(m->getParameterName(8), "Level1");
    EXPECT_EQ(m->getParameterName(23), "Level16");
    EXPECT_EQ(m->getParameterName(24), "");
    EXPECT_FLOAT_EQ(m->getParameterDefaultValue(7), 0.0f);
    EXPECT_FLOAT_EQ(m->getParameterDefaultValue(9), 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(m->getParameterDefaultValue(23), 1.0f);
    EXPECT_FLOAT_EQ(m->getParameterDefaultValue(24), 0.0f);
    EXPECT_EQ(m->parameterValueToText(7, 0.25f), "25 %");

    m->getCurveSettings().dt = true;
    EXPECT_EQ(m->parameterValueToText(7, 0.25f), "") << "no link: empty";
    linkTarget(m);
    m->setParameterValue(8, 0.5f); // Level1: the curve at 0 is now 0.5
    EXPECT_EQ(m->parameterValueToText(7, 0.0f), "50 %");
}

TEST_F(CurveInterpolatorTest, FreezeHoldsTheOutputWhileTheInputMoves)
{
    auto* m = make<ZntCurveInterpolator>("c");
    EXPECT_FLOAT_EQ(outputAt(m, 0.4f), 0.4f);
    m->setParameterValue(Znt::ZntModulator::kFreeze, 1.0f);
    EXPECT_FLOAT_EQ(outputAt(m, 0.8f), 0.4f);
    m->setParameterValue(Znt::ZntModulator::kFreeze, 0.0f);
    EXPECT_FLOAT_EQ(outputAt(m, 0.8f), 0.8f);
}
} // namespace

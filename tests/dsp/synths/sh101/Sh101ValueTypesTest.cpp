#include "dsp/synths/sh101/Sh101ValueTypes.h"
#include "dsp/synths/voices/ParameterNamePool.h"

#include <gtest/gtest.h>

#include <string>

namespace sh101ValueTypesTest
{
using namespace Olvex::J5M;

template <typename T>
std::string display(const T& type, float n)
{
    char text[64];
    type.getDisplayText(text, sizeof text, n);
    return text;
}

TEST(Sh101ValueTypes, SpecialPercentTexts)
{
    const struct
    {
        bool gate;
        float n;
        const char* shown;
    } cases[] = {
        {false, 0.0f, "OFF"},       {false, 0.01f, "1 %"},   {true, 1.0f, "Legato"},
        {true, 0.99999f, "100 %"},  {true, 0.5f, "50 %"},
    };
    for (const auto& c : cases)
    {
        const auto& type = c.gate ? Sh101Types::gatePercent() : Sh101Types::loFiPercent();
        EXPECT_EQ(display(type, c.n), c.shown) << c.n;
    }
    EXPECT_EQ(Sh101Types::loFiPercent().textToNormalised("OFF", 0.5f), 0.0f);
    EXPECT_EQ(Sh101Types::gatePercent().textToNormalised("Legato", 0.2f), 1.0f);
    EXPECT_NE(Sh101Types::loFiPercent().textToNormalised("off", 0.5f), 0.0f); // case-sensitive
}

TEST(Sh101ValueTypes, FunctionCurveAndBisectionParse)
{
    const auto& speed = Sh101Types::lfoSpeed();
    EXPECT_NEAR(speed.getMin(), 0.0889f, 1e-4f);
    EXPECT_NEAR(speed.getMax(), 40.0f, 0.05f);
    EXPECT_NEAR(speed.normalisedToValue(0.5f), 5.9f, 0.02f); // "about 5.9 Hz"
    const float n = speed.textToNormalised("5.9", 0.0f);
    EXPECT_NEAR(n, 0.4995f, 2e-4f);
    EXPECT_NEAR(speed.normalisedToValue(n), 5.9f, 0.001f); // the table's value, not the exact one
    EXPECT_NEAR(speed.textToNormalised("1000", 0.0f), 1.0f, 1e-4f); // limited to max
    EXPECT_NEAR(speed.textToNormalised("junk", 0.5f), 0.5f, 1e-4f);  // keeps the current value
    const CustomFuncType linear([](float x) { return 10.0f * x + 2.0f; }, "x", "%.1f");
    EXPECT_EQ(linear.getMin(), 2.0f);
    EXPECT_EQ(linear.getMax(), 12.0f);
    EXPECT_NEAR(linear.textToNormalised("7", 0.0f), 0.5f, 1e-5f);
}

TEST(Sh101ValueTypes, MeasuredPoints)
{
    const auto& m4 = Sh101Types::subLevelCorrection();
    const struct
    {
        float n, y;
    } cases[] = {{-1.0f, 5.0f}, {0.0f, 5.0f}, {0.125f, 4.3f}, {0.5f, 2.16f}, {1.0f, 1.0f}, {2.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(m4.normalisedToValue(c.n), c.y, 1e-5f) << c.n;
    const xvParameterTypeCustomMeasurements::Point rising[3] = {{0.2f, 1.0f}, {0.6f, 3.0f}, {0.9f, 4.0f}};
    const xvParameterTypeCustomMeasurements r("%.2f", rising, 3);
    EXPECT_EQ(r.normalisedToValue(0.1f), 1.0f); // first y below the first x
    EXPECT_EQ(r.normalisedToValue(0.95f), 4.0f);
    EXPECT_NEAR(r.textToNormalised("2", 0.0f), 0.4f, 1e-4f);
}

TEST(ParameterNamePool, TextsStayPutAndJoinWithoutSeparators)
{
    ParameterNamePool pool;
    const char* first = pool.add("Cutoff");
    for (int i = 0; i < 1000; ++i)
        pool.addNumbered("Osc", i);
    EXPECT_STREQ(first, "Cutoff"); // later growth moves no stored text
    EXPECT_STREQ(pool.addNumbered("Env", 2), "Env2");
    EXPECT_STREQ(pool.addNumberedWithSuffix("Random", 2, " Skew"), "Random2 Skew");
    EXPECT_STREQ(pool.add(nullptr), "");
    EXPECT_EQ(pool.size(), 1004u);
}
} // namespace sh101ValueTypesTest

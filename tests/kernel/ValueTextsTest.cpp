#include "kernel/ValueTexts.h"

#include <gtest/gtest.h>

#include <locale>
#include <limits>
#include <string>

using namespace Tolvane;

namespace
{
struct Case
{
    float value;
    const char* text;
};
} // namespace

TEST(ValueTexts, OnOffSwitchesAboveOneHalf)
{
    const Case cases[] = {{0.0f, "OFF"}, {0.5f, "OFF"}, {0.5001f, "ON"}, {1.0f, "ON"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatOnOff(c.value), c.text) << c.value;
}

TEST(ValueTexts, PanNamesTheEndsAndCentreAndShowsSharesBetween)
{
    const Case cases[] = {
        {0.0f, "L"}, {0.004f, "L"}, {0.5f, "C"}, {1.0f, "R"}, {0.996f, "R"},
        {0.25f, "75:25"}, {0.01f, "99:01"}, {0.99f, "01:99"}, {0.49f, "51:49"}, {0.495f, "C"},
        {0.125f, "88:12"}, // 12.5 rounds to the even 12
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPan(c.value), c.text) << c.value;
}

TEST(ValueTexts, PanRoundedHalfAwayPartsFromPanOnlyAtTies)
{
    struct PanCase
    {
        float value;
        const char* toEven;   // formatPan: the instrument's and the layers' "Pan"
        const char* halfAway; // the oscillators' "Pan"
    } cases[] = {
        {0.125f, "88:12", "87:13"}, {0.625f, "38:62", "37:63"}, {0.375f, "62:38", "62:38"},
        {0.005f, "L", "99:01"},     {0.985f, "02:98", "01:99"},     {0.25f, "75:25", "75:25"},
        {0.5f, "C", "C"},           {0.0f, "L", "L"},           {1.0f, "R", "R"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(formatPan(c.value), c.toEven) << c.value;
        EXPECT_EQ(formatPanRoundedHalfAway(c.value), c.halfAway) << c.value;
    }
}

TEST(ValueTexts, PercentCutsTowardZero)
{
    const Case cases[] = {
        {73.9f, "73 %"}, {-5.9f, "-5 %"}, {0.0f, "0 %"}, {-0.5f, "0 %"}, {100.0f, "100 %"},
        {2.5e9f, "2500000000 %"}, {std::numeric_limits<float>::quiet_NaN(), "0 %"},
        {std::numeric_limits<float>::infinity(), "0 %"}, {-std::numeric_limits<float>::infinity(), "0 %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPercent(c.value), c.text) << c.value;
}

TEST(ValueTexts, TimeSwitchesUnitsAtTwentyMillisecondsAndOneSecond)
{
    const Case cases[] = {
        {0.0125f, "12.5 ms"}, {0.0f, "0.0 ms"}, {0.0199f, "19.9 ms"}, {0.02f, "20 ms"},
        {0.5f, "500 ms"}, {0.9994f, "999 ms"}, {1.0f, "1.00 s"}, {2.0f, "2.00 s"}, {12.345f, "12.35 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTime(c.value), c.text) << c.value;
}

TEST(ValueTexts, FrequencyRoundsHertzAndSwitchesToKilohertz)
{
    const Case cases[] = {
        {440.4f, "440 Hz"}, {440.5f, "441 Hz"}, {999.6f, "1000 Hz"}, {0.0f, "0 Hz"},
        {1000.0f, "1.00 kHz"}, {12345.0f, "12.35 kHz"}, {20000.0f, "20.00 kHz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFrequency(c.value), c.text) << c.value;
}

TEST(ValueTexts, DecibelsAndTwoDecimals)
{
    struct Case { float value; const char* text; };
    const Case cases[] = {
        {-6.02f, "-6.0 dB"}, {0.0f, "0.0 dB"}, {0.25f, "0.2 dB"}, {0.75f, "0.8 dB"}, {-0.04f, "-0.0 dB"},
        {-150.0f, "-150.0 dB"}, {std::numeric_limits<float>::quiet_NaN(), "0.0 dB"},
        {-std::numeric_limits<float>::infinity(), "0.0 dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDecibels(c.value), c.text) << c.value;
    EXPECT_EQ(formatTwoDecimals(0.25f), "0.25");
    EXPECT_EQ(formatTwoDecimals(1.0f), "1.00");
}

TEST(ValueTexts, IntRangeMapsToNearestIntegerStep)
{
    struct RangeCase { float v, min, max; const char* text; };
    const RangeCase cases[] = {
        {0.5f, 1.0f, 16.0f, "9"}, {0.0f, 1.0f, 16.0f, "1"}, {1.0f, 1.0f, 16.0f, "16"},
        {0.5f, -24.0f, 24.0f, "0"}, {0.25f, -24.0f, 24.0f, "-12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatIntRange(c.v, c.min, c.max), c.text) << c.v << " " << c.min << " " << c.max;
}

TEST(ValueTexts, HostileValuesGiveTextNotCrash)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {nan, inf, -inf, 1e30f, -1e30f})
    {
        EXPECT_FALSE(formatPan(v).empty());
        EXPECT_FALSE(formatFrequency(v).empty());
        EXPECT_FALSE(formatIntRange(v, 0.0f, 10.0f).empty());
        EXPECT_FALSE(formatTime(v).empty());
    }
}

TEST(ValueTexts, IgnoreCommaDecimalLocale)
{
    // A host may install a global C++ locale with a comma decimal point.
    struct CommaPoint : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    const std::string time = formatTime(0.0125f);
    const std::string freq = formatFrequency(12345.0f);
    const std::string range = formatIntRange(0.5f, 0.5f, 1.5f);
    std::locale::global(saved);
    EXPECT_EQ(time, "12.5 ms");
    EXPECT_EQ(freq, "12.35 kHz");
    EXPECT_EQ(range, "1.5");
}

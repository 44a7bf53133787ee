#include "kernel/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace Tolvane;

TEST(NumberText, FixedTextMatchesCLocalePrintf)
{
    struct Case { double value; int decimals; const char* text; };
    const Case cases[] = {
        {1.5, 8, "1.50000000"},
        {-0.25, 2, "-0.25"},
        {123456.123456789, 8, "123456.12345679"},
        {1e-9, 8, "0.00000000"},
        {0.0125, 1, "0.0"},
        {std::numeric_limits<double>::quiet_NaN(), 8, "0.00000000"},
        {std::numeric_limits<double>::infinity(), 2, "0.00"},
        {-std::numeric_limits<double>::infinity(), 0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value;
}

TEST(NumberText, IgnoresCommaDecimalLocale)
{
    // A host may switch the process locale; the text must not change with it.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    EXPECT_EQ(formatFixed(1.5, 3), "1.500");
    double v = 0;
    EXPECT_TRUE(parseDouble("2.75", v));
    EXPECT_DOUBLE_EQ(v, 2.75);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberText, ParsesWholeNumbersOnly)
{
    struct Case { const char* text; bool ok; double value; };
    const Case cases[] = {
        {"3.5", true, 3.5}, {" +2e3 ", true, 2000.0}, {"-0.5", true, -0.5},
        {"", false, 0}, {"1,5", false, 0}, {"abc", false, 0}, {"+-1", false, 0},
        {"inf", false, 0}, {"nan", false, 0}, {"1e999", false, 0},
    };
    for (const auto& c : cases)
    {
        double v = -123.0;
        EXPECT_EQ(parseDouble(c.text, v), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -123.0) << c.text;
    }
    double p = 0;
    EXPECT_EQ(parseDoublePrefix("3/2 words", p), 1u);
    EXPECT_DOUBLE_EQ(p, 3.0);
    std::int64_t i = 0;
    EXPECT_TRUE(parseInt("-42", i));
    EXPECT_EQ(i, -42);
    EXPECT_FALSE(parseInt("4x", i));
    EXPECT_EQ(formatInt(-9000000000LL), "-9000000000");
}

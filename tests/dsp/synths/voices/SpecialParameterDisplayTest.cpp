#include "dsp/synths/voices/SpecialParameterDisplay.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Olvex::J5M;

template <typename T>
std::string display(const T& type, float n)
{
    char text[64];
    type.getDisplayText(text, sizeof text, n);
    return text;
}

TEST(SpecialParameterDisplay, NamesExactValuesAndShowsPercentOtherwise)
{
    const struct
    {
        float n;
        const char* poles;
        const char* wave;
    } cases[] = {
        {0.0f, "2 Poles", "Triangle"},
        {1.0f, "4 Poles", "Square"},
        {0.5f, "50 %", "Saw"},
        {0.0001f, "0 %", "0 %"}, // any difference shows the number
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(display(polesDisplay(), c.n), c.poles) << c.n;
        EXPECT_EQ(display(waveformDisplay(), c.n), c.wave) << c.n;
    }
    char value[32];
    polesDisplay().getValueText(value, sizeof value, 0.0001f);
    EXPECT_STREQ(value, "0");
    polesDisplay().getValueText(value, 4, 1.0f);
    EXPECT_STREQ(value, "4 P"); // cut to the buffer
}

TEST(SpecialParameterDisplay, ParsesNamesCaseSensitively)
{
    EXPECT_FLOAT_EQ(waveformDisplay().textToNormalised("Saw", 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(waveformDisplay().textToNormalised("saw", 0.25f), 0.25f); // percent parser: no number
    EXPECT_FLOAT_EQ(waveformDisplay().textToNormalised("75", 0.0f), 0.75f);
    EXPECT_FLOAT_EQ(polesDisplay().textToNormalised("4 Poles", 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(polesDisplay().textToNormalised(nullptr, 0.3f), polesDisplay().xvParameterTypePercent::textToNormalised(nullptr, 0.3f));
}

TEST(ShapingCurves, MatchTheirPolynomials)
{
    EXPECT_FLOAT_EQ(smoothCurve(0.25f), 5.0f / 32.0f);
    EXPECT_FLOAT_EQ(smoothCurve(0.75f), 27.0f / 32.0f);
    EXPECT_FLOAT_EQ(smoothCurve(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(smoothCurve(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(easeOutCurve(0.5f), 0.75f);
    const ShapingCurve pick = &easeOutCurve;
    EXPECT_FLOAT_EQ(pick(1.0f), 1.0f);
}
} // namespace

#include "ui/toolkit/PropertiesLoader.h"
#include "ui/toolkit/SkinValues.h"

#include <gtest/gtest.h>

using namespace Tolvane::SkinValues;
using Vgui::CColor;
using Vgui::CPoint;

TEST(SkinValues, Colours)
{
    Tolvane::PropertiesLoader colours;
    colours.loadText("RED=#FF0000\nBAD=FF0000\nALIAS=RED\nFADED=#00FF0080\n");
    const struct
    {
        const char* value;
        CColor expected;
        const char* what;
    } cases[] = {
        {"#FF000080", {255, 0, 0, 128}, "eight digits: RRGGBBAA"},
        {"#FF0000", {255, 0, 0, 255}, "six digits: opaque"},
        {"#ff0000", {255, 0, 0, 255}, "lower-case digits"},
        {"#FFF", {0, 15, 255, 255}, "no short form"},
        {"none", {255, 255, 255, 0}, "none"},
        {"None", {255, 255, 255, 0}, "None"},
        {"NONE", {255, 255, 255, 0}, "NONE"},
        {"#XYZ", {255, 0, 255, 255}, "not hexadecimal: magenta"},
        {"FF0000", {255, 0, 255, 255}, "hexadecimal without # is a name"},
        {"red", {255, 0, 0, 255}, "names are looked up upper-cased"},
        {"faded", {0, 255, 0, 128}, "named colour with alpha"},
        {"bad", {255, 0, 255, 255}, "a named value without #"},
        {"alias", {255, 0, 255, 255}, "names are not resolved recursively"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseColor(c.value, &colours), c.expected) << c.what;
    EXPECT_EQ(parseColor("#0123456789", &colours), CColor(0x23, 0x45, 0x67, 0x89)) << "long numbers keep their low 32 bits";
    EXPECT_EQ(parseColor("red", nullptr), CColor(255, 0, 255, 255)) << "no colours table";
}

TEST(SkinValues, NumbersWordsAndPoints)
{
    EXPECT_EQ(parseInt("0x1F"), 31);
    EXPECT_EQ(parseInt("0X1F"), 0) << "an upper-case X reads as decimal";
    EXPECT_EQ(parseInt("12abc"), 12);
    EXPECT_EQ(parseInt("  -7"), -7);
    EXPECT_EQ(parseInt("abc"), 0);
    EXPECT_EQ(parseInt("99999999999999999999"), 2147483647) << "saturates, no overflow";
    EXPECT_FLOAT_EQ(parseFloat("1.5e1x"), 15.f);
    EXPECT_FLOAT_EQ(parseFloat("nan"), 0.f) << "non-finite reads as 0";
    EXPECT_EQ(parseBool("TRUE"), true);
    EXPECT_EQ(parseBool("True"), std::nullopt);
    EXPECT_EQ(parseAlignment("center"), Vgui::kCenterText);
    EXPECT_EQ(parseAlignment("Right"), Vgui::kLeftText);

    const struct
    {
        const char* value;
        CPoint expected;
    } points[] = {
        {"10x20", {20, 40}}, {"(10, 20)", {20, 40}}, {"(10,20)", {20, 40}}, {"10*20", {20, 40}},
        {" 10 x20", {0, 0}}, {"[10, 20]", {10, 20}}, {"10, 20", {0, 0}}, {"junk", {0, 0}},
    };
    for (const auto& p : points)
        EXPECT_EQ(parsePoint(p.value, 2.f), p.expected) << p.value;
    EXPECT_EQ(parsePoint("3x3", 1.5f), CPoint(4.5, 4.5)) << "not rounded to whole pixels";
}

TEST(SkinValues, FontSpecs)
{
    const struct
    {
        const char* spec;
        float scale;
        const char* name;
        double size;
        int style;
    } cases[] = {
        {"arial", 2.f, "arial", 12, 0},
        {"arial-12", 1.5f, "arial", 18, 0},
        {"arial-12", 1.f, "arial", 12, 0},
        {"sans-10-bold-italic", 1.5f, "sans", 15, 6},
        {"sans-bold-9-11-underline-strikeout", 1.f, "sans", 11, 26},
        {"-x-7", 1.f, "-x", 7, 0},
        {"arial-7-", 1.33f, "arial", 9, 0},
    };
    for (const auto& c : cases)
    {
        const auto f = parseFontSpec(c.spec, c.scale);
        EXPECT_EQ(f.name, c.name) << c.spec;
        EXPECT_EQ(f.size, c.size) << c.spec;
        EXPECT_EQ(f.style, c.style) << c.spec;
    }
}

#include "engine/instrument/ZntInstrumentParameters.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using Znt::InstrumentParameters;

TEST(InstrumentParametersTest, Texts)
{
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0, 0.5f, "-6.0 dB"}, {0, 0.0f, "-oo"},   {0, 1.0f, "0.0 dB"},  {1, 0.0f, "L"},      {1, 0.5f, "C"},
        {1, 1.0f, "R"},       {1, 0.26f, "74:26"}, {1, 0.25f, "75:25"}, {1, 0.125f, "88:12"}, {1, 0.95f, "05:95"},
        {2, 0.0f, "-12"},     {2, 0.5f, "0"},      {2, 1.0f, "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstrumentParameters::valueToText(c.index, c.value, 1.0f), c.text) << c.index << " " << c.value;
    EXPECT_EQ(InstrumentParameters::levelText(0.5f, 2.0f), "0.0 dB") << "the output gain scales the level";
    EXPECT_EQ(InstrumentParameters::valueToText(3, 0.3f, 1.0f), "") << "kernel default text";
    // A pan that is no number (a script may pass one) reads as the left end, as every module's
    // "Pan" does: its percent is never cast to an int.
    EXPECT_EQ(InstrumentParameters::panText(std::nanf("")), "L");
}

TEST(InstrumentParametersTest, NamesDefaultsAndWetOnlyForEffects)
{
    EXPECT_EQ(InstrumentParameters::getName(6, true), "Unused");
    EXPECT_EQ(InstrumentParameters::getName(6, false), "Wet");
    EXPECT_EQ(InstrumentParameters::getName(3, false), "Unused");
    EXPECT_EQ(InstrumentParameters::getName(99, false), "Unused") << "indexes beyond the table never read past it";
    EXPECT_EQ(InstrumentParameters::getDefaultValue(6), 1.0f);
    EXPECT_EQ(InstrumentParameters::getDefaultValue(4), 0.0f);
    EXPECT_EQ(InstrumentParameters::getDefaultValue(-1), 0.0f);

    InstrumentParameters synth(true);
    EXPECT_FALSE(synth.apply(6, 0.25f, 1.0f));
    EXPECT_EQ(synth.wetTarget, 1.0f);
    InstrumentParameters effect(false);
    EXPECT_TRUE(effect.apply(6, 0.25f, 1.0f));
    EXPECT_EQ(effect.wetTarget, 0.25f);
    EXPECT_FALSE(effect.apply(7, 0.25f, 1.0f));
}

TEST(InstrumentParametersTest, LevelPanAndTransposeValues)
{
    InstrumentParameters p;
    p.apply(0, 0.5f, 1.5f);
    EXPECT_EQ(p.levelGain, 0.75f);
    p.apply(2, 0.75f, 1.0f);
    EXPECT_EQ(p.transpose, 6.0f);
    p.apply(1, 0.5f, 1.0f);
    EXPECT_EQ(p.panLeft, p.panRight);
    EXPECT_FLOAT_EQ(p.panLeft, 1.0f);
    p.apply(1, 0.0f, 1.0f);
    EXPECT_NEAR(p.panLeft, 1.4136045f, 1e-6f);
    EXPECT_EQ(p.panRight, 0.0f);
}

TEST(InstrumentParametersTest, FoldedCurveSymmetries)
{
    auto g = Znt::panCurve;
    EXPECT_EQ(g(0.0f), 0.0f);
    EXPECT_EQ(g(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(g(0.5f), 0.70741147f);
    EXPECT_NEAR(1.0f / Znt::foldedCurve(g, 0.5f), 1.4136045f, 1e-6f);
    struct Case
    {
        float x;
        float expected;
    };
    for (const Case& c : {Case{-0.3f, -g(0.3f)}, Case{1.5f, g(0.5f)}, Case{2.5f, -g(0.5f)}, Case{3.5f, -g(0.5f)}, Case{0.2f, g(0.2f)}})
        EXPECT_EQ(Znt::foldedCurve(g, c.x), c.expected) << c.x;
    EXPECT_TRUE(std::isnan(Znt::foldedCurve(g, std::nanf(""))));
}

TEST(InstrumentParametersTest, FileNamesAndTags)
{
    std::string name = "a/b\\c:d*e?f\"g<h>i|j";
    Znt::sanitizeFileName(name);
    EXPECT_EQ(name, "abcdefghi|j");
    EXPECT_EQ(Znt::splitTags("  pad   warm lead "), (std::vector<std::string>{"pad", "warm", "lead"}));
    EXPECT_TRUE(Znt::splitTags("   ").empty());
}

TEST(InstrumentParametersTest, PresetPathsStayInThePresetsFolder)
{
    struct Case
    {
        std::string name;
        const char* path; // null: refused
    };
    const Case cases[] = {
        {"a\\b", "presets/a/b"},
        {"Pads/Warm.zntp", "presets/Pads/Warm.zntp"},
        {"..\\config.json", nullptr},
        {"a/../../b", nullptr},
        {"/etc/passwd", nullptr},
        {"", nullptr},
        {std::string("a\0b", 3), nullptr},
        {"a..b", "presets/a..b"},
    };
    for (const Case& c : cases)
    {
        std::string path = "unchanged";
        EXPECT_EQ(Znt::presetPathForName(c.name, path), c.path != nullptr) << c.name;
        EXPECT_EQ(path, c.path != nullptr ? c.path : "unchanged") << c.name;
    }
}

TEST(InstrumentParametersTest, RefreshRequestsCoalesceWithoutAllocating)
{
    Znt::CoalescedRefresh refresh;
    {
        V3Test::AllocationCounter counter;
        for (int i = 0; i < 1000; ++i)
            refresh.request();
        InstrumentParameters p;
        for (int i = 0; i < 7; ++i)
            p.apply(i, 0.3f, 1.0f);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_TRUE(refresh.take());
    EXPECT_FALSE(refresh.take());
}

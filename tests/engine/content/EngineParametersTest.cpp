#include "engine/content/EngineParameters.h"
#include "kernel/JsonObject.h"
#include "kernel/ParametersDescription.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using Tolvane::ParametersDescription;
using Tolvane::ZintraParametersDescription;
using V3Test::TempFolder;
using Znt::EngineParameters;

namespace
{
ZintraParametersDescription fromText(const std::string& text)
{
    picojson::value file;
    EXPECT_EQ(Tolvane::JsonText::parse(text, file), "") << text;
    ZintraParametersDescription d;
    d.readParameters(file);
    return d;
}

TEST(ZintraParametersDescription, FlagsEnableTheirFieldsOnly)
{
    const auto d = fromText(R"([
        {"n":"Cutoff","fl":6},
        {"n":"Mode","mi1":5,"mi2":9,"sf1":0.5},
        {"fl":16,"sn":"Lbl"},
        {"fl":19,"mi1":-3,"mi2":3,"di":65537,"cba":false},
        {"fl":8,"si1":4,"si2":16777217}])");
    ASSERT_EQ(d.getNumParameters(), 5);

    const auto* cutoff = d.getEntry(0);
    ASSERT_NE(cutoff, nullptr);
    EXPECT_TRUE(d.hasFlag(0, ParametersDescription::integerRange));
    EXPECT_TRUE(d.hasFlag(0, ParametersDescription::floatSteps));
    EXPECT_FALSE(d.hasFlag(0, ParametersDescription::integerSteps));
    EXPECT_EQ(cutoff->minInteger, 0);
    EXPECT_EQ(cutoff->maxInteger, 100);
    EXPECT_EQ(cutoff->stepFloat, 0.01f);
    EXPECT_EQ(cutoff->smallStepFloat, 0.001f);
    EXPECT_EQ(cutoff->largeStepFloat, 0.1f);

    const auto* mode = d.getEntry(1);
    EXPECT_EQ(mode->minInteger, 0) << "mi1 without fl bit 1 is ignored";
    EXPECT_EQ(mode->stepFloat, 0.01f) << "sf1 without fl bit 2 is ignored";
    EXPECT_TRUE(mode->kinds.empty());

    const auto* label = d.getEntry(2);
    EXPECT_TRUE(d.hasFlag(2, ParametersDescription::displayIndex));
    EXPECT_FALSE(label->displayIndex.has_value()) << "bit 4 without di leaves it unset";
    EXPECT_EQ(label->shortLabel, "Lbl");
    EXPECT_EQ(d.getParameterName(2), "");
    EXPECT_TRUE(d.canBeAutomated(2));

    const auto* ranged = d.getEntry(3);
    EXPECT_EQ(ranged->minInteger, -3);
    ASSERT_TRUE(ranged->displayIndex.has_value());
    EXPECT_EQ(*ranged->displayIndex, 1) << "low 16 bits";
    EXPECT_TRUE(d.hasFlag(3, ZintraParametersDescription::kSwitchKind)) << "bit 0 is recorded as kind 4";
    EXPECT_FALSE(d.canBeAutomated(3));

    EXPECT_EQ(d.getEntry(4)->stepInteger, 4);
    EXPECT_EQ(d.getEntry(4)->largeStepInteger, 16777216) << "si2 passes through float";

    for (int index : {5, -1})
    {
        EXPECT_EQ(d.getParameterName(index), "") << index;
        EXPECT_FALSE(d.canBeAutomated(index)) << index;
        EXPECT_FALSE(d.hasFlag(index, 0)) << index;
    }
}

TEST(ZintraParametersDescription, TopLevelForms)
{
    const struct
    {
        const char* text;
        int count;
    } cases[] = {
        {"[]", 0}, {R"({"p":[]})", 0}, {R"({"p":[{},{}],"c":1})", 2}, {R"({"x":[{}]})", 0}, {"7", 0}, {"[1,\"a\"]", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromText(c.text).getNumParameters(), c.count) << c.text;
}

TEST(EngineParameters, ReadsTheListOfAContentFolder)
{
    V3Test::RecordingAlerts alerts;
    TempFolder tmp;
    V3Test::writeFile(tmp / "parameters.json", R"({"p":[{"n":"Level"},{"n":"Pan","cba":false}]})");
    const EngineParameters parameters(tmp.str());
    EXPECT_EQ(alerts.count(), 0u);
    ASSERT_EQ(parameters.getNumParameters(), 2);
    EXPECT_EQ(parameters.getParameterName(1), "Pan");
    EXPECT_FALSE(parameters.canBeAutomated(1));
}

TEST(EngineParameters, FailuresAlertAndLeaveAnEmptyList)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "empty/readme.txt", "");
    V3Test::writeFile(tmp / "broken/parameters.json", "[{\"n\":");
    const std::string missing = tmp / "missing.zntz";
    const std::string fifo = tmp / "pipe"; // exists, but opens as no file system
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string empty = tmp / "empty";
    const std::string broken = tmp / "broken";
    const struct
    {
        std::string path;
        std::string message; // its start when it ends with a space
    } cases[] = {
        {missing, "File " + missing + " is missing"},
        {fifo, fifo + ": empty or missing"},
        {empty, "parameters.json in " + empty + ": empty or missing"},
        {broken, "parameters.json in " + broken + ": "},
    };
    for (const auto& c : cases)
    {
        V3Test::RecordingAlerts alerts;
        const EngineParameters parameters(c.path);
        EXPECT_EQ(parameters.getNumParameters(), 0) << c.path;
        ASSERT_EQ(alerts.count(), 1u) << c.path;
        const auto alert = alerts.alerts()[0];
        EXPECT_EQ(alert.title, "Zintra Engine");
        EXPECT_EQ(alert.level, Tolvane::Platform::AlertLevel::plain);
        if (c.message.back() == ' ')
            EXPECT_EQ(alert.message.rfind(c.message, 0), 0u) << alert.message;
        else
            EXPECT_EQ(alert.message, c.message);
    }
}

TEST(JsonParametersDescription, CompanionAndRefusedTopLevels)
{
    Tolvane::JsonParametersDescription d;
    EXPECT_TRUE(d.Serializable::setState(std::string(R"({"p":[{"n":"A"},{"n":"B"}],"c":1})")));
    EXPECT_EQ(d.getCompanion().get<std::int64_t>(), 1);
    EXPECT_FALSE(d.Serializable::setState(std::string(R"({"x":1})")));
    EXPECT_EQ(d.getNumParameters(), 2) << "a refused value keeps the previous array";
    d.setCanBeAutomated(1, false);
    d.setCanBeAutomated(2, false);
    EXPECT_FALSE(d.canBeAutomated(1));
    EXPECT_EQ(d.getNumParameters(), 2);
}
} // namespace

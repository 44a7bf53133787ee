#include "kernel/ParametersDescription.h"
#include "kernel/PluginDescription.h"
#include "kernel/Zlib.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using Tolvane::JsonParametersDescription;
using Tolvane::JsonPluginDescription;

TEST(JsonPluginDescription, AbsentKeysGiveTheirDefaults)
{
    const JsonPluginDescription d("{}");
    EXPECT_EQ(d.getCanDoList(), (std::vector<std::string>{"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                                          "sendVstMidiEvent", "receiveVstTimeInfo",
                                                          "conformsToWindowRules"}));
    EXPECT_EQ(d.getName(), "");
    EXPECT_TRUE(d.isSynth());
    EXPECT_TRUE(d.hasMidiOut());
    EXPECT_EQ(d.getVendorVersion(), 1);
    EXPECT_EQ(d.getNumInputs(), 0);
    EXPECT_EQ(d.getNumOutputs(), 2);
    EXPECT_EQ(d.getNumPrograms(), 1);
    EXPECT_EQ(d.getPluginCategory(), 2);
    EXPECT_EQ(d.getTailSize(), 0);
    EXPECT_EQ(d.getNumDecimators(), 0);
    EXPECT_EQ(d.getEditorWidth(), 100);
    EXPECT_EQ(d.getEditorMinHeight(), 100);
    EXPECT_EQ(d.getVuMeterDbMin(), -96.0f);
    EXPECT_EQ(d.getVuMeterDbMax(), 0.0f);
    EXPECT_FALSE(d.useCompression());
    EXPECT_EQ(d.getInputLevelScaling(), 1.0f);
    EXPECT_EQ(d.getModulatorsRate(), 128);
    EXPECT_EQ(d.getPitchBendRangeUp(), 12);
    EXPECT_TRUE(d.getValue("uiScales").is<picojson::null>());
    EXPECT_EQ(d.getOutputName(0), "Out1");
    EXPECT_EQ(d.getInputName(1), "In2");
}

TEST(JsonPluginDescription, ReadsTheKeysItKnows)
{
    const JsonPluginDescription d(R"({"name":"V3SPERA","vendorName":"Corvalune","productName":"V3",
        "vstid":"V3sp","isSynth":false,"numOutputs":4,"numDecimators":2,"tailSize":1000,
        "canDo":["receiveVstEvents",3,"bypass"],"editorWidth":1000,"editorMinWidth":400,
        "vuMeterDbMin":-60.5,"useCompression":true,"outputLevelScaling":0.5,"controlRate":64,
        "pitchBendRange":2,"pitchBendRangeDown":"7","uiScales":[1,1.5,2]})");
    EXPECT_EQ(d.getName(), "V3SPERA");
    EXPECT_EQ(d.getVstId(), "V3sp");
    EXPECT_FALSE(d.isSynth());
    EXPECT_EQ(d.getNumOutputs(), 4);
    EXPECT_EQ(d.getNumDecimators(), 2);
    EXPECT_EQ(d.getTailSize(), 1000);
    EXPECT_EQ(d.getCanDos(), (std::vector<std::string>{"receiveVstEvents", "bypass"}));
    EXPECT_EQ(d.getEditorMinWidth(), 400);
    EXPECT_EQ(d.getEditorMinHeight(), 100);
    EXPECT_EQ(d.getVuMeterDbMin(), -60.5f);
    EXPECT_TRUE(d.useCompression());
    EXPECT_EQ(d.getOutputLevelScaling(), 0.5f);
    EXPECT_EQ(d.getControlRate(), 64);
    EXPECT_EQ(d.getPitchBendRangeUp(), 2);
    EXPECT_EQ(d.getPitchBendRangeDown(), 2) << "a string member counts as absent";
    ASSERT_TRUE(d.getValue("uiScales").is<picojson::array>());
    EXPECT_EQ(d.getValue("uiScales").get<picojson::array>().size(), 3u);
}

TEST(JsonPluginDescription, MembersOfTheWrongKindReadAsDefaults)
{
    const JsonPluginDescription d(R"({"name":5,"numOutputs":"two","isSynth":"no","canDo":"x"})");
    EXPECT_EQ(d.getName(), "");
    EXPECT_EQ(d.getNumOutputs(), 2);
    EXPECT_TRUE(d.isSynth());
    EXPECT_TRUE(d.getCanDoList().empty()) << "a present canDo that is not an array lists nothing";
}

TEST(JsonPluginDescription, BadTextsLeaveAnEmptyDescription)
{
    for (const char* text : {"", "[1,2]", "{\"name\":", "xyz-not-zlib"})
    {
        JsonPluginDescription d(text);
        EXPECT_EQ(d.getName(), "") << text;
        picojson::value v;
        d.getJson(v);
        EXPECT_TRUE(v.is<picojson::object>()) << text;
    }
}

TEST(JsonPluginDescription, AcceptsADeflatedText)
{
    const std::string text = R"({"name":"Packed"})";
    std::string packed;
    ASSERT_TRUE(Tolvane::zlibCompress(text.data(), text.size(), packed));
    const JsonPluginDescription d(packed);
    EXPECT_EQ(d.getName(), "Packed");
}

TEST(JsonPluginDescription, DataFolderJoinsVendorAndName)
{
    JsonPluginDescription d(R"({"name":"V3SPERA","vendorName":"Corvalune"})");
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(d.getDataFolder(), "/tmp/xdg-test/Corvalune/V3SPERA");
    d.setDataFolder("/opt/data");
    EXPECT_EQ(d.getDataPath(), "/opt/data");
    ::unsetenv("XDG_DATA_HOME");
}

TEST(JsonParametersDescription, ReadsArraysAndObjectsHoldingThem)
{
    struct Case
    {
        const char* text;
        int count;
    };
    const Case cases[] = {
        {"[]", 0},
        {R"({"p":[]})", 0},
        {R"([{"n":"Cutoff"},{"n":"Reso","cba":false},{}])", 3},
        {R"({"p":[{"n":"Cutoff"}],"c":{"x":1}})", 1},
        {R"({"p":5})", 0},
        {"42", 0},
        {"not json", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonParametersDescription(c.text).getNumParameters(), c.count) << c.text;
}

TEST(JsonParametersDescription, NamesAndAutomationWithRangeChecks)
{
    JsonParametersDescription d(R"([{"n":"Cutoff","fl":6},{"n":"Reso","cba":false},{}])");
    EXPECT_EQ(d.getParameterName(0), "Cutoff");
    EXPECT_EQ(d.getParameterName(2), "");
    EXPECT_EQ(d.getParameterName(3), "");
    EXPECT_EQ(d.getParameterName(-1), "");
    EXPECT_TRUE(d.canBeAutomated(0));
    EXPECT_FALSE(d.canBeAutomated(1));
    EXPECT_TRUE(d.canBeAutomated(2));
    EXPECT_FALSE(d.canBeAutomated(3));
    EXPECT_FALSE(d.canBeAutomated(-1));
    EXPECT_TRUE(d.hasFlag(0, JsonParametersDescription::integerRange));
    EXPECT_TRUE(d.hasFlag(0, JsonParametersDescription::floatSteps));
    EXPECT_FALSE(d.hasFlag(0, JsonParametersDescription::integerSteps));
    EXPECT_FALSE(d.hasFlag(0, 4));
    d.setCanBeAutomated(0, false);
    d.setCanBeAutomated(9, false);
    EXPECT_FALSE(d.canBeAutomated(0));
}
} // namespace

// Reading ".vstxml" parameter descriptions and what they give each engine parameter.
#include "plugin/hosting/VSTXMLInfo.h"

#include "tests/plugin/hosting/ModuleFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using juce::VSTXMLInfo;

namespace
{
constexpr int continuous = 0x7fffffff; // the host's step count for a continuous value

const char* const description = R"(<?xml version="1.0" encoding="utf-8"?>
<VSTPluginProperties>
  <VSTParametersStructure>
    <ValueType name="Shape" label="">
      <Entry name="Sine"/>
      <Entry name="Saw"/>
      <Entry name=""/>
    </ValueType>
    <ValueType name="Mode">
      <Entry name="Low" value="[0, 0.25["/>
      <Entry name="High" value="[0.25, 1]"/>
    </ValueType>
    <Template name="Voice">
      <Param name="Level" shortName="Lvl, L,,Level A" id="base+0" label="dB" defaultValue="0.5"/>
      <Param name="Shape" id="base + step" type="Shape" numberOfStates="3"/>
    </Template>
    <Param name="Volume &amp; Gain" shortName="Volume,V,Vol" id="0" defaultValue="0.75" label="dB"/>
    <Param name="Power" id="1" type="switch" numberOfStates="2"/>
    <Group name="Voices">
      <Group name="Voice 1" template="Voice" values="base=10;step=1"/>
      <Group name="Voice 2" template="Voice" values="base=20;step=5;unused"/>
      <Param name="Spread" id="30" defaultValue="nan"/>
    </Group>
    <Param name="Mode" id="2" type="Mode" numberOfStates="2" defaultValue="7"/>
    <Param name="Unknown type" id="3" type="Nothing" numberOfStates="4"/>
  </VSTParametersStructure>
</VSTPluginProperties>
)";

std::unique_ptr<VSTXMLInfo> parsed()
{
    std::string error;
    auto info = VSTXMLInfo::parse(description, error);
    EXPECT_NE(info, nullptr) << error;
    return info;
}
} // namespace

// Each engine parameter index takes what the description's parameter of that id says: top-level
// ones, those of nested groups, and those a group makes from a template with its values.
TEST(VSTXMLInfo, DescribesEachParameterFromItsEntryGroupOrTemplate)
{
    const auto info = parsed();
    ASSERT_NE(info, nullptr);
    using Strings = std::vector<std::string>;
    const struct
    {
        int index;
        const char* name;
        Strings shortNames;
        float defaultValue;
        const char* label;
        int numSteps;
        bool isSwitch;
        Strings valueStrings;
        const char* valueType; // null: none
    } cases[] = {
        {0, "Volume & Gain", {"V", "Vol", "Volume"}, 0.75f, "dB", continuous, false, {}, nullptr},
        {1, "Power", {}, 0.0f, "", 2, true, {"Off", "On"}, "switch"},
        {2, "Mode", {}, 1.0f, "", 2, false, {"Low", "High"}, "Mode"},
        {3, "Unknown type", {}, 0.0f, "", 4, false, {}, nullptr},
        {10, "Level", {"L", "Lvl", "Level A"}, 0.5f, "dB", continuous, false, {}, nullptr},
        {11, "Shape", {}, 0.0f, "", 3, false, {"Sine", "Saw"}, "Shape"},
        {20, "Level", {"L", "Lvl", "Level A"}, 0.5f, "dB", continuous, false, {}, nullptr},
        {25, "Shape", {}, 0.0f, "", 3, false, {"Sine", "Saw"}, "Shape"},
        {30, "Spread", {}, 0.0f, "", continuous, false, {}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        const auto described = info->describeParameter(c.index, continuous);
        ASSERT_TRUE(described.has_value());
        EXPECT_EQ(described->name, c.name);
        EXPECT_EQ(described->shortNames, c.shortNames);
        EXPECT_EQ(described->defaultValue, c.defaultValue);
        EXPECT_EQ(described->label, c.label);
        EXPECT_EQ(described->numSteps, c.numSteps);
        EXPECT_EQ(described->isSwitch, c.isSwitch);
        EXPECT_EQ(described->valueStrings, c.valueStrings);
        EXPECT_EQ(described->valueType != nullptr ? "type " + described->valueType->name : "no type",
                  c.valueType != nullptr ? "type " + std::string(c.valueType) : "no type");
    }
    for (int absent : {-1, 4, 12, 21, 26})
        EXPECT_FALSE(info->describeParameter(absent, continuous).has_value()) << absent;

    // The group chain of a template's parameter.
    const auto* level = info->getParamForID(20);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->parent, nullptr);
    EXPECT_EQ(level->parent->name, "Voice 2");
    ASSERT_NE(level->parent->parent, nullptr);
    EXPECT_EQ(level->parent->parent->name, "Voices");
}

// A value's name is that of the entry whose range holds it: each end included or excluded as its
// bracket says, and entries without ranges share 0..1 evenly, the last one keeping 1.
TEST(VSTXMLInfo, ValueRangesFollowTheirBrackets)
{
    const auto info = parsed();
    ASSERT_NE(info, nullptr);
    const auto* shape = info->getValueType("Shape");
    const auto* mode = info->getValueType("Mode");
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(mode, nullptr);
    const auto& sw = info->switchValueType;
    const struct
    {
        const VSTXMLInfo::ValueType* type;
        float value;
        const char* entry; // null: no entry holds it
    } cases[] = {
        {mode, 0.0f, "Low"},   {mode, 0.2499f, "Low"}, {mode, 0.25f, "High"}, {mode, 1.0f, "High"},
        {mode, 1.01f, nullptr}, {mode, -0.1f, nullptr},
        {shape, 0.0f, "Sine"}, {shape, 1.0f / 3.0f, "Saw"}, {shape, 0.66f, "Saw"}, {shape, 1.0f, ""},
        {&sw, 0.4999f, "Off"}, {&sw, 0.5f, "On"}, {&sw, 1.0f, "On"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type->name + " " + std::to_string(c.value));
        const VSTXMLInfo::Entry* found = nullptr;
        for (const auto& entry : c.type->entries)
            if (entry.range.contains(c.value))
            {
                found = &entry;
                break;
            }
        EXPECT_EQ(found != nullptr ? "entry \"" + found->name + "\"" : "no entry",
                  c.entry != nullptr ? "entry \"" + std::string(c.entry) + "\"" : "no entry");
    }

    const struct
    {
        const char* text;
        float low, high;
        bool inclusiveLow, inclusiveHigh;
    } ranges[] = {
        {"[0, 1]", 0.0f, 1.0f, true, true},     {"]0.25,0.5[", 0.25f, 0.5f, false, false},
        {" [0.1 , 0.2[ ", 0.1f, 0.2f, true, false}, {"0.3", 0.3f, 0.0f, false, false},
        {"[x, inf]", 0.0f, 0.0f, true, true},   {"", 0.0f, 0.0f, false, false},
    };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE(r.text);
        const auto range = VSTXMLInfo::Range::fromText(r.text);
        EXPECT_EQ(range.low, r.low);
        EXPECT_EQ(range.high, r.high);
        EXPECT_EQ(range.inclusiveLow, r.inclusiveLow);
        EXPECT_EQ(range.inclusiveHigh, r.inclusiveHigh);
    }
}

// A template's id text is a sum of integers once a group's names are replaced by their values.
TEST(VSTXMLInfo, TemplateIdsAreSumsOfTheGroupsValues)
{
    const std::string digits(64, '1');
    const struct
    {
        const char* id;
        const char* values;
        int expected;
        const char* why;
    } cases[] = {
        {"base+1", "base=10", 11, "a name and a number"},
        {"a-b", "a=5;b=3", 2, "a minus makes the following numbers subtract"},
        {"a - b + c", "a=5;b=3;c=1", 3, "blanks do not matter"},
        {"a+b", "a=1;b=2;a=4", 6, "a later assignment replaces the value"},
        {"5--3", "", 2, "two signs: the last one counts"},
        {"1 2", "", 12, "removed characters join digits"},
        {"x", "x=-3", -3, "a negative value"},
        {"x1", "x=2", 21, "a value is put in as its digits"},
        {"voice*8+ch", "ch=3;voice=2", 31, "characters other than digits and signs are dropped"},
        {"", "a=1", 0, "an empty id"},
        {"big+big", "big=99999999999", INT_MAX, "sums saturate"},
        {"-big-big", "big=2147483647", INT_MIN, "in both directions"},
        {digits.c_str(), "1=1111111111;11=1111111111;111=1111111111", 0, "an id grown past the limit counts as 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VSTXMLInfo::evaluateId(c.id, c.values), c.expected) << c.why << ": \"" << c.id << "\"";
}

// A file that is not a description (or not XML at all, or hostile) gives no description and says
// why; nothing throws and nothing grows without bound.
TEST(VSTXMLInfo, RefusesWhatIsNotADescriptionWithItsReason)
{
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<Group>";
    const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaaaaaaaa">)"
                               R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">)"
                               R"(<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">)"
                               R"(<!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;"><!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">)"
                               R"(<!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;"><!ENTITY i "&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;">)"
                               R"(]><VSTParametersStructure><Param name="&i;" id="0"/></VSTParametersStructure>)";
    const struct
    {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"nothing", "", "malformed XML"},
        {"plain text", "Volume = 0.5", "malformed XML"},
        {"another document", "<Other><Param id=\"0\"/></Other>", "no <VSTParametersStructure> element"},
        {"the element one level too deep", "<a><b><VSTParametersStructure/></b></a>", "no <VSTParametersStructure>"},
        {"an element left open", "<VSTParametersStructure><Param id=\"0\">", "malformed XML at line 1"},
        {"a file cut in a tag", "<VSTParametersStructure><Par", "malformed XML"},
        {"elements nested deeper than the limit", "<VSTParametersStructure>" + deep, "nested deeper than 256"},
        {"entities that expand without bound", laughs, "malformed XML"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(VSTXMLInfo::parse(c.text, error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    ModuleTest::ModuleFolder folder;
    const std::string large = folder / "large.vstxml";
    { std::ofstream(large) << "<VSTParametersStructure/>"; }
    std::filesystem::resize_file(large, VSTXMLInfo::maxFileSize + 1);
    const struct
    {
        std::string path;
        const char* reason;
    } files[] = {
        {folder / "missing.vstxml", "No such file or directory"},
        {folder.folder("folder.vstxml"), "is not a file"},
        {folder.fifo("pipe.vstxml"), "is not a file"},
        {large, "is larger than 4194304 bytes"},
        {folder.write("text.vstxml", "not xml"), "is not a parameter description: malformed XML"},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.path);
        std::string error;
        EXPECT_EQ(VSTXMLInfo::readFile(f.path, error), nullptr);
        EXPECT_NE(error.find(f.reason), std::string::npos) << error;
    }
    std::string error;
    const auto read = VSTXMLInfo::readFile(folder.write("good.vstxml", description), error);
    ASSERT_NE(read, nullptr) << error;
    EXPECT_EQ(read->getParamForID(1)->name, "Power");
}

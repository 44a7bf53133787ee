#include "ModernAnalogV2SettingsFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace Mav2ParametersTests
{
using namespace Olvex::J5M;
using Rows = ModernAnalogV2Parameters;

std::string mav2ValueText(const xvParameterType* type, float v)
{
    char text[parameterTextCapacity] = {};
    type->getValueText(text, sizeof text, v);
    return text;
}

TEST(ModernAnalogV2ParametersTest, TableRowsHaveTheirIdsLabelsAndDefaults)
{
    const xvParameterInfo* table = Rows::sharedRows();
    std::set<std::string> ids;
    for (int row = 0; row < Rows::rowCount; ++row)
    {
        EXPECT_EQ(table[row].index, row);
        EXPECT_EQ(table[row].group, 0);
        EXPECT_STREQ(table[row].description, "");
        ASSERT_NE(table[row].type, nullptr) << row;
        ids.insert(table[row].id);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(Rows::rowCount)) << "ids are unique";

    struct Case
    {
        int row;
        const char* id;
        const char* label;
        float defaultValue;
    };
    const Case cases[] = {
        {0, "Macro1", "Macro 1", 0.5f},           {22, "FMOn2", "FM2On", 0.0f},
        {33, "Sub1On", "Sub11On", 1.0f},          {80, "Filter2Input", "Filter1Input", 0.44f},
        {105, "Env1Del", "Env1 Delay", 0.0f},     {119, "Env2Sus", "Env2 Sustain", 1.0f},
        {134, "Env3Curve", "Env3 Curves", 0.35f}, {141, "Mod1Preset", "Mod1 Preset", 0.04f},
        {149, "Mod1NumSteps", "Mod1 LoopEnd", 0.2f}, {153, "Mod1Step1Length", "Mod1 Step1Length", 0.41f},
        {184, "Mod1Step16Shape", "Mod1 Step16Shape", 0.0f}, {185, "Mod2Preset", "Mod2 Preset", 0.04f},
        {227, "Mod2Step16Length", "Mod2 Step16Length", 0.41f}, {235, "Rand1Smooth", "Rand1 Smnooth", 0.1f},
        {236, "Rand1Global", "Random 1 Global", 0.0f}, {245, "LFO1Sync", "LFO1 Sync", 0.0f},
        {254, "LFO2Fade", "LFO2 Fade", 0.5f},     {256, "MMOn6to10", "Mod On 1", 1.0f},
        {277, "MMOn20", "Mod On 20", 1.0f},       {307, "MMDepth10", "MM Depth 10", 0.5f},
        {308, "MMDepth11", "MM Depth 1", 0.5f},   {377, "MMCtrlMod20", "Mod Ctrl Mod 20", 0.5f},
        {431, "MM2Depth11", "MM 2 Depth 1", 0.5f}, {441, "MM2Dst1", "Mod Dst 1", 0.0f},
        {500, "MM2CtrlMod20", "Mod Ctrl Mod 20", 0.5f}, {508, "VibShape", "Vib Fade", 0.0f},
        {515, "MPEPressDest", "MPE Press Dest", 0.133f}, {527, "BendRangeDown", "PW Range Down", 0.5f},
        {538, "LockOsc", "Lock Osc", 0.0f},       {547, "Unused01", "-", 0.0f},
        {553, "Rsrvd16", "-", 0.5f},              {560, "Rsrvd28", "-", 1.0f},
        {561, "MacroName1", "MacroName1", 0.0f},  {565, "Rsrvd34", "-", 0.0f},
        {574, "Rsrvd46", "-", 0.5f},              {577, "Rsrvd49", "-", 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.row);
        EXPECT_STREQ(table[c.row].id, c.id);
        EXPECT_STREQ(table[c.row].label, c.label);
        EXPECT_FLOAT_EQ(table[c.row].defaultValue, c.defaultValue);
        EXPECT_EQ(Rows::findRow(c.id), c.row);
    }
    EXPECT_EQ(Rows::findRow("NoSuchRow"), -1);
}

TEST(ModernAnalogV2ParametersTest, DefaultsReadAsTheirItems)
{
    const xvParameterInfo* table = Rows::sharedRows();
    struct Case
    {
        int row;
        const char* text;
    };
    const Case cases[] = {
        {66, "Mixer"},   {80, "Filt 1 Out"}, {141, "Triangle"}, {52, "Blue"}, {532, "Smart"}, {526, "10"},
        {524, "Max"},    {512, "15"},        {513, "24"},       {527, "12"},   {528, "12"},    {153, "1/8"},
        {515, "Vibrato"}, {518, "Tremolo"},  {63, "Post Mix"},  {520, "Poly"}, {67, "Ladder LP24 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mav2ValueText(table[c.row].type, table[c.row].defaultValue), c.text) << "row " << c.row;
    EXPECT_EQ(mav2ValueText(table[8].type, 1.0f), "Random");
    EXPECT_EQ(mav2ValueText(table[8].type, 0.5f), "182 deg");
    EXPECT_EQ(mav2ValueText(table[8].type, 0.99f), "360 deg");
}

TEST(ModernAnalogV2ParametersTest, SwitchedRowsFollowTheInstanceSettings)
{
    Mav2Test::Engine e;
    const auto text = [&](int row, float v) { return mav2ValueText(e.parameters.getParameterInfo(row, e.settings)->type, v); };

    e.setItem(Rows::shape1, 14, 20); // Physical
    EXPECT_EQ(text(Rows::initPhase1, 0.5f), "-");
    EXPECT_EQ(text(Rows::initPhase2, 0.5f), "182 deg");

    EXPECT_EQ(text(Rows::filter2DistMode, 0.0f), "Overdrive");
    e.setItem(Rows::filter2Mode, 10, 12); // Sallen LP12
    EXPECT_EQ(text(Rows::filter2DistMode, 0.0f), "Soft");

    EXPECT_EQ(text(Rows::mod1Preset, 0.04f), "A") << "no bank: the PresetB items";
    ASSERT_TRUE(e.patterns.setBankName(0, "Bank A", 7, e.settings));
    EXPECT_EQ(text(Rows::mod1Preset, 0.04f), "Triangle");

    EXPECT_EQ(e.parameters.getParameterInfo(Rows::glideTime, e.settings)->type, &Rows::types().glidetime);
    e.set(Rows::glideTimeMode, 1.0f);
    EXPECT_EQ(e.parameters.getParameterInfo(Rows::glideTime, e.settings)->type, &Rows::types().gliderate);
    e.setItem(Rows::glideMode, 2, 4); // Seq-Legato
    EXPECT_EQ(e.parameters.getParameterInfo(Rows::glideTime, e.settings)->type, &Rows::types().pct);
    EXPECT_EQ(text(Rows::glideMax, 1.0f), "-");

    EXPECT_EQ(e.parameters.getParameterInfo(Rows::spikeEnvTime, e.settings)->type, &Rows::types().spikems);
    e.setItem(Rows::spikeEnvMode, 1, 3);
    EXPECT_EQ(e.parameters.getParameterInfo(Rows::spikeEnvTime, e.settings)->type, &Rows::types().periods);

    e.set(Rows::lfo1Sync, 1.0f);
    EXPECT_EQ(text(Rows::lfo1Rate, 0.0f), "8/4") << "a synced LFO rate shows the tempo list";

    EXPECT_EQ(e.parameters.getParameterInfo(578, e.settings), nullptr);
    EXPECT_EQ(e.parameters.getParameterInfo(-1, e.settings), nullptr);
}

// Each engine answers display queries from its own copy of the switched rows: a query of one
// instance never changes the row another instance returned.
TEST(ModernAnalogV2ParametersTest, InstancesKeepTheirOwnSwitchedRows)
{
    Mav2Test::Engine physical, saw;
    physical.setItem(Rows::shape1, 14, 20);
    const xvParameterInfo* a = physical.parameters.getParameterInfo(Rows::initPhase1, physical.settings);
    const xvParameterInfo* b = saw.parameters.getParameterInfo(Rows::initPhase1, saw.settings);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->type, &Rows::types().dash);
    EXPECT_EQ(b->type, &Rows::types().phase);
    EXPECT_EQ(Rows::sharedRows()[Rows::initPhase1].type, &Rows::types().phase) << "the shared table stays constant";
    EXPECT_EQ(physical.parameters.rows()[Rows::initPhase1].type, &Rows::types().dash);
}

TEST(ModernAnalogV2ParametersTest, TempoSyncableRows)
{
    std::set<int> syncable = {8, 19, 90, 140, 231, 239, 246, 251, 507, 522};
    for (int r = 9; r <= 14; ++r)
        syncable.insert(r);
    for (int r = 26; r <= 31; ++r)
        syncable.insert(r);
    for (int r = 141; r <= 228; ++r)
        syncable.insert(r);
    for (int row = -1; row <= 578; ++row)
        EXPECT_EQ(Rows::isTempoSyncable(row), syncable.count(row) == 1) << row;
}

TEST(ModernAnalogV2ParametersTest, OscillatorParameterLabelsFollowTheType)
{
    Mav2Test::Engine e;
    EXPECT_STREQ(Rows::getOscParameterLabel(0, 0, e.settings), "Width");
    e.setItem(Rows::shape2, 10, 20); // 3 OP FM
    EXPECT_STREQ(Rows::getOscParameterLabel(1, 3, e.settings), "Depth 2");
    EXPECT_EQ(Rows::getOscParameterLabel(1, 6, e.settings), nullptr);
    EXPECT_EQ(Rows::getOscParameterLabel(1, -1, e.settings), nullptr);
    EXPECT_EQ(Rows::getOscParameterLabel(2, 0, e.settings), nullptr);

    struct Case
    {
        int type, k;
        const char* label;
    };
    const Case cases[] = {{8, 5, "Quant"},    {9, 3, "Fold 1 LP"}, {11, 3, "Carr Shape"}, {12, 0, "Voices"},
                          {13, 5, "Vol Mod"}, {14, 1, "Re-Fill"},  {15, 3, "PU Height"},  {16, 1, "PW"},
                          {17, 0, "Start Bin"}, {18, 5, "Perc"},   {19, 5, "Cl-Dens"}};
    for (const auto& c : cases)
        EXPECT_STREQ(Rows::oscParameterLabel(c.type, c.k), c.label) << c.type << "/" << c.k;
    EXPECT_EQ(Rows::oscParameterLabel(20, 0), nullptr);
}
} // namespace Mav2ParametersTests

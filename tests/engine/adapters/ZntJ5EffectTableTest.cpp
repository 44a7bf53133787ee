#include "engine/adapters/ZntJ5EffectTable.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ModuleTable.h"
#include "kernel/Executionner.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{
using Znt::j5EffectTable;

// The table's shape, checked where it is compiled.
constexpr bool idsAreJ5PlusClass()
{
    for (const Znt::J5EffectRow& row : j5EffectTable)
        if (row.id.substr(0, 3) != "@J5" || row.id.substr(3) != row.className)
            return false;
    return true;
}
static_assert(j5EffectTable.size() == 77);
static_assert(idsAreJ5PlusClass());

TEST(J5EffectTable, EveryRowFollowsTheRulesAndItsFourExceptions)
{
    const std::map<std::string, std::string> namedOtherwise = {
        {"@J5AnimatedReverb", "Animated Reverb"},
        {"@J5DattorroReverb", "Dattoro Reverb"},
        {"@J5DattorroReverbSimplified", "Dattoro Reverb (no octaves)"},
        {"@J5DiffuserDelay", "DiffusorDelay"},
    };
    const std::set<std::string> withIdle = {"@J5AnimatedReverb", "@J5SavorineMKII", "@J5PitchShifter", "@J5ProfiledDistortion"};
    std::set<std::string> ids;
    for (std::size_t i = 0; i < j5EffectTable.size(); ++i)
    {
        const Znt::J5EffectRow& row = j5EffectTable[i];
        const std::string id(row.id);
        SCOPED_TRACE(id);
        EXPECT_TRUE(ids.insert(id).second) << "repeated id";
        const auto named = namedOtherwise.find(id);
        EXPECT_EQ(row.name, named != namedOtherwise.end() ? named->second : std::string(row.className));
        EXPECT_EQ(row.flags, withIdle.count(id) != 0 ? 0x1816u : 0x1016u);

        const Znt::ZntPluginInfo& info = Znt::j5PluginInfo(i);
        EXPECT_EQ(info.id, id);
        EXPECT_EQ(info.name, row.name);
        EXPECT_EQ(info.category, "J5");
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.panelVersion, 0);
        EXPECT_EQ(info.weight, 0.1f);
        EXPECT_EQ(Znt::findJ5PluginInfo(id), &info) << "one descriptor per row";
    }
    EXPECT_EQ(Znt::findJ5EffectRow("@J5DiffusorDelayMKII")->name, "DiffusorDelayMKII");
    EXPECT_NE(Znt::findJ5EffectRow("@J5DiffusorDelayMKII"), Znt::findJ5EffectRow("@J5DiffuserDelay"));
    EXPECT_EQ(Znt::findJ5EffectRow("@J5Nope"), nullptr);
    EXPECT_EQ(Znt::findJ5PluginInfo("@j5chorus"), nullptr); // case-sensitive
}

// The registration table takes these rows as its orders 41-117, between the engine's own rows.
TEST(J5EffectTable, MatchesTheRegistrationTableRowForRow)
{
    for (std::size_t i = 0; i < j5EffectTable.size(); ++i)
    {
        const Znt::J5EffectRow& row = j5EffectTable[i];
        const Znt::ModuleRow& registered = Znt::moduleTable[40 + i];
        SCOPED_TRACE(std::string(row.id));
        EXPECT_EQ(registered.order, static_cast<int>(41 + i));
        EXPECT_EQ(registered.kind, Znt::ModuleKind::effect);
        EXPECT_EQ(registered.id, row.id);
        EXPECT_EQ(registered.name, row.name);
        EXPECT_EQ(registered.category, Znt::j5Category);
        EXPECT_EQ(registered.flags, row.flags);
        EXPECT_EQ(registered.panelVersion, Znt::j5PanelVersion);
        EXPECT_EQ(registered.weight, Znt::j5Weight);
        EXPECT_EQ(registered.className, "Znt::ZntJ5Effect<Olvex::J5M::" + std::string(row.className) + ">");
    }
}

TEST(J5EffectTable, RegistrationKeepsTheFirstEntryOfAnId)
{
    Tolvane::IExecutionner::releaseAll();
    const Znt::ZntPluginInfo& first = Znt::j5PluginInfo(3);
    static const Znt::ZntPluginInfo impostor{std::string(j5EffectTable[3].id), "Impostor", "J5", 0x1016, 0, 0.1f};
    auto* registry = Znt::ModuleRegistry<Znt::ZntEffect>::instance();
    EXPECT_TRUE(registry->registerCreator(first.id, nullptr, &first));
    EXPECT_FALSE(registry->registerCreator(impostor.id, nullptr, &impostor));
    EXPECT_EQ(registry->find(first.id)->info, &first);
    Tolvane::IExecutionner::releaseAll();
}
} // namespace

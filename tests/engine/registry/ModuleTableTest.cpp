#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginFactory.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntUtility.h"
#include "engine/registry/ModuleRegistration.h"
#include "engine/modules/ModuleTable.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "tests/support/engine/TestInstrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace
{
using Znt::ModuleKind;
using Znt::ModuleRow;
using Znt::moduleTable;

// The table's own shape, checked where it is compiled: a typo in a row fails the build.
constexpr bool ordersRunFromOneInSequence()
{
    for (std::size_t i = 0; i < moduleTable.size(); ++i)
        if (moduleTable[i].order != static_cast<int>(i) + 1)
            return false;
    return true;
}
constexpr bool idsAreUniqueAcrossKinds()
{
    for (std::size_t i = 0; i < moduleTable.size(); ++i)
        for (std::size_t j = i + 1; j < moduleTable.size(); ++j)
            if (moduleTable[i].id == moduleTable[j].id)
                return false;
    return true;
}
constexpr int countKind(ModuleKind kind)
{
    int n = 0;
    for (const ModuleRow& row : moduleTable)
        n += row.kind == kind ? 1 : 0;
    return n;
}
static_assert(ordersRunFromOneInSequence());
static_assert(idsAreUniqueAcrossKinds());
static_assert(countKind(ModuleKind::oscillator) == 4 && countKind(ModuleKind::effect) == 113 &&
              countKind(ModuleKind::modulator) == 14 && countKind(ModuleKind::utility) == 2 &&
              countKind(ModuleKind::midiPlayer) == 2);

/** What one kind's factory answers for an id. */
struct Lookup
{
    const Znt::ZntPluginInfo* registered = nullptr; ///< the entry's descriptor, null when not registered
    Znt::ZntPlugin* created = nullptr;              ///< what createPlugin made (caller owns)
};

template <typename K>
Lookup lookUp(std::string_view id, Znt::IModuleHost* host)
{
    // A given uid: an empty one would make the module wait for a fresh generated uid.
    Lookup result;
    const std::string key(id);
    if (const auto* entry = Znt::ModuleRegistry<K>::instance()->find(key))
    {
        result.registered = entry->info;
        result.created = Znt::ModuleFactory<K>::instance()->createPlugin(key, host, "m" + key);
    }
    return result;
}

Lookup lookUp(ModuleKind kind, std::string_view id, Znt::IModuleHost* host)
{
    switch (kind)
    {
    case ModuleKind::oscillator: return lookUp<Znt::ZntOsc>(id, host);
    case ModuleKind::effect: return lookUp<Znt::ZntEffect>(id, host);
    case ModuleKind::modulator: return lookUp<Znt::ZntModulator>(id, host);
    case ModuleKind::utility: return lookUp<Znt::ZntUtility>(id, host);
    case ModuleKind::midiPlayer: return lookUp<Znt::ZntMidiPlayer>(id, host);
    }
    return {};
}

/** Every id registered in each kind, with the kind it was found in. */
std::vector<std::pair<std::string, ModuleKind>> allRegisteredIds()
{
    std::vector<std::pair<std::string, ModuleKind>> ids;
    auto add = [&ids](const auto& registry, ModuleKind kind) {
        for (const auto& [id, entry] : registry)
            ids.emplace_back(id, kind);
    };
    add(Znt::ModuleRegistry<Znt::ZntOsc>::instance()->getRegistry(), ModuleKind::oscillator);
    add(Znt::ModuleRegistry<Znt::ZntEffect>::instance()->getRegistry(), ModuleKind::effect);
    add(Znt::ModuleRegistry<Znt::ZntModulator>::instance()->getRegistry(), ModuleKind::modulator);
    add(Znt::ModuleRegistry<Znt::ZntUtility>::instance()->getRegistry(), ModuleKind::utility);
    add(Znt::ModuleRegistry<Znt::ZntMidiPlayer>::instance()->getRegistry(), ModuleKind::midiPlayer);
    return ids;
}

struct RegistrationFixture : ::testing::Test
{
    void SetUp() override
    {
        Tolvane::IExecutionner::releaseAll();
        Znt::registerAllModules();
    }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
    V3Test::TestInstrument host;
};

// Every row either creates a module that answers exactly the row's descriptor, or is listed as
// pending (its class comes with a later library). A registered id that is not in the table, or
// in the wrong kind, is an error: presets would name a type nobody else knows.
TEST_F(RegistrationFixture, EveryRowCreatesItsModuleOrIsReportedPending)
{
    std::vector<const ModuleRow*> pending;
    for (const ModuleRow& row : moduleTable)
    {
        SCOPED_TRACE(std::string(row.id) + " (" + std::string(Znt::kindName(row.kind)) + ")");
        const Lookup found = lookUp(row.kind, row.id, &host);
        if (found.registered == nullptr)
        {
            pending.push_back(&row);
            continue;
        }
        ASSERT_NE(found.created, nullptr) << "registered but its creator made nothing";
        const Znt::ZntPluginInfo& info = found.created->getPluginInfo();
        EXPECT_EQ(&info, found.registered) << "the module answers another descriptor than its entry";
        EXPECT_EQ(info.id, row.id);
        EXPECT_EQ(info.name, row.name);
        EXPECT_EQ(info.category, row.category);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.panelVersion, row.panelVersion);
        EXPECT_EQ(info.weight, row.weight);
        EXPECT_EQ(found.created->getTypeId(), row.id);
        EXPECT_EQ(found.created->getDisplayName(), row.name);
        found.created->destroy();
    }

    for (const auto& [id, kind] : allRegisteredIds())
    {
        const ModuleRow* row = Znt::findModuleRow(id);
        ASSERT_NE(row, nullptr) << "registered id not in the table: " << id;
        EXPECT_EQ(row->kind, kind) << id << " registered in the wrong kind";
    }

    // Pending rows are named, never skipped silently.
    std::string report;
    for (const ModuleRow* row : pending)
        report += "  " + std::to_string(row->order) + " " + std::string(row->id) + " -> " +
                  std::string(row->className) + "\n";
    std::cout << "[ registry ] " << (moduleTable.size() - pending.size()) << " of " << moduleTable.size()
              << " module types created; pending (class not built yet): " << pending.size() << "\n"
              << report;
    RecordProperty("pending", static_cast<int>(pending.size()));
    EXPECT_EQ(allRegisteredIds().size() + pending.size(), moduleTable.size());
}

TEST_F(RegistrationFixture, KindsAreSeparateAndRowsLookUpById)
{
    std::set<std::string> oscillators;
    for (const ModuleRow& row : moduleTable)
        if (row.kind == ModuleKind::oscillator)
            oscillators.emplace(row.id);
    EXPECT_EQ(oscillators, (std::set<std::string>{"@Perihelon", "@QuilloOsc", "@Sampler", "@WTOSC"}));

    // An id of one kind asked of another gives null.
    EXPECT_EQ(Znt::ModulatorsFactory::instance()->createPlugin("@ParallelChain", &host, ""), nullptr);
    EXPECT_EQ(Znt::EffectsFactory::instance()->createPlugin("@Perihelon", &host, ""), nullptr);
    EXPECT_EQ(Znt::OscsFactory::instance()->createPlugin("", &host, ""), nullptr);

    struct Case
    {
        std::string_view id;
        std::string_view name;
        std::uint64_t flags;
        const char* what;
    };
    const Case cases[] = {
        {"@RotarySpeaker", "RotarySpeaker", 0x001e, "the engine's rotary speaker"},
        {"@J5RotarySpeaker", "RotarySpeaker", 0x1016, "the adapted DSP rotary speaker, a distinct type"},
        {"@J5DiffuserDelay", "DiffusorDelay", 0x1016, "display name spelt differently from the id"},
        {"@J5DiffusorDelayMKII", "DiffusorDelayMKII", 0x1016, "the rule's display name"},
        {"@J5DattorroReverb", "Dattoro Reverb", 0x1016, "display name spelt differently from the id"},
        {"@J5PitchShifter", "PitchShifter", 0x1816, "one of three adapters with idle calls"},
        {"@FxBus", "FX Bus", 0x00d4, "the only bus"},
        {"nPAft", "Poly Pressure", 0x004a, "voice level only, receives MIDI"},
    };
    for (const Case& c : cases)
    {
        const ModuleRow* row = Znt::findModuleRow(c.id);
        ASSERT_NE(row, nullptr) << c.what;
        EXPECT_EQ(row->name, c.name) << c.what;
        EXPECT_EQ(row->flags, c.flags) << c.what;
    }
    EXPECT_EQ(Znt::findModuleRow("@OTAF")->category, "Filters\\Multi");
    EXPECT_EQ(Znt::findModuleRow("@Sampler")->category, "");
    EXPECT_EQ(Znt::findModuleRow("@otaf"), nullptr); // case-sensitive
    EXPECT_EQ(Znt::findModuleRow(Znt::ModuleIds::BusSend)->name, "Bus Send");
}

TEST_F(RegistrationFixture, RegistrationCreatesTheKindFactoriesInTableOrder)
{
    Tolvane::IExecutionner::releaseAll();
    Znt::registerAllModules();
    // Each kind's plug-in factory follows its map; the kinds come in the order of their first row.
    const void* expected[] = {
        Znt::OscsFactory::instance(true)->getRegistry(),        Znt::OscsFactory::instance(true),
        Znt::EffectsFactory::instance(true)->getRegistry(),     Znt::EffectsFactory::instance(true),
        Znt::ModulatorsFactory::instance(true)->getRegistry(),  Znt::ModulatorsFactory::instance(true),
        Znt::UtilitiesFactory::instance(true)->getRegistry(),   Znt::UtilitiesFactory::instance(true),
        Znt::MidiPlayersFactory::instance(true)->getRegistry(), Znt::MidiPlayersFactory::instance(true),
    };
    ASSERT_GE(Tolvane::IExecutionner::registeredCount(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(Tolvane::IExecutionner::registeredAt(i)->heldInstance(), expected[i]) << "holder " << i;
}

TEST_F(RegistrationFixture, ADuplicateRegistrationKeepsTheFirst)
{
    const auto* before = Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find("@ParallelChain");
    ASSERT_NE(before, nullptr);
    const Znt::ZntPluginInfo* first = before->info;
    static const Znt::ZntPluginInfo impostor{"@ParallelChain", "Impostor", "", 0x0002, 0, 0.5f};
    EXPECT_FALSE(Znt::ModuleRegistry<Znt::ZntEffect>::instance()->registerCreator(impostor.id, nullptr, &impostor));
    EXPECT_EQ(Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find("@ParallelChain")->info, first);
    Znt::registerAllModules(); // a second full registration changes nothing either
    EXPECT_EQ(Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find("@ParallelChain")->info, first);
}

// Panel versions over every row of the table, each registered with its descriptor (no creator):
// the answer a content pack gets once every class exists.
struct FullTableFixture : ::testing::Test
{
    void SetUp() override
    {
        Tolvane::IExecutionner::releaseAll();
        for (const ModuleRow& row : moduleTable)
        {
            const Znt::ZntPluginInfo& info = infos.emplace_back(Znt::makePluginInfo(row));
            switch (row.kind)
            {
            case ModuleKind::oscillator: Znt::ModuleRegistry<Znt::ZntOsc>::instance()->registerCreator(info.id, nullptr, &info); break;
            case ModuleKind::effect: Znt::ModuleRegistry<Znt::ZntEffect>::instance()->registerCreator(info.id, nullptr, &info); break;
            case ModuleKind::modulator: Znt::ModuleRegistry<Znt::ZntModulator>::instance()->registerCreator(info.id, nullptr, &info); break;
            case ModuleKind::utility: Znt::ModuleRegistry<Znt::ZntUtility>::instance()->registerCreator(info.id, nullptr, &info); break;
            case ModuleKind::midiPlayer: Znt::ModuleRegistry<Znt::ZntMidiPlayer>::instance()->registerCreator(info.id, nullptr, &info); break;
            }
        }
    }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
    std::deque<Znt::ZntPluginInfo> infos; // stable addresses
};

TEST_F(FullTableFixture, PanelVersionsOfTheWholeTable)
{
    const picojson::value versioned = Znt::PluginFactory::collectPanelVersions(false);
    EXPECT_EQ(versioned.serialize(), R"({"@MBEQ":3,"@ModDelay":1})");
    const picojson::value all = Znt::PluginFactory::collectPanelVersions(true);
    ASSERT_TRUE(all.is<picojson::object>());
    EXPECT_EQ(all.get<picojson::object>().size(), 135u);

    struct Case
    {
        const char* required;
        bool satisfied;
    };
    const Case cases[] = {
        {R"({})", true},
        {R"({"@MBEQ":3})", true},
        {R"({"@MBEQ":4})", false},
        {R"({"@MBEQ":2,"@ModDelay":1,"lLFO":0})", true},
        {R"({"@NoSuchModule":0})", false},
        {R"({"@ModDelay":1,"@NoSuchModule":0})", false},
    };
    for (const Case& c : cases)
    {
        picojson::value required;
        ASSERT_TRUE(Tolvane::JsonText::parse(c.required, required).empty()) << c.required;
        EXPECT_EQ(Znt::PluginFactory::checkPanelVersions(required), c.satisfied) << c.required;
    }
}
} // namespace

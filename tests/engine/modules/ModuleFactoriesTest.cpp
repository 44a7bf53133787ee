#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ModuleIds.h"
#include "engine/modules/PluginFactory.h"
#include "kernel/Executionner.h"
#include "tests/support/engine/TestInstrument.h"
#include "tests/support/engine/TestModules.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using V3Test::TestModule;

struct FactoryFixture : ::testing::Test
{
    void SetUp() override
    {
        Tolvane::IExecutionner::releaseAll();
        V3Test::registerTestModules();
    }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
    V3Test::TestInstrument host;
};

TEST_F(FactoryFixture, CreatesRegisteredTypesAndReturnsNullForOthers)
{
    auto* factory = Znt::ModuleFactory<TestModule>::instance();
    std::unique_ptr<TestModule> made(factory->createPlugin("tBoth", &host, "m1"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(&made->getPluginInfo(), &V3Test::TestInfos::both);
    EXPECT_EQ(made->getTypeId(), "tBoth");
    EXPECT_EQ(made->getDisplayName(), "Test Both");
    EXPECT_EQ(made->getUid(), "m1");

    const std::size_t entries = factory->getRegistry()->getRegistry().size();
    for (const char* id : {"", "TBOTH", "tBoth ", "@XPANDF"})
        EXPECT_EQ(factory->createPlugin(id, &host, "x"), nullptr) << id;
    EXPECT_EQ(factory->getRegistry()->getRegistry().size(), entries);
}

TEST_F(FactoryFixture, AnIdOfAnotherKindGivesNull)
{
    // The effects kind has no test rows: a test id asked of it is unknown there.
    EXPECT_EQ(Znt::EffectsFactory::instance()->createPlugin("tBoth", &host, "x"), nullptr);
    EXPECT_EQ(Znt::ModulatorsFactory::instance()->createPlugin("tVoice", &host, "x"), nullptr);
}

TEST_F(FactoryFixture, SecondRegistrationKeepsTheFirst)
{
    static const Znt::ZntPluginInfo impostor{"tBoth", "Impostor", "", 0x0010, 0, 0.5f};
    EXPECT_FALSE((Znt::registerModuleType<TestModule, V3Test::TestModuleOf<impostor>>(impostor)));
    const auto* entry = Znt::ModuleRegistry<TestModule>::instance()->find("tBoth");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->info, &V3Test::TestInfos::both);
}

TEST_F(FactoryFixture, PluginFactoryHolderIsRegisteredAfterItsMapAndTornDownFirst)
{
    Tolvane::IExecutionner::releaseAll();
    ASSERT_EQ(Znt::OscsFactory::instance(true), nullptr);
    auto* plugins = Znt::OscsFactory::instance();
    ASSERT_NE(plugins, nullptr);
    ASSERT_EQ(Tolvane::IExecutionner::registeredCount(), 2u);
    EXPECT_EQ(Tolvane::IExecutionner::registeredAt(0)->heldInstance(), plugins->getRegistry());
    EXPECT_EQ(Tolvane::IExecutionner::registeredAt(1)->heldInstance(), plugins);
    Tolvane::IExecutionner::releaseAll();
    EXPECT_EQ(Znt::OscsFactory::instance(true), nullptr);
}

TEST_F(FactoryFixture, PanelVersionsOverATestTable)
{
    const picojson::value onlyVersioned = Znt::PluginFactory::collectPanelVersions(false);
    ASSERT_TRUE(onlyVersioned.is<picojson::object>());
    EXPECT_EQ(onlyVersioned.get<picojson::object>().size(), 0u); // test types live in their own kind

    // Panel versions are read over the five module kinds: give the effects kind a test row.
    static const Znt::ZntPluginInfo eq{"@MBEQ", "Multi-band EQ", "EQ", 0x001e, 3, 0.1f};
    Znt::ModuleRegistry<Znt::ZntEffect>::instance()->registerCreator(eq.id, nullptr, &eq);
    static const Znt::ZntPluginInfo gain{"@Gain", "Gain", "Utility", 0x003e, 0, 0.1f};
    Znt::ModuleRegistry<Znt::ZntEffect>::instance()->registerCreator(gain.id, nullptr, &gain);

    const picojson::value versioned = Znt::PluginFactory::collectPanelVersions(false);
    EXPECT_EQ(versioned.serialize(), R"({"@MBEQ":3})");
    EXPECT_EQ(Znt::PluginFactory::collectPanelVersions(true).get<picojson::object>().size(), 2u);

    struct Case
    {
        const char* required;
        bool satisfied;
    };
    const Case cases[] = {
        {R"({})", true},
        {R"({"@MBEQ":3})", true},
        {R"({"@MBEQ":2,"@Gain":0})", true},
        {R"({"@MBEQ":4})", false},
        {R"({"@Nope":0})", false},
        {R"({"@MBEQ":"3"})", false},
        {R"([])", false},
    };
    for (const Case& c : cases)
    {
        picojson::value required;
        ASSERT_TRUE(picojson::parse(required, c.required).empty());
        EXPECT_EQ(Znt::PluginFactory::checkPanelVersions(required), c.satisfied) << c.required;
    }
}

TEST(ModuleIds, AreUniqueAndStartWithTheirKindsPrefixes)
{
    using namespace Znt::ModuleIds;
    const std::string_view ids[] = {Sampler, WavetableOsc, PerihelonOsc, QuilloOsc, BusSend, FxBus, ParallelChain,
                                    RotarySpeaker, J5RotarySpeaker, J5DiffuserDelay, J5DiffusorDelayMKII, Lfo,
                                    MacroControl, PanelPresetControl, MidiStringArticulation};
    std::set<std::string_view> seen(std::begin(ids), std::end(ids));
    EXPECT_EQ(seen.size(), std::size(ids));
    EXPECT_EQ(BusSend.front(), '@');
    EXPECT_EQ(J5RotarySpeaker, "@J5RotarySpeaker");
    EXPECT_EQ(Crossover3, "@Crossover");
}
} // namespace

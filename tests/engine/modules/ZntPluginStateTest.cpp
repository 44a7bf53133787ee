#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntPlugin.h"
#include "kernel/Executionner.h"
#include "tests/support/engine/TestInstrument.h"
#include "tests/support/engine/TestModules.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using V3Test::TestModule;
using Znt::ZntPlugin;

struct Destroy
{
    void operator()(ZntPlugin* m) const { m->destroy(); }
};
using ModulePtr = std::unique_ptr<TestModule, Destroy>;

picojson::value parse(const char* text)
{
    picojson::value v;
    EXPECT_TRUE(picojson::parse(v, text).empty()) << text;
    return v;
}

/** A module type with a settings object. */
struct SettingsModule : TestModule
{
    SettingsModule(Znt::IModuleHost* host, const std::string& uid) : TestModule(host, uid, V3Test::TestInfos::both)
    {
        settings = &own;
    }
    V3Test::TestSettings own;
};

struct StateFixture : ::testing::Test
{
    void SetUp() override
    {
        Tolvane::IExecutionner::releaseAll();
        V3Test::registerTestModules();
    }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
    ModulePtr make(const std::string& type, const std::string& uid, std::uint8_t level, V3Test::TestInstrument* on = nullptr)
    {
        return ModulePtr(V3Test::makeModule(on != nullptr ? on : &host, type, uid, level));
    }
    V3Test::TestInstrument host;
};

TEST_F(StateFixture, FullStateRoundTripsLevelSealAndParameters)
{
    ModulePtr fresh(Znt::ModuleFactory<TestModule>::instance()->createPlugin("tBoth", &host, "a"));
    fresh->start();
    fresh->setParameterValue(TestModule::kLevel, 0.6f);
    fresh->setSealed(true);
    picojson::value state(picojson::object{});
    fresh->getState(state);
    EXPECT_EQ(Tolvane::Json::getInt(state, "processingLevel", -1), 255);
    EXPECT_TRUE(Tolvane::Json::getBool(state, "isSealed", false));
    EXPECT_EQ(Tolvane::Json::find(state, "timeDivManager"), nullptr);

    V3Test::TestInstrument other;
    auto copy = make("tBoth", "b", 0, &other);
    ASSERT_TRUE(copy->setState(state));
    EXPECT_EQ(copy->getUid(), "a");
    EXPECT_EQ(copy->getProcessingLevel(), 255);
    EXPECT_TRUE(copy->isSealed());
    EXPECT_FLOAT_EQ(copy->getParameterValue(TestModule::kLevel), 0.6f);
    EXPECT_FALSE(copy->isLoadingState());

    // Missing keys: unsealed, the default level (global levels supported: 1).
    ASSERT_TRUE(copy->setState(parse(R"({"uid": "a"})")));
    EXPECT_FALSE(copy->isSealed());
    EXPECT_EQ(copy->getProcessingLevel(), 1);
    EXPECT_FALSE(copy->setState(parse("[1, 2]")));
    EXPECT_FALSE(copy->applyPresetState(parse("7"), true));
}

TEST_F(StateFixture, OwnTempoDivisionsComeAndGoWithTheState)
{
    auto m = make("tBoth", "m", 0);
    EXPECT_EQ(m->getTempoSyncDivisions(), &host.divisions);
    auto* own = m->setCustomTempoDivisions(true);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &host.divisions);
    EXPECT_EQ(m->setCustomTempoDivisions(true), own) << "created once";
    EXPECT_EQ(m->getTempoSyncDivisionName(1.0f), "d3");
    EXPECT_FLOAT_EQ(m->getTempoSyncedValue(1.0f), 120.0f / 60.0f * 4.0f);

    picojson::value state(picojson::object{});
    m->getState(state);
    ASSERT_NE(Tolvane::Json::getAs<picojson::array>(state, "timeDivManager"), nullptr);

    state.get<picojson::object>().erase("timeDivManager");
    ASSERT_TRUE(m->setState(state));
    EXPECT_EQ(m->getTempoSyncDivisions(), &host.divisions) << "a state without the table drops the own one";

    ASSERT_TRUE(m->setState(parse(R"({"uid": "m", "timeDivManager": [1, 2]})")));
    ASSERT_NE(m->getTempoSyncDivisions(), &host.divisions);
    EXPECT_EQ(static_cast<V3Test::TestTempoDivisions*>(m->getTempoSyncDivisions())->getCount(), 2);
}

TEST_F(StateFixture, NewerPanelVersionRaisesTheEvent)
{
    auto m = make("tPanel", "m", 0);
    std::vector<std::string> names;
    auto sub = host.hub.newerPanelLoaded.subscribe([&](const std::string& n) { names.push_back(n); });
    const std::pair<const char*, std::size_t> cases[] = {
        {R"({"panelVersion": 1})", 0}, {R"({"panelVersion": 2})", 0}, {R"({"panelVersion": 3})", 1}, {R"({})", 1}};
    for (const auto& [state, raised] : cases)
    {
        EXPECT_TRUE(m->applyPresetState(parse(state), true));
        EXPECT_EQ(names.size(), raised) << state;
    }
    EXPECT_EQ(names.at(0), "Test Panel");

    picojson::value preset(picojson::object{});
    m->getPresetState(preset, false);
    EXPECT_EQ(Tolvane::Json::getInt(preset, "panelVersion", 0), 2);
    EXPECT_EQ(Tolvane::Json::getString(preset, "self", ""), "m");
}

TEST_F(StateFixture, PresetFromTextKeepsBypass)
{
    auto m = make("tBoth", "m", 0);
    const auto preset = parse(R"({"parameters": [0.0, 0.0, 0.0, 0.9]})");
    ASSERT_TRUE(m->applyPresetState(preset, false));
    EXPECT_FALSE(m->isBypassed());
    EXPECT_EQ(m->getParameterValue(0), 1.0f);
    EXPECT_FLOAT_EQ(m->getParameterValue(TestModule::kLevel), 0.9f);
    ASSERT_TRUE(m->applyPresetState(preset, true));
    EXPECT_TRUE(m->isBypassed());
}

TEST_F(StateFixture, UpdateUidsRenamesWithCopyPrefixes)
{
    auto m = make("tBoth", "current", 0);
    auto state = parse(R"({"self": "orig", "uid": "orig",
        "links": [{"uid": "_1_abc"}, {"uid": "_7abc"}, {"uid": "env"}, {"mainEnv": "env"}, {"uid": "orig"}],
        "other": {"uid": 5}})");
    m->updateUids(state, "_2_");
    EXPECT_EQ(Tolvane::Json::getString(state, "uid", ""), "current");
    const auto& links = Tolvane::Json::getAs<picojson::array>(state, "links");
    EXPECT_EQ(Tolvane::Json::getString((*links)[0], "uid", ""), "_2_abc");
    EXPECT_EQ(Tolvane::Json::getString((*links)[1], "uid", ""), "_2__7abc");
    EXPECT_EQ(Tolvane::Json::getString((*links)[2], "uid", ""), "_2_env");
    EXPECT_EQ(Tolvane::Json::getString((*links)[3], "mainEnv", ""), "_2_env");
    EXPECT_EQ(Tolvane::Json::getString((*links)[4], "uid", ""), "current");
    EXPECT_EQ(Tolvane::Json::getInt(*Tolvane::Json::find(state, "other"), "uid", 0), 5);

    auto first = parse(R"({"x": {"uid": "a"}})");
    auto second = parse(R"({"x": {"uid": "a"}})");
    m->updateUids(first, "");
    m->updateUids(second, "");
    EXPECT_EQ(Tolvane::Json::getString(*Tolvane::Json::find(first, "x"), "uid", ""), "_1_a");
    EXPECT_EQ(Tolvane::Json::getString(*Tolvane::Json::find(second, "x"), "uid", ""), "_2_a");
}

TEST_F(StateFixture, SettingsFollowTheOverrideRule)
{
    struct Case
    {
        const char* overrideSettings;
        const char* state;
        const char* expected; // null: reset to defaults
    };
    const Case cases[] = {
        {R"({"tBoth": {"a": 1}})", R"({})", R"({"a":1})"},
        {R"({"tBoth": {"a": 1}})", R"({"pluginSettings": {"a": 2, "b": 3}})", R"({"a":1,"b":3})"},
        {R"({})", R"({})", nullptr},
        {R"({})", R"({"pluginSettings": {"b": 3}})", R"({"b":3})"},
        {R"({"tBoth": {"a": 1}})", R"({"pluginSettings": 4})", R"({"a":1})"},
    };
    for (const Case& c : cases)
    {
        V3Test::TestInstrument h;
        h.overrideSettings = parse(c.overrideSettings);
        ModulePtr m(new SettingsModule(&h, "s"));
        m->start();
        m->setProcessingLevel(0);
        m->rebuildVoices(false, false);
        m->noteOn(60, 100, 0, nullptr);
        auto& own = static_cast<SettingsModule*>(m.get())->own;
        ASSERT_TRUE(m->applyPresetState(parse(c.state), true));
        if (c.expected == nullptr)
            EXPECT_EQ(own.resets, 1) << c.state;
        else
            EXPECT_EQ(own.state.serialize(), c.expected) << c.state;
        EXPECT_EQ(m->activeVoice(0)->settingsChanges, 1);

        picojson::value preset(picojson::object{});
        m->getPresetState(preset, true);
        EXPECT_NE(Tolvane::Json::getAs<picojson::object>(preset, "pluginSettings"), nullptr);
    }
}

TEST_F(StateFixture, WrongKindsUseDefaults)
{
    auto m = make("tBoth", "m", 0);
    m->setStash("kept?");
    const auto state = parse(R"({"uid": "m", "stash": 5, "isSealed": "yes", "processingLevel": "x",
        "timeDivManager": {}, "customFeedbackPlugin": "fx", "panelVersion": "9", "currentPresetParameters": [],
        "parameters": {"0": 1}, "js": 3, "programName": 1})");
    EXPECT_TRUE(m->setState(state));
    EXPECT_EQ(m->getStash(), "");
    EXPECT_FALSE(m->isSealed());
    EXPECT_EQ(m->getProcessingLevel(), 1);
    EXPECT_EQ(m->getCustomFeedbackPlugin(), nullptr);
    EXPECT_EQ(m->getCurrentPresetParameters(), -1);
    EXPECT_EQ(m->getTempoSyncDivisions(), &host.divisions);
}

TEST_F(StateFixture, ScriptAndStashAndFeedbackPluginTravelWithThePreset)
{
    auto m = make("tFeedback", "m", 0);
    ZntPlugin* fx = m->createFeedbackEffect(V3Test::TestInfos::both, "");
    ASSERT_NE(fx, nullptr);
    fx->setParameterValue(TestModule::kLevel, 0.125f);
    m->setStash("notes");
    picojson::value preset(picojson::object{});
    m->getPresetState(preset, true);
    EXPECT_EQ(Tolvane::Json::getString(preset, "stash", ""), "notes");
    const auto* feedback = Tolvane::Json::find(preset, "customFeedbackPlugin");
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(Tolvane::Json::getString(*feedback, "path", ""), "tBoth");
    preset.get<picojson::object>()["js"] = picojson::value(std::string("run();"));

    V3Test::TestInstrument other;
    std::vector<std::string> scripts;
    auto sub = other.hub.runScript.subscribe([&](const std::string& s) { scripts.push_back(s); });
    auto copy = make("tFeedback", "c", 0, &other);
    copy->noteOn(60, 100, 0, nullptr);
    ASSERT_TRUE(copy->applyPresetState(preset, true));
    ZntPlugin* loaded = copy->getCustomFeedbackPlugin();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getUid(), fx->getUid());
    EXPECT_FLOAT_EQ(loaded->getParameterValue(TestModule::kLevel), 0.125f);
    EXPECT_NE(copy->activeVoice(0)->getLinkedVoice(), nullptr);
    EXPECT_EQ(copy->getStash(), "notes");
    EXPECT_EQ(scripts, std::vector<std::string>{"run();"});

    // A preset that is not an object changes nothing.
    EXPECT_FALSE(copy->applyPresetState(parse(R"(["stash"])"), true));
    EXPECT_EQ(copy->getCustomFeedbackPlugin(), loaded);
    EXPECT_EQ(copy->getStash(), "notes");

    // A feedback state naming an unknown type leaves the module without one.
    auto unknown = parse(R"({"customFeedbackPlugin": {"path": "nope", "uid": "z"}})");
    ASSERT_TRUE(copy->applyPresetState(unknown, true));
    EXPECT_EQ(copy->getCustomFeedbackPlugin(), nullptr);
}

TEST_F(StateFixture, CopiedStateLoadsUnderFreshUids)
{
    auto original = make("tBoth", "orig", 0);
    original->setParameterValue(TestModule::kLevel, 0.4f);
    picojson::value state(picojson::object{});
    original->getState(state);

    auto copy = make("tBoth", "copy", 0);
    copy->updateUids(state, "");
    ASSERT_TRUE(copy->setState(state));
    EXPECT_EQ(copy->getUid(), "copy");
    EXPECT_FLOAT_EQ(copy->getParameterValue(TestModule::kLevel), 0.4f);
    EXPECT_EQ(host.registry.findPlugin("orig"), original.get());
    EXPECT_EQ(host.registry.findPlugin("copy"), copy.get());
}
} // namespace

#include "engine/modules/ZntPluginRack.h"
#include "kernel/Executionner.h"
#include "tests/support/engine/TestInstrument.h"
#include "tests/support/engine/TestModules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using V3Test::TestModule;

picojson::value parse(const std::string& text)
{
    picojson::value v;
    EXPECT_TRUE(picojson::parse(v, text).empty()) << text;
    return v;
}

struct RackFixture : ::testing::Test
{
    void SetUp() override
    {
        Tolvane::IExecutionner::releaseAll();
        V3Test::registerTestModules();
    }
    void TearDown() override
    {
        rack.clearPlugins();
        effects.clearPlugins();
        Tolvane::IExecutionner::releaseAll();
    }
    template <typename Rack>
    static std::vector<std::string> uids(Rack& r)
    {
        std::vector<std::string> out;
        r.forEach([&](TestModule* m) { out.push_back(m->getUid()); });
        return out;
    }
    V3Test::TestInstrument host;
    V3Test::TestStack rack{&host, nullptr};
    V3Test::TestEffectsStack effects{&host, nullptr};
};

TEST_F(RackFixture, CreatePluginStartsAModuleWithoutAddingIt)
{
    EXPECT_EQ(rack.createPlugin("nope", "x"), nullptr);
    TestModule* global = rack.createPlugin("tBoth", "a");
    TestModule* voice = rack.createPlugin("tVoice", "b");
    ASSERT_NE(global, nullptr);
    EXPECT_TRUE(global->isStarted());
    EXPECT_EQ(global->getProcessingLevel(), 1);
    EXPECT_EQ(voice->getProcessingLevel(), 0);
    EXPECT_EQ(rack.size(), 0u);
    global->destroy();
    voice->destroy();
}

TEST_F(RackFixture, SetStateRefusesNonArraysAndKeepsTheRack)
{
    rack.addPlugin("tBoth", "keep");
    for (const char* bad : {"null", "3", R"({"a": []})", R"("text")"})
    {
        EXPECT_FALSE(rack.setState(parse(bad))) << bad;
        EXPECT_EQ(uids(rack), std::vector<std::string>{"keep"}) << bad;
    }
}

TEST_F(RackFixture, SetStateBuildsValidElementsInOrderAndDestroysTheOldModules)
{
    rack.addPlugin("tBoth", "old");
    const int destroyed = TestModule::destroyed;
    ASSERT_TRUE(rack.setState(parse(R"([
        {"path": "tBoth", "uid": "a"},
        {"uid": "noPath"},
        {"path": "unknown", "uid": "u"},
        {"path": "", "uid": ""},
        {"path": 5, "uid": "badPath"},
        {"path": "tBoth", "uid": ["badUid"]},
        {"path": "tVoice"},
        7,
        {"path": "tGlobal", "uid": "b", "processingLevel": 2, "parameters": [1.0, 0.0, 0.0, 0.9]}
    ])")));
    EXPECT_EQ(uids(rack), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(TestModule::destroyed, destroyed + 1) << "only the old module: invalid elements create nothing";
    EXPECT_EQ(rack.at(1)->getProcessingLevel(), 2);
    EXPECT_FLOAT_EQ(rack.at(1)->getParameterValue(TestModule::kLevel), 0.9f);

    picojson::value saved;
    rack.getState(saved);
    V3Test::TestInstrument other;
    V3Test::TestStack copy(&other, nullptr);
    ASSERT_TRUE(copy.setState(saved));
    EXPECT_EQ(uids(copy), (std::vector<std::string>{"a", "b"}));
    copy.clearPlugins();
}

TEST_F(RackFixture, ClonesGetBracketUidsAndMarkers)
{
    ASSERT_TRUE(rack.setState(parse(R"([{"path": "tBoth", "uid": "X", "numClones": 2,
        "instanceName": "Pad [1]", "nested": {"mainEnv": "env", "self": 4}}])")));
    ASSERT_EQ(uids(rack), (std::vector<std::string>{"X", "X[2]", "X[3]"}));
    const char* names[] = {"Pad [1]", "Pad [2]", "Pad [3]"};
    for (std::size_t i = 0; i < 3; ++i)
    {
        const picojson::value& state = rack.at(i)->lastState;
        EXPECT_EQ(rack.at(i)->getInstanceName(), names[i]);
        if (i == 0)
        {
            EXPECT_EQ(Tolvane::Json::find(state, "clonedFrom_"), nullptr);
            continue;
        }
        EXPECT_EQ(Tolvane::Json::getString(state, "clonedFrom_", ""), "X");
        EXPECT_EQ(Tolvane::Json::getInt(state, "cloneIndex_", 0), static_cast<std::int64_t>(i));
        EXPECT_TRUE(Tolvane::Json::getBool(state, "editorCollapsed", false));
        const picojson::value* nested = Tolvane::Json::find(state, "nested");
        EXPECT_EQ(Tolvane::Json::getString(*nested, "mainEnv", ""), std::string("env[") + std::to_string(i + 1) + "]");
        EXPECT_EQ(Tolvane::Json::getInt(*nested, "self", 0), 4);
    }
}

TEST_F(RackFixture, CloneCountsAreBounded)
{
    const std::pair<const char*, std::size_t> cases[] = {{"-3", 1}, {"0", 1}, {"\"2\"", 1}, {"2.0", 3}, {"1000000000", 65}};
    for (const auto& [count, modules] : cases)
    {
        ASSERT_TRUE(rack.setState(parse(std::string(R"([{"path": "tVoice", "uid": "c", "numClones": )") + count + "}]")));
        EXPECT_EQ(rack.size(), modules) << count;
    }
    EXPECT_EQ(V3Test::TestStack::kMaxClones, 64);
}

// A state of a few kilobytes could ask for any number of modules (elements that each ask for 64
// clones), each of megabytes: one rack state makes at most kMaxModules module states, nested
// ones and clones counted, in order, and leaves the rest out.
TEST_F(RackFixture, ModuleStatesOfOneRackStateAreBounded)
{
    const std::size_t limit = V3Test::TestStack::kMaxModules;
    auto element = [](std::size_t index, const std::string& members) {
        return R"({"path": "tVoice", "uid": "m)" + std::to_string(index) + "\"" + members + "}";
    };
    auto elements = [&](std::size_t count, const std::string& members, const std::string& after = "") {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i)
            text += (i > 0 ? "," : "") + element(i, members);
        return text + after + "]";
    };
    auto nested = [](std::size_t count) {
        std::string text = R"(, "inner": [)";
        for (std::size_t i = 0; i < count; ++i)
            text += std::string(i > 0 ? "," : "") + R"({"path": "x"})";
        return text + "]";
    };
    struct Case
    {
        const char* what;
        std::string state;
        std::size_t modules;
    };
    const Case cases[] = {
        {"as many elements as the limit", elements(limit, ""), limit},
        {"more elements", elements(limit + 500, ""), limit},
        // 3 elements of 65 copies, then the 4th with 60 of its clones.
        {"elements of 64 clones each", elements(40, R"(, "numClones": 64)"), limit},
        {"65 copies of an element of 3 module states", elements(1, R"(, "numClones": 64)" + nested(2)), 65},
        {"an element of 3 module states cut to 85 copies", elements(2, R"(, "numClones": 64)" + nested(2)), 85},
        // Nothing after an element whose clones were cut, though one module state is left.
        {"an element after cut clones", elements(2, R"(, "numClones": 64)" + nested(2), "," + element(9, "")), 85},
        // An element that does not fit is left out, and so is every one after it.
        {"an element nesting more", "[" + element(0, nested(limit)) + "," + element(1, "") + "]", 0},
        {"an element past the rest", elements(limit - 1, "", "," + element(limit, nested(1)) + "," + element(limit + 1, "")),
         limit - 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(rack.setState(parse(c.state)));
        EXPECT_EQ(rack.size(), c.modules);
    }
    EXPECT_EQ(limit, 256u);
}

TEST_F(RackFixture, AddPluginReplacesTheHolderOfAUid)
{
    rack.addPlugin("tBoth", "a");
    TestModule* b = rack.addPlugin("tBoth", "b");
    rack.addPlugin("tBoth", "c");
    EXPECT_EQ(b->getName(), "Test Both");

    const int destroyed = TestModule::destroyed;
    TestModule* replacement = rack.addPlugin("tGlobal", "b");
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(uids(rack), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(rack.at(1), replacement);
    EXPECT_EQ(TestModule::destroyed, destroyed + 1);
    EXPECT_EQ(host.registry.findPlugin("b"), replacement);

    // A failed creation leaves the old module in place under a fresh uid.
    EXPECT_EQ(rack.addPlugin("unknown", "c"), nullptr);
    ASSERT_EQ(rack.size(), 3u);
    const std::string renamed = rack.at(2)->getUid();
    EXPECT_EQ(renamed.size(), 14u);
    EXPECT_EQ(host.registry.findPlugin(renamed), rack.at(2));
    EXPECT_EQ(host.registry.findPlugin("c"), nullptr);

    TestModule* front = rack.addPluginToFront("tVoice", "f");
    EXPECT_EQ(rack.at(0), front);
}

TEST_F(RackFixture, DetachTakesTheFirstMatchAndKeepsTheModuleAlive)
{
    rack.addPlugin("tBoth", "a");
    TestModule* first = rack.addPlugin("tBoth", "e1");
    TestModule* second = rack.addPlugin("tBoth", "e2");
    first->assignUid("");
    second->assignUid("");
    EXPECT_EQ(rack.detachPlugin("missing"), nullptr);
    EXPECT_EQ(rack.size(), 3u);
    EXPECT_EQ(rack.detachPlugin(""), first);
    EXPECT_EQ(rack.size(), 2u);
    EXPECT_EQ(rack.at(1), second);
    EXPECT_FALSE(first->isBypassed());
    first->destroy();
    EXPECT_THROW(rack.modifyPluginList({}), std::bad_function_call);
}

TEST_F(RackFixture, EffectStackWrapsItsArrayAndAcceptsTheBareForm)
{
    effects.addPlugin("tBoth", "fx1");
    picojson::value state;
    effects.getState(state);
    const auto* wrapped = Tolvane::Json::getAs<picojson::array>(state, "a");
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->size(), 1u);

    ASSERT_TRUE(effects.setState(parse(R"([{"path": "tBoth", "uid": "bare"}])")));
    EXPECT_EQ(uids(effects), std::vector<std::string>{"bare"});
    ASSERT_TRUE(effects.setState(state));
    EXPECT_EQ(uids(effects), std::vector<std::string>{"fx1"});
    EXPECT_FALSE(effects.setState(parse(R"({"b": []})")));
    EXPECT_FALSE(effects.setState(parse("4")));
    EXPECT_EQ(uids(effects), std::vector<std::string>{"fx1"});
}

TEST_F(RackFixture, DeleteRequestsAreAnsweredByThePrimary)
{
    host.addDetacher([this](const std::string& uid) -> Znt::ZntPlugin* { return rack.detachPlugin(uid); });
    rack.addPlugin("tBoth", "a");
    rack.addPlugin("tBoth", "b");
    std::vector<std::string> removed;
    auto sub = host.hub.moduleRemoved.subscribe([&](const std::string& uid) { removed.push_back(uid); });
    const int destroyed = TestModule::destroyed;
    host.hub.deleteModuleRequested("a");
    host.hub.deleteModuleRequested("ghost");
    EXPECT_EQ(uids(rack), std::vector<std::string>{"b"});
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "ghost"}));
    EXPECT_EQ(TestModule::destroyed, destroyed + 1);
}

TEST(TestInstrumentUids, AreFourteenDigitsAndDifferWithoutRealWaiting)
{
    V3Test::TestInstrument host;
    const std::string first = host.generateUid();
    const std::string second = host.generateUid();
    EXPECT_EQ(first.size(), 14u);
    EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(first, second);
    EXPECT_GE(host.uidWaits, 1);

    // The registry renames a taken uid by appending "_".
    std::string u = "u";
    host.registry.makeUniqueUid(u, nullptr);
    std::string u2 = "u";
    host.registry.makeUniqueUid(u2, nullptr);
    std::string u3 = "u";
    host.registry.makeUniqueUid(u3, nullptr);
    EXPECT_EQ(u2, "u_");
    EXPECT_EQ(u3, "u__");
    EXPECT_FALSE(host.registry.unregisterPlugin("unknown"));
}
} // namespace

// Content scripts that never end, through the engine: a start script, a callback and a timer,
// looping, allocating without end or waiting. Each is stopped at its limits with one box naming
// it, and the engine goes on (its heap answers, presets load). The limits are short here so the
// test stays fast; the product's own are seconds.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/instrument/ZntInstrument.h"
#include "engine/script/DukglueContextOwner.h"
#include "kernel/Json.h"
#include "kernel/JsonWriter.h"
#include "tests/support/BoundedWait.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

namespace
{
using namespace EngineTest;
using namespace std::chrono_literals;

/** Limits for every heap made while it lives. */
struct ScopedScriptLimits
{
    explicit ScopedScriptLimits(std::chrono::milliseconds time)
    {
        Znt::ScriptLimits limits;
        limits.time = time;
        limits.heapBytes = 48u << 20;
        Znt::DukglueContextOwner::setDefaultLimits(limits);
    }
    ~ScopedScriptLimits() { Znt::DukglueContextOwner::setDefaultLimits(previous); }
    ScopedScriptLimits(const ScopedScriptLimits&) = delete;
    ScopedScriptLimits& operator=(const ScopedScriptLimits&) = delete;
    Znt::ScriptLimits previous = Znt::DukglueContextOwner::getDefaultLimits();
};

std::vector<std::string> scriptErrors(const V3Test::RecordingAlerts& alerts)
{
    std::vector<std::string> messages;
    for (const auto& a : alerts.alerts())
        if (a.title == "Script Error")
            messages.push_back(a.message);
    return messages;
}

TEST(EngineScriptLimits, ScriptsThatNeverEndAreStoppedAndTheEngineGoesOn)
{
    // The allocator gets time enough to meet its heap limit first.
    const struct
    {
        const char* what;
        const char* startScript;
        std::chrono::milliseconds time;
        std::function<void(Znt::V3SPERA&, Environment&)> trigger;
        const char* name;
    } cases[] = {
        {"a start script that loops", "while (true) {}", 250ms, [](Znt::V3SPERA&, Environment&) {}, "scripts/start.js"},
        {"a callback that allocates without end",
         "var plugin = { whenPresetChanged: function() {"
         " var a = [], s = 'x'; while (true) { s = s + s; a.push(s); } } };",
         20s, [](Znt::V3SPERA& e, Environment&) { e.getEngineEvents()->loadPreset("", "Big Saw.zntp"); },
         "plugin.whenPresetChanged"},
        {"a timer that waits", "plugin.createTimer('sleep(1000000000)', 0);", 250ms,
         [](Znt::V3SPERA&, Environment& env) { env.timer.advance(300ms); }, "timer sleep(1000000000)"},
        {"a timer that allocates without end", "plugin.createTimer(\"var a = [], s = 'x'; while (true) { s = s + s; a.push(s); }\", 0);",
         20s, [](Znt::V3SPERA&, Environment& env) { env.timer.advance(300ms); },
         "timer var a = [], s = 'x'; while (true) { s = s + s; a.push(s); }"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScopedScriptLimits limits(c.time);
        Environment env;
        Content content = standardContent(std::string("limits-") + std::to_string(&c - cases));
        content.script("start.js", c.startScript);
        Znt::V3SPERA* engine = nullptr;
        {
            V3Test::HangGuard guard(std::string("the engine with ") + c.what);
            engine = env.open(content);
            c.trigger(*engine, env);
        }
        // One box per stop (the callback also runs for the preset the engine loads at start).
        const std::vector<std::string> errors = scriptErrors(env.alerts);
        ASSERT_FALSE(errors.empty()) << "no box";
        for (const std::string& message : errors)
            EXPECT_EQ(message.rfind(std::string("Script \"") + c.name + "\" was stopped after ", 0), 0u) << message;
        EXPECT_EQ(engine->evaluate("a = null; 1 + 1"), "2") << "the heap still answers";
        ASSERT_NE(engine->getInstrument(), nullptr);
        engine->getEngineEvents()->loadPreset("", "Init.zntp");
        EXPECT_EQ(engine->getInstrument()->getName(), "Init") << "presets still load";
        Environment::close(engine);
    }
}

/** A sound of layers copies of the shipped "Saw Lead" layer (named apart), whose module states
    (each layer's and each of its modules') carry the script script(k), k counting them from 0
    up to scripted (the others carry none). The count of module states is given back in modules. */
std::string soundWithModuleScripts(int layers, int scripted, const std::function<std::string(int)>& script, int& modules)
{
    std::ifstream file(std::string(V3_SOURCE_DIR) + "/content/presets/saw-lead.json");
    std::stringstream text;
    text << file.rdbuf();
    picojson::value sound;
    EXPECT_TRUE(picojson::parse(sound, text.str()).empty());
    auto& copies = sound.get<picojson::object>()["layers"].get<picojson::array>();
    const picojson::value layer = copies.at(0);
    copies.clear();
    for (int i = 0; i < layers; ++i)
    {
        std::string copy;
        Znt::serializeJson(layer, copy);
        for (std::size_t at = copy.find("Layer1"); at != std::string::npos; at = copy.find("Layer1", at))
            copy.replace(at, 6, "Layer" + std::to_string(i + 1)), at += 6;
        picojson::value v;
        EXPECT_TRUE(picojson::parse(v, copy).empty());
        copies.push_back(v);
    }
    modules = 0;
    std::function<void(picojson::value&)> walk = [&](picojson::value& v) {
        if (v.is<picojson::array>())
            for (picojson::value& item : v.get<picojson::array>())
                walk(item);
        if (!v.is<picojson::object>())
            return;
        auto& object = v.get<picojson::object>();
        if (object.count("uid") != 0 && object.count("path") != 0 && object["path"].get<std::string>().rfind('@', 0) == 0)
        {
            if (modules < scripted)
                object["js"] = picojson::value(script(modules));
            ++modules;
        }
        for (auto& [key, member] : object)
            walk(member);
    };
    walk(sound.get<picojson::object>()["layers"]);
    std::string out;
    Znt::serializeJson(sound, out);
    return out;
}

// A state whose module states each carry a failing "js" once opened a "Script Error" box for
// each, hundreds a load. The scripts a load queues show one box with their count and the first
// errors, and every other error is written to standard error; a single failure keeps its own
// box, and the sound loads all the same. The same through a preset loaded by name.
TEST(EngineScriptLimits, TheFailingModuleScriptsOfALoadShowOneBox)
{
    ScopedScriptLimits limits(50ms);
    const auto throwing = [](int k) { return "throw new Error('m" + std::to_string(k) + "');"; };
    const auto looping = [](int k) { return "for (var m" + std::to_string(k) + " = 0;;) {}"; };
    const struct
    {
        const char* what;
        bool byName; ///< loaded as a pack preset, else restored as the host's state
        int scripted; ///< module states with a script; -1: all
        std::function<std::string(int)> script;
        const char* first; ///< what the box names first
    } cases[] = {
        {"one script that throws", false, 1, throwing, "Error: m0"},
        {"every module script throws", false, -1, throwing, "Error: m0"},
        {"every module script loops", false, -1, looping, "Script \"for (var m0 = 0;;) {}\" was stopped after "},
        {"every module script of a preset throws", true, -1, throwing, "Error: m0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int modules = 0;
        std::string state = soundWithModuleScripts(32, c.scripted < 0 ? 1 << 20 : c.scripted, c.script, modules);
        const int count = c.scripted < 0 ? modules : c.scripted;
        if (c.scripted < 0)
            ASSERT_GT(count, 90) << "a state of many module scripts";
        Environment env;
        Content content = standardContent(std::string("module-scripts-") + std::to_string(&c - cases));
        content.preset("Scripted.zntp", state.c_str());
        Znt::V3SPERA* engine = env.open(content);
        env.alerts.clear();
        testing::internal::CaptureStderr();
        {
            V3Test::HangGuard guard(std::string("a load where ") + c.what);
            if (c.byName)
                engine->getEngineEvents()->loadPreset("", "Scripted.zntp");
            else
                engine->setChunk(state.data(), static_cast<VstInt32>(state.size()));
            EXPECT_TRUE(scriptErrors(env.alerts).empty()) << "the queued scripts have not run yet";
            engine->getGlobalEventsQueue().flushNow();
        }
        const std::string written = testing::internal::GetCapturedStderr();
        const std::vector<std::string> errors = scriptErrors(env.alerts);
        ASSERT_EQ(errors.size(), 1u);
        const std::string& box = errors.front();
        if (count == 1)
            EXPECT_EQ(box, c.first);
        else
        {
            const std::size_t kept = Znt::DukglueContextOwner::maxGatheredErrors;
            EXPECT_EQ(box.rfind(std::to_string(count) + " scripts failed while the sound loaded. The first 4:\n\n" + c.first, 0), 0u)
                << box;
            EXPECT_NE(box.find("The other " + std::to_string(count - static_cast<int>(kept)) + " are written to standard error."),
                      std::string::npos)
                << box;
            EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), count - static_cast<int>(kept)) << written.substr(0, 200);
            EXPECT_EQ(written.rfind("Script Error: ", 0), 0u) << written.substr(0, 200);
        }
        ASSERT_NE(engine->getInstrument(), nullptr);
        EXPECT_EQ(engine->getInstrument()->getLayers().size(), 32u) << "the sound loaded";
        // Later errors are shown at once again.
        env.alerts.clear();
        engine->evaluate("throw new Error('later');");
        EXPECT_EQ(scriptErrors(env.alerts), std::vector<std::string>{"Error: later"});
        Environment::close(engine);
    }
}
} // namespace

// Content scripts that never end, through the engine: a start script, a callback and a timer,
// looping, allocating without end or waiting. Each is stopped at its limits with one box naming
// it, and the engine goes on (its heap answers, presets load). The limits are short here so the
// test stays fast; the product's own are seconds.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/instrument/ZntInstrument.h"
#include "engine/script/DukglueContextOwner.h"
#include "tests/support/BoundedWait.h"

#include <chrono>
#include <functional>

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
} // namespace

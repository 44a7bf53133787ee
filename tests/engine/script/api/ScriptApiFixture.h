#pragma once

// An engine opened on a content folder, with the instrument test kinds registered ("iFx0",
// "iMod", "iUtil", "iOsc", ...), uids generated without the clock ("u1", "u2", ...), and a
// helper that evaluates a snippet and gives its result or "<ErrorName>: <message>".

#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "tests/engine/instrument/InstrumentTestKinds.h"
#include "tests/plugin/engine/EngineFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace ScriptApiTest
{
using namespace EngineTest;

inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/** A named pack with count parameters, presets "Init.zntp" and "Big Saw.zntp", and a start
    script that records what it saw of "plugin" before the instrument existed. */
inline Content scriptContent(const std::string& name, int count = 4)
{
    Content c(name);
    c.description(namedDescription());
    c.parameters(parametersJson(count));
    c.preset("Init.zntp", minimalPreset("Init"));
    c.preset("Big Saw.zntp", minimalPreset("Big Saw"));
    c.script("start.js", R"(
        var atStart = [plugin.instrument, plugin.getModule("x"), plugin.findModules("*").length,
                       plugin.programName, plugin.tags.length, plugin.bendRangeUp,
                       plugin.getParameterName(0), plugin.numExpansions].map(String).join(",");
        plugin.removeModule("x");
        plugin.saveUserPreset("");
    )");
    return c;
}

struct EngineOnContent
{
    Environment env;
    Content content;
    Znt::V3SPERA* engine = nullptr;
    int uidCounter = 0;

    explicit EngineOnContent(Content c) : content(std::move(c))
    {
        InstrumentTest::registerKinds();
        engine = env.open(content);
        if (Znt::ZntInstrument* i = instrument())
            i->setUidGenerator([this] { return "u" + std::to_string(++uidCounter); });
        env.alerts.clear();
    }
    ~EngineOnContent()
    {
        if (engine != nullptr)
            Environment::close(engine);
    }
    EngineOnContent(const EngineOnContent&) = delete;
    EngineOnContent& operator=(const EngineOnContent&) = delete;

    [[nodiscard]] Znt::ZntInstrument* instrument() const { return engine->getInstrument(); }

    /** The completion value of code as text; a thrown error as "Name: message". */
    std::string eval(const std::string& code)
    {
        return engine->evaluate("(function(){ try { return String((function(){ " + code +
                                " })()); } catch (e) { return e.name + ': ' + e.message; } })()");
    }
    /** Alerts shown so far, as "title|message" lines. */
    std::string alertText() const
    {
        std::string text;
        for (const auto& a : env.alerts.alerts())
            text += a.title + "|" + a.message + "\n";
        return text;
    }
};
/** An engine with a module of each place the module objects reach: a layer "L" with its effect
    "fxL", an instrument effect "fx", a global modulator "mod" and a parallel chain "chain". */
struct EngineWithModules : EngineOnContent
{
    explicit EngineWithModules(const std::string& name) : EngineOnContent(scriptContent(name))
    {
        Znt::ZntInstrument* i = instrument();
        Znt::ZntLayer* layer = i->addLayer();
        layer->assignUid("L");
        layer->addEffect("iFx0", "fxL");
        i->addEffect("iFx1", "fx");
        i->addModulator("iGMod", "mod");
        i->addEffect("@ParallelChain", "chain");
    }
};
} // namespace ScriptApiTest

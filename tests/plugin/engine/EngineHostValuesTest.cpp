// What the host shows of the engine's parameters, on the packed default content: every change the
// host did not make itself (a preset load, a state parked off the main thread, a script, a
// relation) reaches it as one automation call per changed parameter, from the main thread, on the
// idle call or the next main-timer tick; what the host set or restored itself is not sent back.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/content/ZntProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "tests/support/RecordingEditor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

namespace
{
using namespace EngineTest;

/** The automation calls the host saw since the last clear: index to the values, in order. */
std::map<int, std::vector<float>> automation(HostLog& host)
{
    std::lock_guard<std::mutex> lock(host.mutex);
    std::map<int, std::vector<float>> calls;
    for (const auto& [opcode, index, value] : host.calls)
        if (opcode == audioMasterAutomate)
            calls[index].push_back(value);
    return calls;
}

std::vector<float> valuesOf(Znt::V3SPERA& engine)
{
    std::vector<float> values;
    for (std::size_t i = 0; i < engine.parameterValues.size(); ++i)
        values.push_back(engine.getParameter(static_cast<VstInt32>(i)));
    return values;
}

std::string stateOf(Znt::V3SPERA& engine)
{
    void* data = nullptr;
    const VstInt32 size = engine.getChunk(&data);
    return size > 0 && data != nullptr ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

/** The state of a shipped preset, as an instance that loaded it saves it. */
std::string shippedState(Environment& env, const Content& c, const std::string& preset)
{
    Znt::V3SPERA* other = env.open(c);
    other->loadPresetFile(preset, "", false);
    std::string state = stateOf(*other);
    Environment::close(other);
    return state;
}

/** One main-thread pass with the editor closed (a main-timer tick) or open (its idle call). */
void mainThreadPass(Environment& env, Znt::V3SPERA& engine, bool editorOpen)
{
    if (editorOpen)
        engine.onIdle();
    else
        env.timer.advance(std::chrono::milliseconds(100));
}

void play(Znt::V3SPERA& engine, int blocks)
{
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    for (int i = 0; i < blocks; ++i)
        engine.processReplacing(nullptr, outputs, 64);
}
} // namespace

TEST(EngineHostValues, EveryChangeTheHostDidNotMakeReachesItOnce)
{
    Environment env;
    const Content c = packedDefaultContent("host-values");
    const std::string otafState = shippedState(env, c, "saw-otaf.zntp");
    const struct
    {
        const char* what;
        std::function<void(Znt::V3SPERA&)> change;
    } sources[] = {
        {"a preset loaded by name (the editor's browser, a script)",
         [](Znt::V3SPERA& e) { e.loadPresetFile("string-split.zntp", "", false); }},
        {"a state restored off the main thread, applied on the main thread later",
         [&](Znt::V3SPERA& e) {
             std::thread([&] { e.setChunk(const_cast<char*>(otafState.data()), static_cast<VstInt32>(otafState.size())); }).join();
         }},
        {"a script setting values", [](Znt::V3SPERA& e) { (void)e.evaluate("plugin.setParameter(masterPan, 0.2); plugin.setParameter(layerLevel, 0.6)"); }},
        {"the hidden Volume set by a script: its master moves, and its relation reports it at the next block",
         [](Znt::V3SPERA& e) {
             (void)e.evaluate("plugin.setParameter(volume, 0.4)");
             play(e, 4);
         }},
    };
    for (const bool editorOpen : {false, true})
        for (const auto& source : sources)
        {
            SCOPED_TRACE(std::string(source.what) + (editorOpen ? ", editor open" : ", editor closed"));
            Znt::V3SPERA* engine = env.open(c);
            engine->resume();
            if (editorOpen)
                engine->setEditor(new V3Test::RecordingEditor(engine));
            const std::vector<float> before = valuesOf(*engine);
            env.host.clear();
            source.change(*engine);
            mainThreadPass(env, *engine, editorOpen);

            const std::vector<float> after = valuesOf(*engine);
            const auto calls = automation(env.host);
            int changed = 0;
            for (std::size_t i = 0; i < after.size(); ++i)
            {
                const auto index = static_cast<VstInt32>(i);
                const auto found = calls.find(index);
                // One the host may not automate (the hidden Volume) is reported too: the host
                // shows it.
                if (after[i] == before[i])
                {
                    EXPECT_EQ(found, calls.end()) << "parameter " << i << " did not change but was reported";
                    continue;
                }
                ++changed;
                ASSERT_NE(found, calls.end()) << "parameter " << i << " changed from " << before[i] << " to " << after[i]
                                              << " and the host never heard of it";
                ASSERT_EQ(found->second.size(), 1u) << "parameter " << i << " reported more than once";
                EXPECT_EQ(found->second.front(), after[i]) << "parameter " << i;
                EXPECT_FLOAT_EQ(engine->getHostShownValue(index), after[i]);
            }
            EXPECT_GT(changed, 0) << "the change changed no host parameter";

            env.host.clear();
            play(*engine, 4);
            mainThreadPass(env, *engine, editorOpen);
            mainThreadPass(env, *engine, !editorOpen);
            EXPECT_TRUE(automation(env.host).empty()) << "a change is reported once, not on every pass";
            engine->suspend();
            Environment::close(engine);
        }
}

// The host's own changes (a value it sets, a state it restores on its main thread, after which
// it reads every parameter back) are not sent back to it; an edit made in the editor is reported
// once, at the edit.
TEST(EngineHostValues, WhatTheHostDidItselfIsNotSentBack)
{
    Environment env;
    const Content c = packedDefaultContent("host-own");
    const std::string otafState = shippedState(env, c, "saw-otaf.zntp");
    Znt::V3SPERA* engine = env.open(c);
    engine->resume();
    engine->setEditor(new V3Test::RecordingEditor(engine));
    AEffect* effect = engine->getAeffect();

    env.host.clear();
    effect->setParameter(effect, 0, 0.3f);
    std::thread([effect] { effect->setParameter(effect, 1, 0.7f); }).join();
    play(*engine, 2);
    engine->onIdle();
    env.timer.advance(std::chrono::milliseconds(100));
    // Only the hidden Volume, which mirrors Master Level and which the host did not set, is
    // told: the host shows it.
    EXPECT_EQ(automation(env.host), (std::map<int, std::vector<float>>{{6, {0.3f}}})) << "the host's own values came back to it";
    EXPECT_FLOAT_EQ(engine->getParameter(0), 0.3f);

    const std::vector<float> before = valuesOf(*engine);
    engine->setChunk(const_cast<char*>(otafState.data()), static_cast<VstInt32>(otafState.size()));
    EXPECT_NE(valuesOf(*engine), before) << "the restored state changed nothing";
    env.host.clear();
    engine->onIdle();
    env.timer.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(automation(env.host).empty()) << "a state the host restored itself was reported back";

    engine->setParameterAutomated(4, 0.1f);
    engine->onIdle();
    env.timer.advance(std::chrono::milliseconds(100));
    const auto calls = automation(env.host);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.begin()->first, 4);
    EXPECT_EQ(calls.begin()->second, std::vector<float>{0.1f}) << "an editor edit is one automation call";
    engine->suspend();
    Environment::close(engine);
}

// A preset loaded through the editor's browser, or a state the host restores, sets every host
// parameter the preset holds to the preset's value, whatever the host, a script or an earlier
// preset left there: the values an instance that only loaded the preset shows. The same holds
// for the second load of the same preset after the host moved its values.
TEST(EngineHostValues, APresetLoadOrAStateRestoreLeavesEveryHostValueAtThePresets)
{
    Environment env;
    const Content c = packedDefaultContent("host-preset-values");
    std::vector<std::string> presets;
    for (const auto& entry : fs::directory_iterator(fs::path(V3_SOURCE_DIR) / "content" / "presets"))
        if (entry.path().extension() == ".json")
            presets.push_back(entry.path().stem().string() + ".zntp");
    std::sort(presets.begin(), presets.end());
    ASSERT_GE(presets.size(), 10u);

    /** The host moves every parameter it may automate away from where it is. */
    const auto moveEveryValue = [](Znt::V3SPERA& e) {
        for (std::size_t i = 0; i < e.parameterValues.size(); ++i)
        {
            const auto index = static_cast<VstInt32>(i);
            if (e.canParameterBeAutomated(index))
                e.setParameter(index, e.getParameter(index) < 0.5f ? 0.87f : 0.13f);
        }
    };
    Znt::V3SPERA* engine = env.open(c);
    engine->resume();
    engine->setEditor(new V3Test::RecordingEditor(engine));
    for (const std::string& preset : presets)
    {
        SCOPED_TRACE(preset);
        const std::string state = shippedState(env, c, preset);
        Znt::V3SPERA* fresh = env.open(c);
        fresh->loadPresetFile(preset, "", false);
        const std::vector<float> expected = valuesOf(*fresh);
        // A parameter bound to no module of the preset (no text) is the engine's own: a load
        // leaves it where it stands.
        std::vector<bool> held;
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            char text[256] = {};
            fresh->getParameterDisplay(static_cast<VstInt32>(i), text);
            held.push_back(text[0] != '\0');
        }
        Environment::close(fresh);

        const struct
        {
            const char* what;
            std::function<void()> load;
        } loads[] = {
            {"loaded in the browser", [&] { engine->loadPresetFile(preset, "", false); }},
            {"loaded in the browser again", [&] { engine->loadPresetFile(preset, "", false); }},
            {"restored by the host", [&] { engine->setChunk(const_cast<char*>(state.data()), static_cast<VstInt32>(state.size())); }},
            {"restored by the host again", [&] { engine->setChunk(const_cast<char*>(state.data()), static_cast<VstInt32>(state.size())); }},
        };
        for (const auto& load : loads)
        {
            moveEveryValue(*engine);
            (void)engine->evaluate("plugin.setParameter(masterPan, 0.9)");
            play(*engine, 2);
            engine->onIdle();
            load.load();
            engine->onIdle();
            play(*engine, 2);
            engine->onIdle();
            const std::vector<float> got = valuesOf(*engine);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i)
            {
                if (!held[i])
                    continue;
                EXPECT_EQ(got[i], expected[i]) << load.what << ": parameter " << i;
                EXPECT_EQ(engine->getHostShownValue(static_cast<int>(i)), got[i]) << load.what << ": the host shows parameter " << i << " stale";
            }
        }
    }
    engine->suspend();
    Environment::close(engine);
}

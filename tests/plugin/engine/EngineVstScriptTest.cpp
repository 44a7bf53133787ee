// The global "plugin": what a new heap holds, argument checks, MIDI out, module search,
// other instances, quick slots and configuration, presets from scripts and file systems, on
// an engine opened on content written to a temporary folder.

#include "tests/engine/script/api/ScriptApiFixture.h"

#include "engine/content/ZntProject.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntModulator.h"
#include "engine/script/FileSystemScriptApi.h"
#include "engine/script/ScriptExtensions.h"
#include "engine/script/api/ModuleScriptApi.h"
#include "kernel/Configuration.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <tuple>

namespace
{
using namespace ScriptApiTest;

// Context creation ----

TEST(EngineVstScript, EveryNewHeapHoldsThePluginObjectWithNotificationsOff)
{
    EngineOnContent e(scriptContent("ctx-new-heap"));
    EXPECT_EQ(e.eval("return typeof plugin.createTimer"), "function");
    EXPECT_EQ(e.eval("return plugin.wantParametersNotifications"), "false");
    EXPECT_EQ(e.eval("plugin.wantParametersNotifications = true; return plugin.wantParametersNotifications"), "true");
    e.engine->loadProjectFromPath(e.engine->getProjectPath());
    EXPECT_EQ(e.eval("return typeof plugin.createTimer"), "function") << "the new heap's plugin answers createTimer";
    EXPECT_EQ(e.eval("return plugin.wantParametersNotifications"), "false");
    EXPECT_EQ(e.eval("return plugin.version === plugin.getVersion() && plugin.version"), e.engine->version);
    EXPECT_EQ(e.eval("return plugin.isPlintrax"), "false");
    EXPECT_EQ(e.eval("return '[' + plugin.getRemoteFile('http://x') + ']'"), "[]");
    EXPECT_EQ(e.eval("return plugin.installDirectory"), e.engine->installDirectory());
}

void defineExtensionGlobal(duk_context* ctx)
{
    duk_push_string(ctx, "engine extension");
    duk_put_global_string(ctx, "extensionMark");
}

void defineModuleExtension(duk_context* ctx)
{
    Znt::ScriptBinding::registerMethod(ctx, "extensionProbe", +[](Znt::ZntPlugin* m) { return m->getUid(); });
}

TEST(EngineVstScript, ExtensionsRunOnEveryNewHeap)
{
    Znt::addEngineScriptExtension(&defineExtensionGlobal);
    Znt::addModuleScriptExtension(&defineModuleExtension);
    EngineOnContent e(scriptContent("ctx-extensions"));
    ASSERT_NE(e.instrument()->addEffect("iFx1", "fx"), nullptr);
    EXPECT_EQ(e.eval("return extensionMark"), "engine extension");
    EXPECT_EQ(e.eval("return plugin.getEffect('fx').extensionProbe()"), "fx") << "a module method added from outside";
}

TEST(EngineVstScript, ReadOnlyMembersRefuseWrites)
{
    EngineOnContent e(scriptContent("ctx-read-only"));
    for (const char* member : {"version", "installDirectory", "project", "instrument", "numExpansions",
                               "numUserInstruments", "updateServer", "isPlintrax"})
        EXPECT_EQ(e.eval(std::string("plugin.") + member + " = 1"), "TypeError: Property does not have getter or setter.")
            << member;
}

TEST(EngineVstScript, ArgumentKindsGiveTheBindingLayersMessages)
{
    EngineOnContent e(scriptContent("ctx-arguments"));
    const std::tuple<const char*, const char*> cases[] = {
        {"plugin.getRemoteFile(3)", "Error: Argument 0: expected std::string, got number"}, // owned string
        {"plugin.loadUserPreset(3)", "Error: Argument 0: expected string, got number"},     // borrowed text
        {"plugin.getModule(3)", "Error: Argument 0: expected std::string, got number"},
        {"plugin.setParameter(0, true)", "Error: Argument 1: expected float, got boolean"},
        {"plugin.enableParameterAutomation(0, 1)", "Error: Argument 1: expected bool, got number"},
        {"plugin.tags = 'a'", "TypeError: Argument 0: expected array, got string"},
        // An element is read one past the setter's one declared argument.
        {"plugin.tags = ['a', 2]", "Error: Argument 1: expected std::string, got number"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(e.eval(code), expected) << code;
}

TEST(EngineVstScript, StartScriptsRunBeforeTheInstrumentAndGetEmptyAnswers)
{
    EngineOnContent e(scriptContent("ctx-start"));
    // instrument, getModule, findModules, programName, tags, bendRangeUp, a parameter name, packs
    EXPECT_EQ(e.eval("return atStart"), "null,null,0,,0,0,P0,1");
    EXPECT_EQ(e.alertText(), "") << "removeModule and saveUserPreset did nothing without an instrument";
    EXPECT_EQ(e.eval("return plugin.instrument !== null && plugin.instrument === plugin.instrument"), "true");
}

TEST(EngineVstScript, ParametersDescriptionAndServer)
{
    EngineOnContent e(scriptContent("parameters", 4));
    const std::tuple<const char*, const char*> cases[] = {
        {"plugin.getParameterName(1)", "P1"},
        {"'[' + plugin.getParameterName(-1) + ']'", "[]"},
        {"(plugin.setParameter(1, 0.25), plugin.getParameter(1))", "0.25"},
        {"(plugin.setParameter(99, 0.25), plugin.getParameter(99))", "0"},
        {"plugin.isParameterAutomationEnabled(2)", "false"}, // "cba": false
        {"(plugin.enableParameterAutomation(99, true), plugin.isParameterAutomationEnabled(99))", "false"},
        {"(plugin.setParameterAutomated(0, 0.5), plugin.getParameter(0))", "0.5"},
        {"plugin.getPluginDescriptionProperty('vstid', 'none')", "EnTs"},
        {"plugin.getPluginDescriptionProperty('missing', 'none')", "none"},
        {"plugin.getPluginDescriptionProperty('isSynth', 'not text')", "not text"},
        {"plugin.updateServer", Znt::ZntProject::kDefaultUpdateServer},
        {"(plugin.programName = 'Renamed', plugin.instrument.getModule('x'), plugin.programName)", "Renamed"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(e.eval(std::string("return ") + code), expected) << code;
}

TEST(EngineVstScript, QuickSlotLoadRestoresTheSavedState)
{
    EngineOnContent e(scriptContent("quick-load"));
    e.eval("plugin.stash = 'kept'; plugin.saveQuickSlotPreset('slotB'); plugin.stash = 'changed'");
    e.eval("plugin.loadQuickSlotPreset('slotB')");
    EXPECT_EQ(e.eval("return plugin.stash"), "kept");
}

// Modules ----

TEST(EngineVstScript, FindModulesMatchesSuffixPatternsAndExactUids)
{
    EngineOnContent e(scriptContent("find-modules"));
    Znt::ZntInstrument* i = e.instrument();
    ASSERT_NE(i->addModulator("iMod", "Lfo"), nullptr);
    ASSERT_NE(i->addEffect("iFx1", "MyOsc"), nullptr);
    ASSERT_NE(i->addEffect("iFx1", "Osc1"), nullptr);
    const std::tuple<const char*, const char*> cases[] = {
        {"*Osc", "MyOsc"},         // Osc1 does not end with Osc
        {"*", "Lfo,MyOsc,Osc1"},   // every module, in byte order (the instrument is no module)
        {"Lfo", "Lfo"},
        {"Osc", ""},               // exact: no module is called Osc
        {"", ""},
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(e.eval(std::string("return plugin.findModules('") + pattern + "').join(',')"), expected) << pattern;
    EXPECT_EQ(e.eval("return plugin.getModulator('Lfo') !== null && plugin.getModulator('MyOsc') === null"), "true");
    EXPECT_EQ(e.eval("return plugin.getEffect('MyOsc') === plugin.getModule('MyOsc')"), "true");
}

// A uid that is not UTF-8 (a preset's own names) reaches scripts with U+FFFD in place of its
// bad bytes, and that form finds the module again: the front end's pages list modules by uid.
TEST(EngineVstScript, AModuleWhoseUidIsNotUtf8IsFoundByTheFormScriptsSee)
{
    EngineOnContent e(scriptContent("hostile-uids"));
    Znt::ZntInstrument* i = e.instrument();
    ASSERT_NE(i->addModulator("iMod", "Lfo\xFF"), nullptr);
    ASSERT_NE(i->addEffect("iFx1", "Fx\xC3("), nullptr);
    ASSERT_NE(i->addEffect("iFx1", "Plain"), nullptr);
    EXPECT_EQ(e.eval("return plugin.findModules('*').map(function(u) { var m = plugin.getModule(u);"
                     " return m ? u.toUpperCase() + (m === plugin.getModule(u)) : u + '?'; }).join(',')"),
              "FX\xEF\xBF\xBD(true,LFO\xEF\xBF\xBDtrue,PLAINtrue");
    EXPECT_EQ(e.eval("return plugin.findModules('Lfo\\ufffd').length + ' ' + (plugin.getModulator('Lfo\\ufffd') !== null)"
                     " + ' ' + (plugin.getEffect('Lfo\\ufffd') === null) + ' ' + plugin.findModules('*\\ufffd(').join()"),
              "1 true true Fx\xEF\xBF\xBD(");
}

// MIDI out (F2) ----

TEST(EngineVstScript, MidiFromScriptsKeepsChannelAndDataBytesInRange)
{
    EngineOnContent e(scriptContent("midi-out"));
    std::vector<std::string> sent;
    picoevents::ScopedCallbacksHolder holder;
    Znt::EnginePluginEvents* hub = e.engine->getEngineEvents();
    holder.subscribe(hub->sendNoteOn, [&](unsigned char key, unsigned char velocity, unsigned char channel, bool toHost) {
        sent.push_back("on " + std::to_string(channel) + " " + std::to_string(key) + " " + std::to_string(velocity) +
                       (toHost ? " host" : ""));
    });
    holder.subscribe(hub->sendControlChange, [&](unsigned char cc, unsigned char value, unsigned char channel, bool toHost) {
        sent.push_back("cc " + std::to_string(channel) + " " + std::to_string(cc) + " " + std::to_string(value) +
                       (toHost ? " host" : ""));
    });
    e.eval("plugin.sendNoteOn(0, 300, 100)"); // 300 is 44 in 8 bits
    e.eval("plugin.sendMidiCC(1, 7, 200)");   // 200 is 72 in 7 bits
    // A channel past 15 would turn a note-on (0x90) into another message kind: refused.
    e.eval("plugin.sendNoteOn(16, 60, 100); plugin.sendNoteOn(32, 60, 100); plugin.sendMidiCC(255, 7, 1)");
    const std::vector<std::string> expected{"on 0 44 100 host", "cc 1 7 72 host"};
    EXPECT_EQ(sent, expected);
}

// Other instances ----

TEST(EngineVstScript, RunOnAllInstancesOrdersThisInstanceByMode)
{
    EngineOnContent a(scriptContent("instances-a"));
    EXPECT_EQ(a.eval("return JSON.stringify(plugin.runOnAllInstances('1+1', 0))"), "[]") << "only this instance";
    EXPECT_EQ(a.eval("return JSON.stringify(plugin.runOnAllInstances('1+1', 1))"), "[\"2\"]");

    Content other = scriptContent("instances-b");
    Znt::V3SPERA* b = a.env.open(other);
    a.engine->evaluate("var who = 'A'");
    b->evaluate("var who = 'B'");
    EXPECT_EQ(a.eval("return plugin.runOnAllInstances('who', 1).join()"), "A,B");
    EXPECT_EQ(a.eval("return plugin.runOnAllInstances('who', 2).join()"), "B,A");
    EXPECT_EQ(a.eval("return plugin.runOnAllInstances('who', 7).join()"), "B");
    a.env.alerts.clear();
    EXPECT_EQ(a.eval("return plugin.runOnAllInstances('throw new Error(\"x\")', 0).join()"), "throw new Error(\"x\")")
        << "a failing instance gives the code back";
    EXPECT_EQ(a.alertText(), "Script Error|Error: x\n");
    Environment::close(b);
}

TEST(EngineVstScript, CodeThatRunsItselfOnTheOtherInstancesEnds)
{
    // Two heaps passing the code back and forth, each counting only its half of the chain
    // against its depth limit: it ends there, with one box.
    EngineOnContent a(scriptContent("instances-loop-a"));
    Content other = scriptContent("instances-loop-b");
    Znt::V3SPERA* b = a.env.open(other);
    const std::string again = "var again = 'depth = (typeof depth === \\'number\\' ? depth : 0) + 1; "
                              "plugin.runOnAllInstances(again, 7)'";
    a.engine->evaluate(again);
    b->evaluate(again);
    a.env.alerts.clear();
    EXPECT_EQ(a.eval("plugin.runOnAllInstances(again, 7); return 'went on'"), "went on");
    EXPECT_GT(std::stoi(a.eval("return depth")) + std::stoi(b->evaluate("depth")), 100);
    const auto alerts = a.env.alerts.alerts();
    ASSERT_EQ(alerts.size(), 1u) << "one box";
    EXPECT_EQ(alerts[0].title, "Script Error");
    EXPECT_EQ(alerts[0].message, "RangeError: calls nested too deep (the script engine's limit of native calls)")
        << "what ended it, not the bare \"Error\"";
    EXPECT_EQ(a.eval("return 'a runs'"), "a runs");
    EXPECT_EQ(b->evaluate("'b runs'"), "b runs");
    Environment::close(b);
}

TEST(EngineVstScript, CodeThatRunsItselfRoundManyInstancesEndsBeforeTheStackDoes)
{
    // Each instance in turn passes the code on to the next: every heap counts only its share of
    // the chain against its depth limit, so twelve of them nested twelve times as deep as one
    // (it ran the thread out of stack). Half the stack is the scripts' at most.
    constexpr int kInstances = 12;
    EngineOnContent first(scriptContent("instances-round-0"));
    std::vector<Content> contents;
    std::vector<Znt::V3SPERA*> engines{first.engine};
    for (int i = 1; i < kInstances; ++i)
    {
        contents.push_back(scriptContent("instances-round-" + std::to_string(i)));
        engines.push_back(first.env.open(contents.back()));
    }
    for (int i = 0; i < kInstances; ++i)
        engines[static_cast<std::size_t>(i)]->evaluate(
            "var me = " + std::to_string(i) + ", depth = 0; function step(t) { if (t !== me) return; ++depth; "
            "plugin.runOnAllInstances('step(' + (me + 1) % " + std::to_string(kInstances) + " + ')', 7); }");
    first.env.alerts.clear();
    EXPECT_EQ(first.eval("step(0); return 'went on'"), "went on");
    int depth = 0;
    for (Znt::V3SPERA* e : engines)
        depth += std::stoi(e->evaluate("depth"));
    EXPECT_GT(depth, 100);
    // The turns near the limit fail in every instance the unwinding chain still reaches: the
    // chain shows one box for them all (it showed one for each).
    const auto alerts = first.env.alerts.alerts();
    EXPECT_EQ(alerts.size(), 1u) << "one box for the chain";
    const std::string message = alerts.empty() ? std::string() : alerts[0].message;
    EXPECT_EQ(message.rfind("RangeError: calls nested too deep (the script engine's limit of native calls)", 0), 0u) << message;
    EXPECT_NE(message.find(" more in the instances the code ran round)"), std::string::npos) << message;
    for (Znt::V3SPERA* e : engines)
        EXPECT_EQ(e->evaluate("'runs'"), "runs");
    for (std::size_t i = 1; i < engines.size(); ++i)
        Environment::close(engines[i]);
}

TEST(EngineVstScript, EndlessCodeRunOnTheOtherInstancesShowsOneBoxForTheChain)
{
    // Each other instance stops the endless code at its own time limit: one box for them all.
    EngineOnContent first(scriptContent("instances-endless-0"));
    const Znt::ScriptLimits before = Znt::DukglueContextOwner::getDefaultLimits();
    Znt::ScriptLimits quick = before;
    quick.time = std::chrono::milliseconds(40);
    Znt::DukglueContextOwner::setDefaultLimits(quick); // the others only: the first keeps 5 s
    std::vector<Content> contents;
    std::vector<Znt::V3SPERA*> others;
    for (int i = 1; i <= 3; ++i)
    {
        contents.push_back(scriptContent("instances-endless-" + std::to_string(i)));
        others.push_back(first.env.open(contents.back()));
    }
    Znt::DukglueContextOwner::setDefaultLimits(before);
    first.env.alerts.clear();
    EXPECT_EQ(first.eval("plugin.runOnAllInstances('while (true) {}', 7); return 'went on'"), "went on");
    const auto alerts = first.env.alerts.alerts();
    EXPECT_EQ(alerts.size(), 1u) << "one box, not one for each instance";
    const std::string message = alerts.empty() ? std::string() : alerts[0].message;
    EXPECT_NE(message.find("was stopped after"), std::string::npos) << message;
    EXPECT_NE(message.find("(and 2 more in the instances the code ran round)"), std::string::npos) << message;
    first.env.alerts.clear();
    EXPECT_EQ(first.eval("return plugin.runOnAllInstances('6 * 7', 1).join()"), "42,42,42,42");
    EXPECT_TRUE(first.env.alerts.alerts().empty()) << "a chain that fails nowhere shows nothing";
    EXPECT_EQ(first.engine->evaluate("throw new Error('after')"), "");
    EXPECT_EQ(first.env.alerts.alerts().size(), 1u) << "an error after the chain shows its own box at once";
    for (Znt::V3SPERA* e : others)
        Environment::close(e);
}

// Quick slots and configuration ----

TEST(EngineVstScript, QuickSlotsAndPropertiesStayInMemoryUntilWritten)
{
    EngineOnContent e(scriptContent("config"));
    Tolvane::Configuration* config = e.engine->Tolvane::VstPlugin::getConfiguration();
    ASSERT_NE(config, nullptr);
    e.eval("plugin.saveQuickSlotPreset('slotA')");
    EXPECT_EQ(e.eval("return plugin.getQuickSlotPresetName('slotA')"), "Init") << "the slot holds the program name";
    EXPECT_EQ(e.eval("return plugin.getConfigurationProperty('colour', 'none')"), "none");
    e.eval("plugin.setConfigurationProperty('colour', 'teal')");
    EXPECT_EQ(e.eval("return plugin.getConfigurationProperty('colour', 'none')"), "teal");
    EXPECT_EQ(readText(config->getPath()).find("slotA"), std::string::npos) << "nothing written yet";
    e.eval("plugin.writeConfiguration()");
    const std::string written = readText(config->getPath());
    EXPECT_NE(written.find("\"slotA\""), std::string::npos);
    EXPECT_NE(written.find("\"teal\""), std::string::npos);
    // A script filling the configuration past its bound gets an error, and what it held stays.
    EXPECT_EQ(e.eval("var s = 'x'; for (var i = 0; i < 20; i++) s += s; var n = 0;"
                     "for (; n < 40; n++) plugin.setConfigurationProperty('filler' + n, s); return n"),
              "Error: the configuration would hold more than 16 MiB of text");
    EXPECT_EQ(e.eval("return plugin.getConfigurationProperty('colour', 'none')"), "teal");
    EXPECT_EQ(e.eval("return plugin.getQuickSlotPresetName('slotA')"), "Init");
}

TEST(EngineVstScript, OversamplingIsClampedToZeroToFour)
{
    EngineOnContent e(scriptContent("oversampling"));
    EXPECT_EQ(e.eval("plugin.oversampling = 9; return plugin.oversampling"), "4");
    EXPECT_EQ(e.eval("plugin.oversampling = 2; return plugin.oversampling"), "2");
    EXPECT_EQ(e.eval("plugin.oversampling = -3; return plugin.oversampling"), "0");
}

TEST(EngineVstScript, ExpansionLookupsOutOfRangeGiveNull)
{
    EngineOnContent e(scriptContent("packs"));
    EXPECT_EQ(e.eval("return [plugin.getExpansion(-1), plugin.getExpansion(plugin.numExpansions)].join()"), ",");
    EXPECT_EQ(e.eval("return plugin.getExpansion(0) === plugin.project.getExpansion(0)"), "true");
    EXPECT_EQ(e.eval("return plugin.getExpansionById('HOME') === plugin.project.userExpansion"), "true");
    EXPECT_EQ(e.eval("return '[' + plugin.getUserInstrument(99) + ']'"), "[]");
}

// Presets from scripts (U3) ----

TEST(EngineVstScript, UserPresetPathsStayInsideTheUserPresets)
{
    EngineOnContent e(scriptContent("user-presets"));
    const fs::path user = e.engine->getProject()->getUserContentFolder();
    writeFile(user / "presets" / "sub" / "Good.zntp", minimalPreset("Good"));
    writeFile(user / "Outside.zntp", minimalPreset("Outside"));
    e.eval("plugin.loadUserPreset('../Outside.zntp')");
    e.eval("plugin.loadUserPreset('" + (user / "Outside.zntp").string() + "')");
    EXPECT_EQ(e.instrument()->getName(), "Init") << "paths leaving presets/ are refused";
    e.eval("plugin.loadUserPreset('sub\\\\Good.zntp')");
    EXPECT_EQ(e.instrument()->getName(), "Good") << "a backslash is a folder separator";

    e.eval("plugin.saveUserPreset('../../Evil:<x>')");
    EXPECT_FALSE(fs::exists(user / "Evil.zntp"));
    EXPECT_FALSE(fs::exists(user.parent_path() / "Evil.zntp"));
    EXPECT_TRUE(fs::exists(user / "presets" / "....Evilx.zntp")) << "slashes, colons and brackets are removed";
    EXPECT_EQ(e.eval("return plugin.programName"), "../../Evil:<x>");

    // An existing preset is replaced only when the user agrees.
    writeFile(user / "presets" / "Mine.zntp", "old");
    e.env.alerts.clear();
    e.env.alerts.queueAnswers({1});
    e.eval("plugin.saveUserPreset('Mine')");
    ASSERT_EQ(e.env.alerts.alerts().size(), 1u);
    EXPECT_EQ(e.env.alerts.alerts()[0].message, "presets/Mine.zntp already exists. Overwrite it ?");
    EXPECT_EQ(readText(user / "presets" / "Mine.zntp"), "old") << "declined";
    e.env.alerts.queueAnswers({0});
    e.eval("plugin.saveUserPreset('Mine')");
    EXPECT_NE(readText(user / "presets" / "Mine.zntp"), "old") << "accepted";
}

TEST(EngineVstScript, AStateNamesThePresetItCameFromWhereTwoShareATitle)
{
    // A user "Big Saw" beside the pack's Big Saw: the state a host keeps must say which one the
    // sound came from, or a restore marks the pack's row (the first of that title).
    EngineOnContent e(scriptContent("preset-origin"));
    const auto origin = [&] { return e.eval("return plugin.presetOrigin"); };
    const auto chunk = [&] {
        void* data = nullptr;
        const VstInt32 size = e.engine->getChunk(&data, false);
        return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    const auto restore = [&](std::string text) { e.engine->setChunk(text.data(), static_cast<VstInt32>(text.size()), false); };
    const std::string loadPackBigSaw = "var p = plugin.getExpansion(0); for (var i = 0; i < p.numPresets; i++)"
                                       " if (p.getPreset(i) == 'Big Saw.zntp') p.loadPreset(i);";
    e.eval(loadPackBigSaw);
    EXPECT_EQ(origin(), "Big Saw.zntp");
    const std::string fromPack = chunk();

    e.eval("plugin.saveUserPreset('Big Saw')");
    const fs::path user = e.engine->getProject()->getUserContentFolder();
    ASSERT_TRUE(fs::exists(user / "presets" / "Big Saw.zntp"));
    EXPECT_EQ(origin(), "<HOME>:Big Saw.zntp") << "the saved sound is the user's preset";
    const std::string fromUser = chunk();

    e.eval(loadPackBigSaw);
    EXPECT_EQ(origin(), "Big Saw.zntp");
    restore(fromUser);
    EXPECT_EQ(origin(), "<HOME>:Big Saw.zntp") << "a restore names the preset the state came from";
    EXPECT_EQ(e.eval("return plugin.programName"), "Big Saw");
    restore(fromPack);
    EXPECT_EQ(origin(), "Big Saw.zntp");

    // A save the user declines (the file is kept) leaves the origin; a preset file loaded by
    // name is that file, whatever origin its state names.
    e.env.alerts.queueAnswers({1});
    e.eval("plugin.saveUserPreset('Big Saw')");
    EXPECT_EQ(origin(), "Big Saw.zntp") << "the kept file is not the sound";
    writeFile(user / "presets" / "Other.zntp", fromPack);
    e.eval("plugin.loadUserPreset('Other.zntp')");
    EXPECT_EQ(origin(), "<HOME>:Other.zntp");

    // A state without the key (older ones) or with one that leaves its pack names no origin.
    std::string old = fromUser;
    const std::string key = "\"presetOrigin\":\"<HOME>:Big Saw.zntp\",";
    const auto at = old.find(key);
    ASSERT_NE(at, std::string::npos) << old.substr(0, 400);
    for (const std::string& replacement : {std::string(), std::string("\"presetOrigin\":\"../Big Saw.zntp\","),
                                           std::string("\"presetOrigin\":\"<HOME>:/etc/x.zntp\","),
                                           std::string("\"presetOrigin\":7,")})
    {
        restore(fromUser);
        std::string text = old;
        text.replace(at, key.size(), replacement);
        restore(text);
        EXPECT_EQ(e.eval("return plugin.programName + '|' + plugin.presetOrigin"), "Big Saw|") << replacement;
    }
}

// File systems (U6) ----

TEST(EngineVstScript, OnlyFileSystemsTheScriptMadeCanBeDestroyed)
{
    EngineOnContent e(scriptContent("destroy-fs"));
    const fs::path made = e.content.root / "made";
    EXPECT_EQ(e.eval("u = plugin.project.userFilesystem; plugin.destroyFilesystem(u)"),
              "Error: destroyFilesystem: only file systems made by createFilesystem can be destroyed");
    EXPECT_EQ(e.eval("u.save('presets/x.txt', 'kept'); return u.load('presets/x.txt')"), "kept")
        << "the user file system still works";
    EXPECT_EQ(e.eval("plugin.destroyFilesystem(null); return 'ok'"), "ok");
    EXPECT_EQ(e.eval("m = plugin.createFilesystem('" + made.string() + "'); m.save('a.txt', 'hi'); return m.load('a.txt')"),
              "hi");
    EXPECT_EQ(e.engine->getScriptFileSystems().size(), 1u);
    EXPECT_EQ(e.eval("plugin.destroyFilesystem(m); return m.load('a.txt')"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(e.engine->getScriptFileSystems().size(), 0u);
}

// A pack's script opens file systems inside the product's folders or a path the user picked,
// never elsewhere: a folder outside is neither made nor opened.
TEST(EngineVstScript, AFileSystemOutsideTheProductsFoldersIsRefused)
{
    EngineOnContent e(scriptContent("outside-fs"));
    const fs::path outside = V3Test::testTemp() / ("v3-outside-fs-" + std::to_string(::getpid()));
    fs::remove_all(outside);
    fs::create_directories(outside / "home");
    std::ofstream(outside / "home/secret.txt") << "key";
    for (const fs::path& p : {outside / "home", outside / "made", e.content.root / ".." / "sibling"})
    {
        EXPECT_EQ(e.eval("plugin.createFilesystem('" + p.string() + "')"),
                  "Error: createFilesystem: \"" + p.string()
                      + "\" is outside the product's folders and the paths chosen in a file selector")
            << p;
    }
    EXPECT_FALSE(fs::exists(outside / "made"));
    EXPECT_EQ(e.engine->getScriptFileSystems().size(), 0u);
    const fs::path mine = fs::path(e.engine->getProject()->getUserContentFolder()) / "mine";
    EXPECT_EQ(e.eval("u = plugin.createFilesystem('" + mine.string() + "'); u.save('a.txt', 'in'); return u.load('a.txt')"), "in")
        << "the user's data folder";
    Znt::noteChosenPaths({(outside / "home").string()});
    EXPECT_EQ(e.eval("h = plugin.createFilesystem('" + (outside / "home").string() + "'); return h.load('secret.txt')"), "key")
        << "a folder the user picked in a file selector";
    fs::remove_all(outside);
}
} // namespace

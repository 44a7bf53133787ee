// The instrument's script members: lookups and adds, the parameter definitions, the saved
// parameter state, and the tuning and bend settings mirrored in the configuration.

#include "tests/engine/script/api/ScriptApiFixture.h"

#include "engine/content/ZntProject.h"
#include "kernel/Configuration.h"

namespace
{
using namespace ScriptApiTest;

/** An instrument with a layer "L" holding an effect "fxL" and an oscillator "osc", and
    instrument-level modules "fx", "mod" and "util". */
struct InstrumentFixture : EngineOnContent
{
    explicit InstrumentFixture(const std::string& name) : EngineOnContent(scriptContent(name))
    {
        Znt::ZntInstrument* i = instrument();
        Znt::ZntLayer* layer = i->addLayer();
        layer->assignUid("L");
        layer->addEffect("iFx0", "fxL");
        layer->addOscillator("iOsc", "osc");
        i->addEffect("iFx1", "fx");
        i->addModulator("iMod", "mod");
        i->addUtility("iUtil", "util");
    }
};

TEST(InstrumentScriptApi, LookupsAnswerByKindAndKeepTheirObjects)
{
    InstrumentFixture e("lookups");
    const std::tuple<const char*, const char*> cases[] = {
        {"i.getModule('fxL') !== null && i.getModule('fx') !== null && i.getModule('L') !== null", "true"},
        {"i.getModulator('fx')", "null"}, // an effect is no modulator
        {"i.getModule('')", "null"},
        {"i.getModule('nobody')", "null"},
        {"i.getEffect('fxL') === i.getModule('fxL')", "true"},
        {"i.getOscillator('osc').uid", "osc"},
        {"i.getLayer('L').uid", "L"},
        {"i.getMidiPlayer('fx')", "null"},
        {"i.getUtility('util') !== null", "true"},
        {"(i.getModule('mod').note = 'mine', i.getModulator('mod').note)", "mine"},
        // A module met through getModule already has its kind's members.
        {"typeof i.getModule('mod').createLink", "function"},
        {"typeof i.getModule('osc').getLayer", "function"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(e.eval(std::string("var i = plugin.instrument; return ") + code), expected) << code;
}

TEST(InstrumentScriptApi, TheUtilityAnswersNoModuleMember)
{
    InstrumentFixture e("utility");
    EXPECT_EQ(e.eval("var u = plugin.instrument.getUtility('util'); return [typeof u.uid, typeof u.setParameter].join()"),
              "undefined,undefined");
}

TEST(InstrumentScriptApi, AddsPlaceModulesByLayerAndWantedUid)
{
    InstrumentFixture e("adds");
    // Instrument level: a taken uid is never displaced; the new module keeps a generated one.
    EXPECT_EQ(e.eval("var n = plugin.instrument.addEffect('iFx1', 'mod', ''); return n.uid !== 'mod' && n.uid !== ''"),
              "true");
    EXPECT_EQ(e.eval("return plugin.instrument.getModulator('mod') !== null"), "true");
    EXPECT_EQ(e.eval("return plugin.instrument.addModulator('iMod', 'lfo2', '').uid"), "lfo2");
    // Layer rack: the wanted uid replaces the rack's module of that uid.
    EXPECT_EQ(e.eval("old = plugin.instrument.getEffect('fxL'); var n = plugin.instrument.addEffect('iFx0', 'fxL', 'L');"
                     "return n.uid + ' ' + (n === plugin.instrument.getEffect('fxL'))"),
              "fxL true");
    EXPECT_EQ(e.eval("return old.uid"), "Error: Invalid native object for 'this'") << "the replaced module is gone";
    const std::tuple<const char*, const char*> nulls[] = {
        {"addOscillator('iOsc', 'o2', '')", "oscillators live only in layers"},
        {"addOscillator('iOsc', 'o2', 'fx')", "fx is no layer"},
        {"addEffect('noSuchType', '', '')", "unknown type"},
        {"addMidiPlayer('iMidi', '', 'nowhere')", "no such layer"},
    };
    for (const auto& [call, why] : nulls)
        EXPECT_EQ(e.eval(std::string("return plugin.instrument.") + call), "null") << why;
    EXPECT_EQ(e.eval("return plugin.instrument.getModule('o2')"), "null");
    EXPECT_EQ(e.eval("var l = plugin.instrument.addLayer('ignored', ''); return l !== null && l.uid !== ''"), "true");
    EXPECT_EQ(e.eval("plugin.instrument.addLayer(3, '')"), "Error: Argument 0: expected std::string, got number");
    EXPECT_EQ(e.eval("return plugin.instrument.addUtility('iUtil', 'u9').uid"), "undefined")
        << "the utility object has no uid member";
}

TEST(InstrumentScriptApi, RemovedModulesDetachTheirScriptObjects)
{
    InstrumentFixture e("remove");
    EXPECT_EQ(e.eval("held = plugin.instrument.getModule('fx'); return held.uid"), "fx");
    e.eval("plugin.instrument.removeModule('fx')");
    EXPECT_EQ(e.eval("return plugin.instrument.getModule('fx')"), "null");
    EXPECT_EQ(e.eval("return held.uid"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(e.eval("plugin.instrument.removeModule('nobody'); return 'ok'"), "ok");
}

TEST(InstrumentScriptApi, ParameterDefinitionsAndOutOfRangeIndexes)
{
    EngineOnContent e(scriptContent("params", 4));
    const std::tuple<const char*, const char*> cases[] = {
        {"i.numParameters", "4"},
        {"i.numParameterGroups", "1"},
        {"i.getParameterName(1)", "P1"},
        {"'[' + i.getParameterName(-1) + ']'", "[]"},
        {"i.getParameterGroup(0)", "0"},
        {"i.getParameterGroup(-1)", "-1"},
        {"i.getParameterGroup(i.numParameters)", "-1"},
        {"i.getParameterGroupName(0)", "Main"},
        {"'[' + i.getParameterGroupName(1) + ']'", "[]"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(e.eval(std::string("var i = plugin.instrument; return ") + code), expected) << code;
    for (const char* member : {"project", "numParameters", "numParameterGroups", "currentPresetSourceProject",
                               "currentPresetExpansion", "tuningDescription"})
        EXPECT_EQ(e.eval(std::string("plugin.instrument.") + member + " = 1"),
                  "TypeError: Property does not have getter or setter.")
            << member;
}

TEST(InstrumentScriptApi, ScriptDataAndPresetSource)
{
    EngineOnContent e(scriptContent("data"));
    EXPECT_EQ(e.eval("plugin.instrument.tags = ['warm', 'pad']; return plugin.tags.join()"), "warm,pad");
    EXPECT_EQ(e.eval("plugin.stash = 'x=1'; return plugin.instrument.stash"), "x=1");
    EXPECT_EQ(e.eval("return plugin.instrument.currentPresetExpansion === plugin.project.getExpansion(0)"), "true");
    EXPECT_EQ(e.eval("return plugin.instrument.currentPresetSourceProject"), e.instrument()->sourceProject);
}

TEST(InstrumentScriptApi, SaveParamsStateWritesACleanNameWithoutAsking)
{
    EngineOnContent e(scriptContent("params-state"));
    const fs::path presets = fs::path(e.engine->getProject()->getUserContentFolder()) / "presets";
    e.instrument()->setName("My/Pad: \"1\"");
    writeFile(presets / "MyPad 1-params.zntp", "old");
    e.env.alerts.queueAnswers({1}); // a question would be answered "no"
    e.eval("plugin.instrument.saveParamsState()");
    const std::string written = readText(presets / "MyPad 1-params.zntp");
    EXPECT_NE(written.find("\"params\""), std::string::npos) << "replaced without asking: " << written;
    EXPECT_EQ(e.eval("return plugin.project.userExpansion.numPresets"), "1");
    // The user folder is the process's: later tests count its presets.
    fs::remove(presets / "MyPad 1-params.zntp");
}

TEST(InstrumentScriptApi, TuningScaleFromFilesAndTheDefault)
{
    EngineOnContent e(scriptContent("tuning"));
    const fs::path scale = e.content.root / "pythagorean.scl";
    writeFile(scale, "! pythagorean.scl\nPythagorean fifths\n 2\n!\n 3/2\n 2/1\n");
    const std::string path = scale.string();
    EXPECT_EQ(e.eval("var i = plugin.instrument; i.tuningScale = '" + path + "'; return i.tuningScale + '|' + i.tuningDescription"),
              "pythagorean.scl|Pythagorean fifths");
    Tolvane::Configuration* config = e.engine->Tolvane::VstPlugin::getConfiguration();
    const std::string stored = config->getStringProperty("tuningScale", "");
    EXPECT_NE(stored.find("Pythagorean"), std::string::npos);
    // A file that does not read as a scale changes nothing, the configuration included.
    writeFile(e.content.root / "bad.scl", "x\nBad\n 3\n 3/2\n");
    e.eval("plugin.instrument.tuningScale = '" + (e.content.root / "bad.scl").string() + "'");
    e.eval("plugin.instrument.tuningScale = '" + (e.content.root / "missing.scl").string() + "'");
    EXPECT_EQ(e.eval("return plugin.instrument.tuningScale"), "pythagorean.scl");
    EXPECT_EQ(config->getStringProperty("tuningScale", ""), stored);
    EXPECT_EQ(e.eval("var i = plugin.instrument; i.tuningBaseNote = 60; i.tuningBaseFrequency = 261.5; i.tuningScale = '';"
                     "return [i.tuningScale, i.tuningDescription, i.tuningBaseNote, i.tuningBaseFrequency].join('|')"),
              "Equal Temperament|A440|69|440");
}

TEST(InstrumentScriptApi, BendSettingsReachTheConfigurationAndSurviveLockedLoads)
{
    EngineOnContent e(scriptContent("bend"));
    Tolvane::Configuration* config = e.engine->Tolvane::VstPlugin::getConfiguration();
    EXPECT_EQ(e.eval("var i = plugin.instrument; i.bendSteps = 0; return i.bendSteps"), "0");
    EXPECT_EQ(e.instrument()->bendSmoothStepsInverse, 0.0f);
    EXPECT_EQ(e.eval("var i = plugin.instrument; i.bendUp = 7; i.bendDown = 5; i.bendLocked = true; i.tuningLocked = true;"
                     "i.masterFineTune = 0.25; return [i.bendUp, plugin.bendRangeUp, i.bendDown, i.masterFineTune].join()"),
              "7,7,5,0.25");
    EXPECT_EQ(config->getInt("bendUp", 0), 7);
    EXPECT_EQ(config->getInt("bendDown", 0), 5);
    EXPECT_TRUE(config->getBool("bendLocked", false));
    e.content.preset("Bent.zntp", R"({"path":"@ZntInstrument","instanceName":"Bent","layers":[],"templateVersion":"0",
        "pitchBendRangeUp":2,"pitchBendRangeDown":2,"pitchBendSmoothSteps":9,
        "tuning":{"name":"Other","description":"Other","baseNote":60,"baseFrequency":300.0,"tunings":[1.0,1.5,2.0]}})");
    e.engine->getProject()->getExpansion(0)->rescan(true, false, false);
    e.eval("var x = plugin.project.getExpansion(0); for (var k = 0; k < x.numPresets; ++k)"
           "  if (x.getPreset(k) === 'Bent.zntp') x.loadPreset(k);");
    ASSERT_EQ(e.instrument()->getName(), "Bent");
    EXPECT_EQ(e.eval("var i = plugin.instrument; return [i.bendUp, i.bendDown, i.bendSteps, i.tuningScale].join()"),
              "7,5,0,Equal Temperament");
    EXPECT_EQ(e.eval("plugin.bendRangeDown = 4; return plugin.instrument.bendDown"), "4");
}
} // namespace

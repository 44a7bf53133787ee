// The module members every module object answers, the modulator's link methods, the layer's
// members and the parallel chain's lookup, reached through "plugin".

#include "tests/engine/script/api/ScriptApiFixture.h"

#include "engine/modules/ParallelEffectChain.h"
#include "engine/script/api/ModuleScriptApi.h"

namespace
{
using namespace ScriptApiTest;

using ModuleFixture = EngineWithModules;

TEST(ModuleScriptApi, ParametersAndNamesWithRangeChecks)
{
    ModuleFixture e("params");
    const std::tuple<const char*, const char*> cases[] = {
        {"m.getParameterName(0)", "Bypass"},
        {"'[' + m.getParameterName(99) + ']'", "[]"},
        {"(m.setParameter(3, 0.25), m.getParameter(3))", "0.25"},
        {"(m.setParameter(500, 1), m.getParameter(500))", "0"},
        // Values are stored as a saved state reloads them: clamped into 0..1, a NaN ignored.
        {"(m.setParameter(3, 1.5), m.getParameter(3))", "1"},
        {"(m.setParameter(3, -Infinity), m.getParameter(3))", "0"},
        {"(m.setParameter(3, 0.5), m.setParameter(3, NaN), m.getParameter(3))", "0.5"},
        {"m.getParameterDisplay(0, 1)", "OFF"},
        {"m.pluginName + '/' + m.pluginKey", "Fx Pre/iFx1"},
        {"(m.uid = 'fx2', m.uid)", "fx2"},
        {"(m.uid = 'mod', m.uid)", "fx2"}, // another module holds it
        {"(m.instanceName = 'Front', m.instanceName)", "Front"},
        {"(m.stash = 's', m.stash)", "s"},
        {"m.presetParameters", "-1"},
        {"m.getOwnerInstrument() === plugin.instrument", "true"},
        {"m.getLayer()", "null"},
        {"plugin.getModule('fxL').getLayer() === plugin.getLayer('L')", "true"},
        {"m.pluginName = 'x'", "TypeError: Property does not have getter or setter."},
        {"m.setParameter('a', 1)", "Error: Argument 0: expected int32_t, got string"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(e.eval(std::string("var m = plugin.getModule('fx') || plugin.getModule('fx2'); return ") + code),
                  expected)
            << code;
}

TEST(ModuleScriptApi, BypassReadsTheAppliedStateAndWritesZero)
{
    ModuleFixture e("bypass");
    Znt::ZntPlugin* fx = e.engine->findModule(std::string("fx"));
    EXPECT_EQ(e.eval("return plugin.getModule('fx').getModulatedParameter(0)"), "1");
    EXPECT_EQ(e.eval("plugin.getModule('fx').bypassed = true; return 'set'"), "set");
    EXPECT_EQ(fx->getParameterValue(0), 0.0f) << "true stores 0.0 in Bypass";
    EXPECT_EQ(e.eval("return plugin.getModule('fx').getModulatedParameter(0) + ' ' + plugin.getModule('fx').bypassed"),
              "0 true");
    e.eval("plugin.getModule('fx').bypassed = false");
    EXPECT_EQ(fx->getParameterValue(0), 1.0f);
}

TEST(ModuleScriptApi, ProcessingLevelChangesOnlyToASupportedLevel)
{
    ModuleFixture e("level");
    // "iFx0" supports the voice level only; "iFx1" every level.
    EXPECT_EQ(e.eval("var m = plugin.getModule('fxL'); m.processingLevel = 1; return m.processingLevel"), "0");
    EXPECT_EQ(e.eval("var m = plugin.getModule('fx'); m.processingLevel = 2; return m.processingLevel"), "2");
    EXPECT_EQ(e.eval("var m = plugin.getModule('fx'); m.processingLevel = 300; return m.processingLevel"), "2");
}

TEST(ModuleScriptApi, PresetNameRaisesTheRenameEventInstanceNameDoesNot)
{
    ModuleFixture e("names");
    std::vector<std::string> renamed;
    picoevents::ScopedCallbacksHolder holder;
    holder.subscribe(e.engine->getEngineEvents()->pluginRenamed,
                     [&](const std::string& uid, const std::string& name) { renamed.push_back(uid + "=" + name); });
    e.eval("plugin.getModule('fx').instanceName = 'Quiet'");
    EXPECT_TRUE(renamed.empty());
    EXPECT_EQ(e.eval("var m = plugin.getModule('fx'); m.presetName = 'Loud'; return m.presetName + ' ' + m.getPanelPresetName()"),
              "Loud Loud");
    EXPECT_EQ(renamed, std::vector<std::string>{"fx=Loud"});
}

TEST(ModuleScriptApi, ProgramStateRoundTripsAndKeepsBypass)
{
    ModuleFixture e("state");
    e.eval("var m = plugin.getModule('fx'); m.setParameter(3, 0.75); saved = m.getProgramState(); m.setParameter(3, 0.1);"
           "m.bypassed = true");
    EXPECT_EQ(e.eval("return saved").substr(0, 1), "{");
    EXPECT_EQ(e.eval("var m = plugin.getModule('fx'); m.setProgramState(saved); return m.getParameter(3) + ' ' + m.getParameter(0)"),
              "0.75 0");
}

TEST(ModuleScriptApi, ForgetDetachesOnlyThatScriptObject)
{
    ModuleFixture e("forget");
    EXPECT_EQ(e.eval("held = plugin.getModule('fx'); held.forget(); return held.uid"), "Error: Invalid native object for 'this'");
    EXPECT_EQ(e.eval("return plugin.getModule('fx').uid"), "fx") << "a new lookup gives a fresh object";
    EXPECT_EQ(e.eval("return plugin.getModule('fx') !== held"), "true");
}

// F17: a module without settings has none to read or write.
TEST(ModuleScriptApi, SettingsOfAModuleWithoutThemAreAScriptError)
{
    ModuleFixture e("settings");
    EXPECT_EQ(e.eval("return plugin.getModule('fx').settings"), "Error: Module has no settings");
    EXPECT_EQ(e.eval("plugin.getModule('fx').settings = {a: 1}"), "Error: Module has no settings");
    EXPECT_EQ(e.eval("return plugin.getModule('chain').settings.silentMutesOutput"), "false");
    EXPECT_EQ(e.eval("var c = plugin.getModule('chain'); c.settings = {silentMutesOutput: true, presetsFolder: 'fx'};"
                     "return c.settings.silentMutesOutput + ' ' + c.settings.presetsFolder"),
              "true fx");
    EXPECT_EQ(e.eval("var o = {}; o.self = o; plugin.getModule('chain').settings = o"),
              "TypeError: cyclic input") << "a value JSON cannot hold is the script's error";
    EXPECT_EQ(e.eval("return plugin.getModule('chain').settings.presetsFolder"), "fx") << "nothing changed";
}

TEST(ModuleScriptApi, ChildModulesAndTheChainsLookupByName)
{
    ModuleFixture e("children");
    auto* chain = dynamic_cast<Znt::ParallelEffectChain*>(e.engine->findModule(std::string("chain")));
    ASSERT_NE(chain, nullptr);
    Znt::ZntEffect* inner = chain->addEffect("iFx1", "inner");
    ASSERT_NE(inner, nullptr);
    inner->setInstanceName("Echo");
    EXPECT_EQ(e.eval("return plugin.getModule('chain').getChildModules('').join()"), "inner");
    EXPECT_EQ(e.eval("return plugin.getModule('chain').getChildModules('Echo').join()"), "inner");
    EXPECT_EQ(e.eval("return plugin.getModule('chain').getChildModules('None').length"), "0");
    EXPECT_EQ(e.eval("return plugin.getModule('chain').getModuleByName('Echo') === plugin.getModule('inner')"), "true");
    EXPECT_EQ(e.eval("return plugin.getModule('chain').getModuleByName('None')"), "null");
    EXPECT_EQ(e.eval("return typeof plugin.getModule('fx').getModuleByName"), "undefined") << "the chain's own method";
}

TEST(ModuleScriptApi, ModulatorLinksThroughScripts)
{
    ModuleFixture e("links");
    const std::tuple<const char*, const char*> cases[] = {
        {"m.createLink(0, 'nobody', 3)", "-1"},
        {"m.createLink(0, 'fx', 3)", "1"},
        {"[m.numLinks(), m.getLinkTarget(0), m.getLinkTargetParameter(0), m.getLinkSource(0)].join()", "1,fx,3,0"},
        {"(m.setLinkRange(0, 0.25, 0.75), [m.getLinkMin(0), m.getLinkMax(0)].join())", "0.25,0.75"},
        {"(m.setLinkAmount(0, 0.5), m.getLinkAmount(0))", "0.5"},
        // A value no state can hold changes nothing.
        {"(m.setLinkAmount(0, 0 / 0), m.getLinkAmount(0))", "0.5"},
        {"(m.setLinkRange(0, -Infinity, NaN), [m.getLinkMin(0), m.getLinkMax(0)].join())", "0.25,0.75"},
        {"(m.setLinkMin(0, NaN), m.setLinkMax(0, Infinity), [m.getLinkMin(0), m.getLinkMax(0)].join())", "0.25,0.75"},
        {"m.setLinkAmount(5, NaN)", "Error: link index 5 out of range (1 links)"},
        {"(m.enableLink(0, false), m.isLinkEnabled(0))", "false"},
        {"m.getLinkAmount(5)", "Error: link index 5 out of range (1 links)"},
        {"(m.removeLink(0), m.numLinks())", "0"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(e.eval(std::string("var m = plugin.getModulator('mod'); return ") + code), expected) << code;
}

TEST(ModuleScriptApi, LayerMembers)
{
    ModuleFixture e("layer");
    EXPECT_EQ(e.instrument()->getLayers().at(0)->scriptGetModuleByName("x"), nullptr);
    Znt::ZntPlugin* fxL = e.engine->findModule(std::string("fxL"));
    fxL->setName("Drive"); // the layer finds its modules by their program name
    EXPECT_EQ(e.eval("var l = plugin.getLayer('L'); return l.getModuleByName('Drive') === plugin.getModule('fxL')"), "true");
    EXPECT_EQ(e.eval("var l = plugin.getLayer('L'); l.enabled = false; return l.enabled"), "false");
    EXPECT_EQ(e.eval("return plugin.getLayer('L').layerEnvelope"), "null");
    EXPECT_EQ(e.eval("return typeof plugin.getLayer('L').setParameter"), "function") << "layers are modules";
}

TEST(ModuleScriptApi, EveryKindSharesTheModuleAddress)
{
    ModuleFixture e("address");
    // One script object serves every kind only if the module base sits at offset 0.
    for (const char* uid : {"fx", "mod", "chain", "L"})
    {
        Znt::ZntPlugin* m = e.engine->findModule(std::string(uid));
        EXPECT_EQ(static_cast<void*>(m), dynamic_cast<void*>(m)) << uid;
    }
}
} // namespace

namespace
{
TEST(ModuleScriptApi, LibrariesAboveTheModulesAddTheirMembers)
{
    // The panel-preset methods on every module, the macro control's properties on its class.
    ModuleFixture e("extensions");
    ASSERT_NE(e.instrument()->addModulator("lMAC", "mac"), nullptr);
    EXPECT_EQ(e.eval("return typeof plugin.getModule('fx').getPanelPresets"), "function");
    EXPECT_EQ(e.eval("return typeof plugin.getModule('fx').saveUserPanelPreset"), "function");
    EXPECT_EQ(e.eval("return Array.isArray(plugin.getModule('mac').controlTypes)"), "true");
    EXPECT_EQ(e.eval("return typeof plugin.getModule('mac').createLink"), "function") << "still a modulator";
    EXPECT_EQ(e.eval("return typeof plugin.getModule('fx').controlTypes"), "undefined");
}
} // namespace

// The product's editor on the engine: its heap knows the panel constructors, the editor opens
// the front end the content's "ui" scripts build, edits reach the engine's parameters, engine
// changes reach the controls, and closing and opening again builds a new front end. Headless:
// the editor opens with the default window attacher.

#include "tests/plugin/engine/EngineFixture.h"

#include "kernel/VstPlugin.h"
#include "plugin/engine/EngineFrontEndHost.h"
#include "ui/ioconfig/IoPopupButton.h"
#include "ui/panels/FrontEnd.h"
#include "ui/panels/PanelItems.h"

namespace
{
using namespace EngineTest;

/** The default content, packed as shipped, in a temporary data folder. */
Content shippedContent(const std::string& name)
{
    return packedDefaultContent(name);
}

/** A named content pack whose description turns the scripts on. */
Content scriptedContent(const std::string& name)
{
    Content c = standardContent(name);
    std::string description = namedDescription();
    description.insert(description.rfind('}'), R"(,"hasJavascriptSupport":true)");
    c.description(description);
    return c;
}

std::string run(Znt::V3SPERA& engine, const std::string& text) { return engine.evaluate(text.c_str(), text.size(), true); }

Znt::EngineEditor* editorOf(Znt::V3SPERA& engine) { return dynamic_cast<Znt::EngineEditor*>(engine.getEditor()); }

/** Opens with a parent window, as hosts do (the headless attacher ignores it; an editor
    opened without one does not count as open and never closes). */
bool openEditor(Znt::V3SPERA& engine)
{
    static int parentWindow = 0;
    return engine.dispatcher(effEditOpen, 0, 0, &parentWindow, 0.0f) != 0;
}
void closeEditor(Znt::V3SPERA& engine) { engine.dispatcher(effEditClose, 0, 0, nullptr, 0.0f); }

Znt::ZntFrontEndPluginUI* frontEndOf(Znt::V3SPERA& engine)
{
    Znt::EngineEditor* editor = editorOf(engine);
    return editor != nullptr && editor->getFrontEndEditor() != nullptr ? editor->getFrontEndEditor()->getFrontEnd() : nullptr;
}

Vgui::CControl* knob(Znt::ZntFrontEndPluginUI& frontEnd, const std::string& className)
{
    const auto items = frontEnd.getControls(className);
    return items.size() == 1 ? dynamic_cast<Vgui::CControl*>(items[0]) : nullptr;
}

/** The one control of the shipped front end's knobs bound to the engine parameter tag. */
Vgui::CControl* boundKnob(Znt::ZntFrontEndPluginUI& frontEnd, std::int32_t tag)
{
    Vgui::CControl* found = nullptr;
    for (Tolvane::CustomPanelItem* item : frontEnd.getControls("frontCellKnob"))
        if (auto* control = dynamic_cast<Vgui::CControl*>(item); control != nullptr && control->getTag() == tag)
        {
            if (found != nullptr)
                return nullptr;
            found = control;
        }
    return found;
}
} // namespace

TEST(EngineEditor, TheHeapHasThePanelConstructorsBesidePlugin)
{
    Environment env;
    Content c = standardContent("editor-heap");
    Znt::V3SPERA* engine = env.open(c);
    EXPECT_EQ(run(*engine, "typeof plugin"), "object");
    EXPECT_EQ(run(*engine, "var p = new Panel('box'); (p instanceof Panel) + ' ' + p.className"), "true box");
    EXPECT_EQ(run(*engine, "new Knob('k', 3).className"), "k");
    EXPECT_EQ(run(*engine, "try { Panel('x'); } catch (e) { e.message }"), "Constructor must be called with new T().");
    EXPECT_EQ(run(*engine, "typeof window"), "undefined") << "no front end before the editor opens";
    Environment::close(engine);
}

TEST(EngineEditor, OpensTheShippedFrontEndEditsReachTheEngineAndReopens)
{
    Environment env;
    Content c = shippedContent("editor-default");
    Znt::V3SPERA* engine = env.open(c);
    ASSERT_NE(editorOf(*engine), nullptr) << "the product's editor is the engine editor";

    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(openEditor(*engine));
        Znt::ZntFrontEndPluginUI* frontEnd = frontEndOf(*engine);
        ASSERT_NE(frontEnd, nullptr) << "no front end on the shipped content";
        EXPECT_EQ(run(*engine, "window.getControls('frontTitle').length"), "1") << "main() of ui/scripts/main.js did not run";
        EXPECT_GT(frontEnd->getWidth(), 1.0) << "sized to what main() built";

        // A user gesture on the master level's knob: the engine's parameter 0 follows, automated.
        Vgui::CControl* first = boundKnob(*frontEnd, 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->getTag(), 0);
        env.host.clear();
        const float edited = opening == 0 ? 0.8f : 0.3f;
        first->beginEdit();
        first->setValue(edited);
        first->valueChanged();
        first->endEdit();
        EXPECT_FLOAT_EQ(engine->getParameter(0), edited);
        EXPECT_EQ(env.host.count(audioMasterAutomate), 1);

        // The host moves parameter 2: the next idle shows it on the master transpose's knob.
        Vgui::CControl* third = boundKnob(*frontEnd, 2);
        ASSERT_NE(third, nullptr);
        engine->getAeffect()->setParameter(engine->getAeffect(), 2, 0.25f);
        engine->onIdle();
        EXPECT_NEAR(third->getValue(), engine->getParameter(2), 1e-6f);
        EXPECT_NEAR(third->getValue(), 0.25f, 0.03f);

        // The frame (and with it the front end) goes with the window: nothing keeps it.
        Vgui::SharedPointer<Vgui::CFrame> frame(editorOf(*engine)->getFrame());
        closeEditor(*engine);
        EXPECT_EQ(frame->getNbReference(), 1) << "the closed editor's frame is still held";
        EXPECT_EQ(frame->getNbViews(), 0u);
        frame = {};
        EXPECT_EQ(frontEndOf(*engine), nullptr);
        EXPECT_EQ(run(*engine, "window === null"), "true") << "\"window\" outlived the editor";
    }
    EXPECT_EQ(env.alerts.count(), 0u);
    Environment::close(engine);
}

TEST(EngineEditor, ScriptsSeeTheEngineAndItsGestures)
{
    Environment env;
    Content c = scriptedContent("editor-scripts");
    c.ui("scripts/main.js", R"(
        // Every opening runs this file again: the counters keep their values across it.
        function main() {
            mainRuns = (typeof mainRuns === "number" ? mainRuns : 0) + 1;
            var k = new Knob("k", 4); window.addView(k); k.width = 20; k.height = 20;
            var wild = new Knob("wild", 99999); window.addView(wild);
        }
        function whenClosed() { whenClosedRuns = (typeof whenClosedRuns === "number" ? whenClosedRuns : 0) + 1; }
        function endEdit(i) { calls.push("end:" + i); }
    )");
    Znt::V3SPERA* engine = env.open(c);
    ASSERT_TRUE(openEditor(*engine));
    Znt::ZntFrontEndPluginUI* frontEnd = frontEndOf(*engine);
    ASSERT_NE(frontEnd, nullptr);
    EXPECT_EQ(run(*engine, "mainRuns"), "1");
    run(*engine, "log()");

    Vgui::CControl* k = knob(*frontEnd, "k");
    ASSERT_NE(k, nullptr);
    k->beginEdit();
    k->endEdit();
    EXPECT_EQ(run(*engine, "log()"), "begin:4 end:4") << "gestures reach the scripts as beginEdit(tag) and endEdit(tag)";

    // A tag beyond the engine's parameters changes nothing and raises nothing.
    Vgui::CControl* wild = knob(*frontEnd, "wild");
    ASSERT_NE(wild, nullptr);
    env.host.clear();
    wild->setValue(1.0f);
    wild->valueChanged();
    EXPECT_EQ(env.host.count(audioMasterAutomate), 0);

    closeEditor(*engine);
    EXPECT_EQ(run(*engine, "whenClosedRuns"), "1");
    ASSERT_TRUE(openEditor(*engine));
    EXPECT_EQ(run(*engine, "mainRuns"), "2") << "each opening runs main() again";
    EXPECT_EQ(run(*engine, "window.getControls('k').length"), "1") << "the new front end has only its own knob";
    closeEditor(*engine);
    Environment::close(engine);
}

TEST(EngineEditor, TheShippedFrontPanelShowsTheOscillatorsWaveform)
{
    Environment env;
    Content c = shippedContent("editor-waveform");
    Znt::V3SPERA* engine = env.open(c);
    ASSERT_TRUE(openEditor(*engine));
    // The initial preset plays one Perihelon oscillator, "FilterOsc" (its own filter is the
    // preset's filter): its card on the oscillator page shows its waveform.
    run(*engine, "var wave = frontDisplays.filter(function(d) { return d.sampleSource == 'FilterOsc'; })[0]");
    EXPECT_EQ(run(*engine, "wave.sampleSource"), "FilterOsc");
    EXPECT_EQ(run(*engine, "wave.numWaveforms"), "1");
    EXPECT_EQ(run(*engine, "wave.numSamples"), run(*engine, "wave.canvasWidth")) << "one point per column";
    EXPECT_NE(run(*engine, "wave.getSample(0, 20)"), "0");
    EXPECT_EQ(run(*engine, "wave.getSample(0, 100000)"), "0") << "past the points: 0, no C++ exception";
    EXPECT_EQ(run(*engine, "wave.sampleSource = 'Instrument'; wave.numWaveforms + ' ' + wave.numSamples"), "0 0")
        << "an instrument without sample data is no source";
    closeEditor(*engine);
    EXPECT_EQ(env.alerts.count(), 0u) << (env.alerts.count() > 0 ? env.alerts.alerts()[0].title + ": " + env.alerts.alerts()[0].message : "");
    Environment::close(engine);
}

TEST(EngineEditor, APresetLoadNotifiesThePanelAndRefreshesItsControls)
{
    Environment env;
    Content c = scriptedContent("editor-preset");
    c.ui("scripts/main.js", R"(
        function main() {
            var k = new Knob("k", 1); window.addView(k);
            window.notifyEvent = function(name) { calls.push("notify:" + name); };
        }
        function whenClosed() {}
    )");
    Znt::V3SPERA* engine = env.open(c);
    ASSERT_TRUE(openEditor(*engine));
    Znt::ZntFrontEndPluginUI* frontEnd = frontEndOf(*engine);
    ASSERT_NE(frontEnd, nullptr);
    Vgui::CControl* k = knob(*frontEnd, "k");
    ASSERT_NE(k, nullptr);
    run(*engine, "log()");
    k->setValue(0.9f); // shown, but not the engine's value
    engine->getEngineEvents()->loadPreset("", "Big Saw.zntp");
    EXPECT_NE(run(*engine, "log()").find("notify:whenPresetChanged"), std::string::npos);
    EXPECT_FLOAT_EQ(k->getValue(), engine->getParameter(1)) << "the controls show the engine's values after a preset";
    closeEditor(*engine);

    // After closing, a preset load reaches no front end (its subscriptions ended with it).
    run(*engine, "log()");
    engine->getEngineEvents()->loadPreset("", "Init.zntp");
    EXPECT_EQ(run(*engine, "log()").find("notify:"), std::string::npos);
    EXPECT_EQ(env.alerts.count(), 0u) << (env.alerts.count() > 0 ? env.alerts.alerts()[0].title + ": " + env.alerts.alerts()[0].message : "");
    Environment::close(engine);
}

TEST(EngineEditor, AHostClosingTheEffectWithTheEditorOpenClosesTheFrontEndFirst)
{
    Environment env;
    Content c = scriptedContent("editor-effclose");
    // whenClosed() leaves a trace outside the effect (its error's alert): it can run only
    // while the heap still exists.
    c.ui("scripts/main.js", R"(
        function main() { window.addView(new Knob("k", 0)); }
        function whenClosed() { throw new Error("closing with the heap alive"); }
    )");
    Znt::V3SPERA* engine = env.open(c);
    ASSERT_TRUE(openEditor(*engine));
    Environment::close(engine); // effClose (which deletes the effect) without effEditClose
    const auto alerts = env.alerts.alerts();
    const bool ran = std::any_of(alerts.begin(), alerts.end(), [](const auto& a) {
        return a.message.find("closing with the heap alive") != std::string::npos;
    });
    EXPECT_TRUE(ran) << "the front end did not close before the heap went";
}

TEST(EngineEditor, TheHostsZntHostAnswerAddsTheConfigurationButton)
{
    struct Case
    {
        VstIntPtr answer;
        bool button;
        const char* what;
    };
    const Case cases[] = {
        {0, false, "a host that says no (the own bridge)"},
        {1, true, "a host that says yes"},
        {-1, true, "-1 counts as yes"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Environment env;
        env.host.zntHostAnswer = k.answer;
        Content c = scriptedContent("editor-canDo");
        c.ui("scripts/main.js", "function main() { window.addView(new Panel('p')); }");
        Znt::V3SPERA* engine = env.open(c);
        ASSERT_TRUE(openEditor(*engine));
        Znt::EngineEditor* editor = editorOf(*engine);
        ASSERT_NE(editor->getFrontEndEditor(), nullptr);
        EXPECT_EQ(editor->getFrontEndEditor()->getConfigurationButton() != nullptr, k.button);
        if (k.button)
            EXPECT_NE(dynamic_cast<Znt::IoPopupButton*>(editor->getFrontEndEditor()->getConfigurationButton()), nullptr)
                << "the product offers the configuration panel's own button, bound to the engine";
        closeEditor(*engine);
        Environment::close(engine);
    }
}

TEST(EngineEditor, FrontEndHostAnswersFromTheProject)
{
    Environment env;
    Content c = standardContent("editor-host", 6);
    Znt::V3SPERA* engine = env.open(c);
    Znt::EngineFrontEndHost* host = engine->getFrontEndHost();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->hasProject());
    EXPECT_EQ(host->getNumParameters(), 6);
    EXPECT_EQ(host->getNumDefinedParameters(), 6);
    EXPECT_FLOAT_EQ(host->getParameterDefault(1), 0.5f);
    EXPECT_NE(host->getMainFileSystem(), nullptr);
    ASSERT_FALSE(host->getExpansionFileSystems().empty());
    EXPECT_EQ(host->getExpansionFileSystems().front(), host->getMainFileSystem()) << "the main content leads the list";
    EXPECT_EQ(host->getScriptContext(), engine->getContext());

    EXPECT_EQ(host->findParameterIndex("p4"), 4);
    EXPECT_EQ(env.alerts.count(), 0u);
    EXPECT_EQ(host->findParameterIndex("nothing"), -1);
    ASSERT_EQ(env.alerts.count(), 1u);
    EXPECT_EQ(env.alerts.alerts()[0].title, "Error looking up parameter");
    EXPECT_NE(env.alerts.alerts()[0].message.find("nothing"), std::string::npos);

    env.host.clear();
    host->setParameterAutomated(6, 1.0f);
    host->setParameterAutomated(-1, 1.0f);
    EXPECT_EQ(env.host.count(audioMasterAutomate), 0) << "indices outside the parameters are ignored";
    EXPECT_FLOAT_EQ(host->getParameter(99), 0.0f);

    // Parameter displays show the engine's own text, the one the host shows.
    char hostText[kVstMaxParamStrLen + 1] = {};
    engine->getParameterDisplay(1, hostText);
    EXPECT_EQ(host->getParameterDisplay(1), hostText);
    EXPECT_EQ(host->getParameterDisplay(6), "");
    EXPECT_EQ(host->getParameterDisplay(-1), "");
    Environment::close(engine);
}

TEST(EngineEditor, TheMidiLedFollowsTheEnginesInputAndTheLearnButtonItsLearnEvents)
{
    Environment env;
    Content c = scriptedContent("editor-midi-items");
    c.ui("scripts/main.js", "function main() { var p = new Panel('p'); window.addView(p);"
                            " led = new MidiInputLed('led'); p.addView(led); learn = new MidiLearnButton('learn');"
                            " p.addView(learn); got = [];"
                            " learn.whenMidiNoteFilterMinNoteLearned = function(t) { got.push('min ' + t); };"
                            " learn.whenMidiNoteFilterMaxNoteLearned = function(t) { got.push('max ' + t); }; }\n"
                            "function whenClosed() {}\n");
    Znt::V3SPERA* engine = env.open(c);
    ASSERT_TRUE(openEditor(*engine));
    ASSERT_EQ(run(*engine, "led.value"), "0");

    VstEventsPtr events = allocateVstEvents(1);
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(VstMidiEvent);
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    events->events[0] = reinterpret_cast<VstEvent*>(&note);
    events->numEvents = 1;
    engine->processEvents(events.get());
    engine->onIdle();
    EXPECT_EQ(run(*engine, "led.value"), "1") << "lit at the idle call after the note";
    engine->onIdle();
    EXPECT_EQ(run(*engine, "led.value"), "0") << "dark at the next idle call without MIDI";

    engine->getEngineEvents()->noteFilterMinNoteLearned.fire("C3");
    engine->getEngineEvents()->noteFilterMaxNoteLearned.fire("G5");
    EXPECT_EQ(run(*engine, "got.join()"), "min C3,max G5");
    closeEditor(*engine);
    EXPECT_EQ(engine->getEngineEvents()->noteFilterMinNoteLearned.size(), 0u) << "the closed front end's items let go";
    EXPECT_EQ(env.alerts.count(), 0u) << (env.alerts.count() != 0 ? env.alerts.alerts()[0].message : "");
    Environment::close(engine);
}

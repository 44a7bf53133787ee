// The engine object: start and open, the product's answers, host parameters and their script
// notifications, the idle call, state chunks and the event answers, on content written to a
// temporary folder and driven through the VST 2.4 interface.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/content/ZntProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "kernel/Serializable.h"
#include "tests/support/RecordingEditor.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace
{
using namespace EngineTest;

std::string scriptLog(Znt::EngineVst& engine) { return engine.evaluate("log()"); }

// Start and open -----------------------------------------------------------------------------

TEST(EngineVst, NamelessDescriptionNeverStarts)
{
    Environment env;
    Content c("nameless");
    c.description(R"({"name":""})");
    c.parameters(parametersJson(4));
    auto* engine = env.open(c);
    EXPECT_EQ(engine->getProject(), nullptr);
    EXPECT_EQ(engine->getInstrument(), nullptr);
    EXPECT_EQ(engine->getContext(), nullptr);
    EXPECT_FALSE(engine->getEngineEvents()->getProject.hasSubscribers()) << "no event answers without a name";
    // F1: the array is empty forever; a host write must not reach memory.
    engine->setParameter(0, 0.7f);
    engine->setParameter(3, 0.7f);
    EXPECT_EQ(engine->getParameter(0), 0.0f);
    Environment::close(engine);
}

TEST(EngineVst, OpensOnceAndNotAfterClose)
{
    Environment env;
    Content c = standardContent("open-once");
    auto* engine = env.make(c);
    engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    Znt::ZntProject* project = engine->getProject();
    Znt::ZntInstrument* instrument = engine->getInstrument();
    ASSERT_NE(project, nullptr);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(engine->parameterValues.size(), 12u);
    EXPECT_EQ(instrument->getName(), "Init") << "the start loads the initial preset";
    engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(engine->getProject(), project) << "a second open loads nothing";
    EXPECT_EQ(engine->getInstrument(), instrument);
    engine->close();
    EXPECT_EQ(engine->getContext(), nullptr);
    engine->open();
    EXPECT_EQ(engine->getProject(), project) << "open after close does nothing";
    EXPECT_EQ(engine->getContext(), nullptr);
    Environment::close(engine);
}

TEST(EngineVst, StartTakesTheHostRateAndBlockSize)
{
    Environment env;
    Content c = standardContent("rates");
    auto* engine = env.make(c);
    env.host.sampleRate = 48000;
    env.host.blockSize = 300;
    engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
    EXPECT_FLOAT_EQ(engine->getEffectiveSampleRate(), 48000.0f);
    EXPECT_GE(engine->getBufferCapacity(), 300);
    Environment::close(engine);
}

TEST(EngineVst, ParameterArrayKeepsItsPrefixAcrossLoads)
{
    Environment env;
    Content c = standardContent("resize", 12);
    Content eight = standardContent("resize-8", 8);
    Content twenty = standardContent("resize-20", 20);
    auto* engine = env.open(c);
    ASSERT_EQ(engine->parameterValues.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i)
        engine->parameterValues[i] = 0.01f * static_cast<float>(i + 1);
    engine->loadProjectFromPath((eight.pack).string());
    ASSERT_EQ(engine->parameterValues.size(), 8u);
    EXPECT_FLOAT_EQ(engine->parameterValues[7], 0.08f);
    engine->loadProjectFromPath((twenty.pack).string());
    ASSERT_EQ(engine->parameterValues.size(), 20u);
    EXPECT_FLOAT_EQ(engine->parameterValues[0], 0.01f);
    EXPECT_FLOAT_EQ(engine->parameterValues[7], 0.08f);
    for (std::size_t i = 8; i < 20; ++i)
        EXPECT_EQ(engine->parameterValues[i], 0.0f) << i;
    Environment::close(engine);
}

TEST(EngineVst, VendorQueryAnswersTheInstallDirectoryWithinTheBuffer)
{
    Environment env;
    Content c = standardContent("vendor");
    auto* engine = env.open(c);
    char buffer[Znt::EngineVst::kVendorPathBufferSize + 16];
    std::memset(buffer, 'x', sizeof buffer);
    const auto zntQ = static_cast<VstInt32>(0x5A4E543F); // 'ZNT?'
    const auto znt0 = static_cast<VstIntPtr>(0x7A6E7430); // 'znt0'
    EXPECT_EQ(engine->vendorSpecific(zntQ, znt0, buffer, 0.0f), 0x5A4E5421); // 'ZNT!'
    EXPECT_EQ(std::string(buffer), c.root.string() + "/");
    EXPECT_EQ(engine->vendorSpecific(zntQ, 0x7A6E7431, buffer, 0.0f), 0) << "'znt1' goes to the kernel";
    EXPECT_EQ(engine->vendorSpecific(0x5A4E5421, znt0, buffer, 0.0f), 0) << "'ZNT!' goes to the kernel";
    Environment::close(engine);

    // U7: a folder path longer than the buffer is cut; nothing is written past it.
    Content deep(std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c'));
    deep.description(namedDescription());
    deep.parameters(parametersJson(2));
    auto* far = env.make(deep);
    std::memset(buffer, 'x', sizeof buffer);
    far->vendorSpecific(zntQ, znt0, buffer, 0.0f);
    EXPECT_EQ(std::strlen(buffer), Znt::EngineVst::kVendorPathBufferSize - 1);
    for (std::size_t i = Znt::EngineVst::kVendorPathBufferSize; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 'x') << "written past the buffer at " << i;
    Environment::close(far);
}

// Product answers ----------------------------------------------------------------------------

TEST(V3SPERA, SwitchParametersShowOnAndOff)
{
    Environment env;
    Content c = standardContent("switches", 16);
    auto* engine = env.open(c);
    struct Case
    {
        int index;
        float value;
        const char* text;
    } cases[] = {{6, 0.5f, "ON"}, {6, 0.49f, "OFF"}, {11, 1.0f, "ON"}, {14, 0.0f, "OFF"}};
    for (const Case& k : cases)
    {
        engine->parameterValues[static_cast<std::size_t>(k.index)] = k.value;
        char text[256] = {};
        engine->getParameterDisplay(k.index, text);
        EXPECT_STREQ(text, k.text) << k.index << " at " << k.value;
    }
    engine->parameterValues[7] = 1.0f;
    char text[256] = {};
    engine->getParameterDisplay(7, text);
    EXPECT_STRNE(text, "ON") << "parameter 7 is answered by the definition";
    Environment::close(engine);
}

TEST(V3SPERA, DescriptionBackedAnswers)
{
    Environment env;
    Content c = standardContent("answers");
    auto* engine = env.open(c);
    engine->setSampleRate(96000.0f);
    EXPECT_EQ(engine->getGetTailSize(), 96000);
    EXPECT_EQ(engine->getNumMidiOutputChannels(), 0) << "hasMidiOut false";
    EXPECT_EQ(engine->version, "1.1.5.bc040bf");
    Environment::close(engine);

    Content defaults("answers-default");
    defaults.description(R"({"name":"Engine Test"})");
    defaults.parameters(parametersJson(2));
    auto* other = env.make(defaults);
    EXPECT_EQ(other->getNumMidiOutputChannels(), 16) << "hasMidiOut defaults to true";
    Environment::close(other);
}

// Parameters ---------------------------------------------------------------------------------

TEST(EngineVst, ParameterNotificationText)
{
    struct Case
    {
        int index;
        float value;
        const char* text;
    } cases[] = {{3, 0.25f, "plugin.whenParameterChanged(3,0.250000)"},
                 {1, 1.0f, "plugin.whenParameterChanged(1,1.000000)"},
                 {0, 0.1f, "plugin.whenParameterChanged(0,0.100000)"}};
    for (const Case& k : cases)
        EXPECT_EQ(Znt::EngineVst::parameterNotificationText(k.index, k.value), k.text);
}

TEST(EngineVst, HostWritesOutsideTheArrayAreIgnored)
{
    Environment env;
    Content c = standardContent("bounds", 10);
    auto* engine = env.open(c);
    engine->setParameter(9, 0.75f);
    EXPECT_FLOAT_EQ(engine->getParameter(9), 0.75f);
    // F1: the host's count comes from another reader; these must not write anywhere.
    for (VstInt32 index : {10, 11, 1000, -1})
    {
        engine->setParameter(index, 0.5f);
        EXPECT_EQ(engine->getParameter(index), 0.0f) << index;
    }
    EXPECT_EQ(engine->parameterValues.size(), 10u);
    Environment::close(engine);
}

TEST(EngineVst, NotificationRunsAtOnceOnTheMainThreadAndQueuedElsewhere)
{
    Environment env;
    Content c = standardContent("notify");
    auto* engine = env.open(c);
    (void)scriptLog(*engine);
    engine->setInternalParameter(3, 0.25f);
    EXPECT_EQ(scriptLog(*engine), "") << "no notification while wantParametersNotifications is false";

    engine->wantParametersNotifications = true;
    engine->setInternalParameter(3, 0.25f);
    EXPECT_EQ(scriptLog(*engine), "3:0.25") << "main thread: evaluated before the call returns";

    std::thread other([engine] { engine->notifyParameterChanged(4, 0.0f); });
    other.join();
    EXPECT_EQ(scriptLog(*engine), "") << "other threads: queued";
    engine->getMainThreadQueue().drain();
    EXPECT_EQ(scriptLog(*engine), "4:0");
    Environment::close(engine);
}

TEST(EngineVst, AudioThreadNotificationsNeverWaitAndDropsAreCounted)
{
    Environment env;
    Content c = standardContent("flood");
    auto* engine = env.open(c);
    engine->wantParametersNotifications = true;
    engine->evaluate("var delivered = 0; plugin.whenParameterChanged = function() { delivered++; };");
    // F4: the main thread does not drain meanwhile; every post must return.
    constexpr int posts = 25000;
    std::thread audio([engine] {
        for (int i = 0; i < posts; ++i)
            engine->notifyParameterChanged(i % 12, 0.0f);
    });
    audio.join();
    const std::uint64_t dropped = engine->getDroppedNotifications();
    EXPECT_GT(dropped, 0u) << "the queue must have filled";
    while (engine->getMainThreadQueue().drain() > 0)
    {
    }
    const long delivered = std::stol(engine->evaluate("delivered"));
    EXPECT_EQ(static_cast<std::uint64_t>(delivered) + dropped, static_cast<std::uint64_t>(posts));
    Environment::close(engine);
}

// A pack's whenParameterChanged that fails at every change (it throws, or it loops past its
// time) once showed a "Script Error" box for each change a host's automation made, hundreds a
// second. Its error is shown once, later failures of it are dropped, and the notifications go
// on: a handler that works again is called again.
TEST(EngineVst, AFailingParameterNotificationShowsItsErrorOnce)
{
    const struct
    {
        const char* what;
        const char* handler;
    } cases[] = {
        {"a throw", "function() { throw new Error('boom'); }"},
        {"a loop", "function() { for (;;) {} }"},
        {"a missing method", "undefined"},
    };
    for (const auto& c : cases)
    {
        Environment env;
        Content content = standardContent(std::string("failing") + std::to_string(&c - cases));
        auto* engine = env.open(content);
        engine->wantParametersNotifications = true;
        engine->evaluate(std::string("plugin.whenParameterChanged = ") + c.handler + ";");
        env.alerts.clear();
        // A short limit for the failing handler's entries alone: the stops it remembers leave
        // the entries after it a millisecond each, too little for a loaded machine.
        const Znt::ScriptLimits before = engine->getLimits();
        engine->setLimits({std::chrono::milliseconds(20), before.heapBytes});
        for (int i = 0; i < 50; ++i)
            engine->setParameterAutomated(i % 4, static_cast<float>(i % 10) / 10.0f);
        engine->setLimits(before);
        EXPECT_EQ(env.alerts.count(), 1u) << c.what;
        engine->evaluate("var seen = 0; plugin.whenParameterChanged = function() { seen++; };");
        engine->setParameterAutomated(1, 0.5f);
        EXPECT_EQ(engine->evaluate("seen"), "1") << c.what;
        Environment::close(engine);
    }
}

TEST(EngineVst, BeginAndEndEdit)
{
    Environment env;
    Content c = standardContent("edits", 4);
    auto* engine = env.open(c);
    (void)scriptLog(*engine);
    EXPECT_TRUE(engine->beginEdit(-1));
    EXPECT_TRUE(engine->beginEdit(4));
    EXPECT_EQ(scriptLog(*engine), "") << "out of range: no script";
    env.host.clear();
    engine->beginEdit(0);
    EXPECT_EQ(scriptLog(*engine), "begin:0");
    EXPECT_EQ(env.host.count(audioMasterBeginEdit), 1);
    engine->endEdit(0);
    EXPECT_EQ(scriptLog(*engine), "") << "endEdit never runs a script";
    EXPECT_EQ(env.host.count(audioMasterEndEdit), 1);

    env.host.clear();
    EXPECT_TRUE(engine->beginEdit(2));
    EXPECT_EQ(env.host.count(audioMasterBeginEdit), 0) << "parameter 2 cannot be automated";
    engine->setParameterAutomated(2, 0.3f);
    engine->setParameterAutomated(1, 0.3f);
    EXPECT_EQ(env.host.count(audioMasterAutomate), 1) << "only parameter 1 is automated";
    Environment::close(engine);
}

// Idle, state and editor ---------------------------------------------------------------------

TEST(EngineVst, IdleAnnouncesChangesInOrderAndFiresIdleTwice)
{
    Environment env;
    Content c = standardContent("idle");
    auto* engine = env.open(c);
    std::vector<std::pair<int, float>> seen;
    int idles = 0;
    picoevents::ScopedCallbacksHolder subscriptions;
    subscriptions.subscribe(engine->getEngineEvents()->parameterValueChanged,
                            [&](int i, float v) { seen.emplace_back(i, v); });
    subscriptions.subscribe(engine->getEngineEvents()->idle, [&] { ++idles; });
    engine->setInternalParameter(5, 0.5f);
    engine->setInternalParameter(1, 0.25f);
    EXPECT_TRUE(seen.empty()) << "no announcement while the editor is closed";

    auto* editor = new V3Test::RecordingEditor(engine);
    engine->setEditor(editor);
    engine->onIdle();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(1, 0.25f));
    EXPECT_EQ(seen[1], std::make_pair(5, 0.5f));
    EXPECT_EQ(idles, 2);
    subscriptions.unsubscribeAll();
    Environment::close(engine);
}

TEST(EngineVst, TriggerReturnsToZeroAfterTheNextBlockAndIdle)
{
    Environment env;
    Content c = standardContent("trigger");
    auto* engine = env.open(c);
    engine->setEditor(new V3Test::RecordingEditor(engine));
    engine->resume();
    engine->setParameter(3, 1.0f);
    EXPECT_FLOAT_EQ(engine->getParameter(3), 1.0f);
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    EXPECT_TRUE(engine->getProject()->parametersDefinition.isTriggered(3));
    // The blocks right after a preset change may be skipped by the instrument; a few suffice.
    for (int i = 0; i < 200 && !engine->getProject()->parametersDefinition.isReset(3); ++i)
        engine->processReplacing(nullptr, outputs, 64);
    ASSERT_TRUE(engine->getProject()->parametersDefinition.isReset(3)) << "no block moved the trigger to the reset set";
    env.host.clear();
    engine->onIdle();
    EXPECT_EQ(engine->getParameter(3), 0.0f);
    EXPECT_EQ(env.host.count(audioMasterAutomate), 1) << "the host hears of the reset";
    engine->suspend();
    Environment::close(engine);
}

TEST(EngineVst, Vst2AaxHostDrainsQueuedNotificationsBeforeTheEditorOpens)
{
    for (const char* vendor : {"VST2AAX", "OtherHost"})
    {
        Environment env;
        env.host.vendor = vendor;
        Content c = standardContent(std::string("aax-") + vendor);
        auto* engine = env.open(c);
        (void)scriptLog(*engine);
        engine->wantParametersNotifications = true;
        std::thread audio([engine] { engine->notifyParameterChanged(1, 0.0f); });
        audio.join();
        engine->setEditor(new V3Test::RecordingEditor(engine));
        engine->dispatcher(effEditOpen, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(scriptLog(*engine), std::string(vendor) == "VST2AAX" ? "1:0" : "") << vendor;
        engine->dispatcher(effEditClose, 0, 0, nullptr, 0.0f);
        Environment::close(engine);
    }
}

TEST(EngineVst, RestoredStateOffTheMainThreadIsKeptUntilApplied)
{
    Environment env;
    Content c = standardContent("parked");
    auto* engine = env.open(c);
    const std::string restored = R"({"path":"@ZntInstrument","layers":[],"templateVersion":"0","comments":"restored"})";
    std::thread host([&] { engine->setChunk(const_cast<char*>(restored.data()), static_cast<VstInt32>(restored.size())); });
    host.join();
    // F7: a save before any idle call gets the restored text back, not the old state.
    void* data = nullptr;
    const VstInt32 size = engine->getChunk(&data);
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)), restored);
    // The next main-timer tick applies it, editor closed.
    env.timer.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(engine->getInstrument()->comments, "restored");
    engine->getChunk(&data);
    EXPECT_NE(data, nullptr);
    Environment::close(engine);
}

TEST(EngineVst, PlaceholderChunkLoadsTheInitialPreset)
{
    Environment env;
    Content c = standardContent("placeholder");
    auto* engine = env.open(c);
    engine->getInstrument()->setName("Changed");
    std::string text = Tolvane::VstPlugin::placeholderState;
    engine->setChunk(text.data(), static_cast<VstInt32>(text.size()));
    EXPECT_EQ(engine->getInstrument()->getName(), "Init");
    Environment::close(engine);
}

TEST(EngineVst, BadChunkChangesNothing)
{
    Environment env;
    Content c = standardContent("bad-chunk");
    auto* engine = env.open(c);
    const std::string before = engine->getInstrument()->getName();
    std::string text = R"({"path":"@ZntInstrument", "layers": [)";
    engine->setChunk(text.data(), static_cast<VstInt32>(text.size()));
    EXPECT_EQ(engine->getInstrument()->getName(), before);
    Environment::close(engine);
}

// A host chunk nested 100,000 deep (a hostile project) once overflowed the stack of the
// parser; it is refused with the depth named, and the instrument keeps its state.
TEST(EngineVst, DeeplyNestedChunkIsRefusedWithItsDepth)
{
    Environment env;
    Content c = standardContent("deep-chunk");
    auto* engine = env.open(c);
    const std::string before = engine->getInstrument()->getName();
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    for (std::string text : {objects + "1", std::string(100000, '[')})
    {
        engine->setChunk(text.data(), static_cast<VstInt32>(text.size()));
        EXPECT_EQ(engine->getInstrument()->getName(), before);
        EXPECT_NE(Tolvane::Serializable::lastParseError().find("nesting deeper than 256 levels"), std::string::npos)
            << Tolvane::Serializable::lastParseError();
    }
    Environment::close(engine);
}

// Events -------------------------------------------------------------------------------------

TEST(EngineVst, PresetLoadRaisesPresetChangedOnceAndNamesTheInstrument)
{
    Environment env;
    Content c = standardContent("preset-load");
    auto* engine = env.open(c);
    int changed = 0;
    picoevents::ScopedCallbacksHolder subscriptions;
    subscriptions.subscribe(engine->getEngineEvents()->presetChanged, [&] { ++changed; });
    (void)scriptLog(*engine);
    engine->getEngineEvents()->loadPreset("", "Big Saw.zntp");
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(engine->getInstrument()->getName(), "Big Saw");
    EXPECT_EQ(scriptLog(*engine), "preset") << "whenPresetChanged runs once";

    // A quick slot kept in the configuration names the instrument after the slot.
    engine->getInstrumentServices()->events.saveQuickSlotPreset("A");
    engine->getInstrumentServices()->events.loadQuickSlotPreset("A");
    EXPECT_EQ(engine->getInstrument()->getName(), "A");
    EXPECT_EQ(changed, 2);

    engine->getEngineEvents()->presetChanged.setEnabled(false);
    engine->loadPresetFile("Init.zntp", "", false);
    EXPECT_EQ(changed, 2) << "a disabled event stays disabled and silent";
    EXPECT_FALSE(engine->getEngineEvents()->presetChanged.isEnabled());
    subscriptions.unsubscribeAll();
    Environment::close(engine);
}

TEST(EngineVst, ScriptAnswersAndRandomize)
{
    Environment env;
    Content c = standardContent("answers-events");
    auto* engine = env.open(c);
    (void)scriptLog(*engine);
    engine->getEngineEvents()->padLearned("C3");
    EXPECT_EQ(scriptLog(*engine), "pad:C3");
    engine->evaluate("delete plugin.whenPadLearned;");
    engine->getEngineEvents()->padLearned("D3"); // a script without the method is not an error
    EXPECT_EQ(scriptLog(*engine), "");

    std::string text = "6 * 7";
    engine->getEngineEvents()->evaluateScript(text);
    EXPECT_EQ(text, "42");
    env.alerts.clear();
    text = "6 *";
    engine->getEngineEvents()->evaluateScript(text);
    EXPECT_EQ(text, "6 *") << "a failing text stays as it was";
    ASSERT_EQ(env.alerts.alerts().size(), 1u);
    EXPECT_EQ(env.alerts.alerts().front().title, "Script Error");

    Znt::ZntProject* project = nullptr;
    engine->getEngineEvents()->getProject(project);
    EXPECT_EQ(project, engine->getProject());

    const std::vector<float> before = engine->parameterValues;
    engine->getEngineEvents()->randomizePreset("*", 1.0f);
    EXPECT_EQ(engine->parameterValues, before) << "the kernel answers no parameter properties";
    Environment::close(engine);
}

// Progress notifier --------------------------------------------------------------------------

TEST(HostProgressNotifier, KeepsTheTaskTableUntilDestroyed)
{
    Tolvane::LocalEvents hub(nullptr);
    {
        Znt::HostProgressNotifier notifier(&hub);
        hub.taskProgress("a", 0.5f);
        ASSERT_EQ(notifier.getTasks().count("a"), 1u);
        EXPECT_EQ(notifier.getTasks().at("a").label, "");
        EXPECT_FLOAT_EQ(notifier.getTasks().at("a").progress, 0.5f);
        hub.taskStarted("a", "Loading");
        EXPECT_EQ(notifier.getTasks().at("a").label, "Loading");
        EXPECT_EQ(notifier.getTasks().at("a").progress, 0.0f);
        hub.taskFinished("zzz");
        EXPECT_EQ(notifier.getTasks().size(), 1u);
        hub.taskFinished("a");
        EXPECT_TRUE(notifier.getTasks().empty());
    }
    EXPECT_FALSE(hub.taskStarted.hasSubscribers()) << "subscriptions end with the notifier";
    EXPECT_FALSE(hub.taskProgress.hasSubscribers());
    EXPECT_FALSE(hub.taskFinished.hasSubscribers());
}
} // namespace

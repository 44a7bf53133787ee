// Creation, the opening conversation, the dispatcher wrapper, identity and teardown.
#include "plugin/bridge/ZNTVSTPluginFormat.h"

#include <gtest/gtest.h>

#include "tests/plugin/bridge/RecordingEngine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace BridgeTest;
using juce::ZNTVSTPluginFormat;
using juce::ZNTVSTPluginInstance;

namespace
{
std::unique_ptr<ZNTVSTPluginInstance> create(double rate = 44100.0, int block = 512, VstPluginEntryProc entry = &recordingEntry)
{
    return ZNTVSTPluginFormat::createInstanceFromEntryFunction(entry, block, {}, "KOVA1", rate);
}

struct CountingTelemetry
{
    static inline std::atomic<int> started{0}, ended{0};
    struct Session final : ZNTVSTPluginInstance::TelemetrySession
    {
        ~Session() override { ++ended; }
    };
    CountingTelemetry()
    {
        started = 0;
        ended = 0;
        ZNTVSTPluginInstance::setTelemetryFactory([](const juce::String& code) {
            EXPECT_EQ(code, "KOVA1");
            ++started;
            return std::make_unique<Session>();
        });
    }
    ~CountingTelemetry() { ZNTVSTPluginInstance::setTelemetryFactory(nullptr); }
};

struct CapturingLogger final : juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger(this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

AEffect* nullEntry(audioMasterCallback)
{
    return nullptr;
}
AEffect* throwingEntry(audioMasterCallback)
{
    throw std::runtime_error("no engine");
}
AEffect* wrongMagicEntry(audioMasterCallback)
{
    static AEffect effect;
    effect.magic = vstFourCC("PtsV");
    return &effect;
}

using Creation = BridgeFixture;
} // namespace

TEST_F(Creation, OpeningConversationFollowsTheTable)
{
    nextSetup().numParams = 2;
    nextSetup().canDo["bypass"] = 1;
    auto instance = create(48000.0, 256);
    ASSERT_NE(instance, nullptr);

    struct Expected
    {
        VstInt32 opcode;
        bool linked;
        const char* what;
    };
    const Expected table[] = {
        {effIdentify, false, "identify"},
        {effSetSampleRate, false, "rate"},
        {effSetBlockSize, false, "block size"},
        {effOpen, false, "first open"},
        {effGetOutputProperties, false, "default-layout test: output pin 0"},
        {effSetSpeakerArrangement, false, "canonical arrangements"},
        {effGetOutputProperties, false, "bus walk: output pin 0"},
        {effGetOutputProperties, false, "fallback bus name: output pin 0"},
        {effCanBeAutomated, false, "parameter 0"},
        {effGetParameterProperties, false, "parameter 0: name and steps"},
        {effVendorSpecific, false, "parameter 0: default"},
        {effCanBeAutomated, false, "parameter 1"},
        {effGetParameterProperties, false, "parameter 1: name and steps"},
        {effVendorSpecific, false, "parameter 1: default"},
        {effCanDo, false, "bypass"},
        {effGetVendorVersion, true, "version text"},
        {effIdentify, true, "identify again"},
        {effSetSampleRate, true, "rate again"},
        {effSetBlockSize, true, "block size again"},
        {effOpen, true, "second open"},
        {effSetProgram, true, "program 0 (no programs)"},
        {effConnectOutput, true, "output 1"},
        {effConnectOutput, true, "output 0"},
        {effGetPlugCategory, true, "category"},
        {effCanDo, true, "receiveVstMidiEvent"},
    };
    const auto calls = log()->calls;
    ASSERT_EQ(calls.size(), std::size(table));
    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ(calls[i].opcode, table[i].opcode) << i << ": " << table[i].what;
        EXPECT_EQ(calls[i].linked, table[i].linked) << i << ": " << table[i].what;
    }
    EXPECT_EQ(calls[1].opt, 48000.0f);
    EXPECT_EQ(calls[2].value, 256);
    EXPECT_EQ(calls[8].index, 0);
    EXPECT_EQ(calls[9].index, 0);
    EXPECT_EQ(calls[11].index, 1);
    EXPECT_EQ(calls[12].index, 1);
    EXPECT_EQ(calls[14].text, "bypass");
    EXPECT_EQ(calls[20].value, 0);
    EXPECT_EQ(calls[21].index, 1);
    EXPECT_EQ(calls[22].index, 0);
    EXPECT_EQ(calls[24].text, "receiveVstMidiEvent");
    EXPECT_EQ(log()->closes, 0) << "the engine stays open between the two effOpen calls";

    EXPECT_EQ(instance->getEngine()->resvd2, reinterpret_cast<VstIntPtr>(instance.get()));
    EXPECT_NE(instance->getBypassParameter(), nullptr);
    EXPECT_EQ(instance->getAutomatableFlags().size(), 2u);
}

TEST_F(Creation, UnlinkedEngineGetsTheGeneralAnswers)
{
    auto instance = create(48000.0, 256);
    ASSERT_NE(instance, nullptr);
    auto* engine = RecordingEngine::of(instance->getEngine());
    EXPECT_EQ(engine->constructionRate, 44100) << "asked inside the entry function";

    const auto answers = log()->hostAnswersDuringOpen;
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0], 44100) << "first open: general sample rate";
    EXPECT_EQ(answers[1], 512) << "first open: general block size";
    EXPECT_EQ(answers[2], 0) << "first open: no time information";
    EXPECT_EQ(answers[3], 48000) << "second open: the instance's rate";
    EXPECT_EQ(answers[4], 256) << "second open: the instance's block size";
    EXPECT_NE(answers[5], 0) << "second open: the host time record";
}

TEST_F(Creation, SmallBlockSizeIsRaisedTo32AtBothOpenings)
{
    auto instance = create(44100.0, 16);
    ASSERT_NE(instance, nullptr);
    std::vector<VstIntPtr> sizes;
    for (const auto& c : log()->calls)
        if (c.opcode == effSetBlockSize)
            sizes.push_back(c.value);
    EXPECT_EQ(sizes, (std::vector<VstIntPtr>{32, 32}));
}

TEST_F(Creation, InitialisationLogsNameAndVersion)
{
    nextSetup().answers[effGetVendorVersion] = 5;
    CapturingLogger logger;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(logger.lines.contains("Creating VST instance: ")) << logger.lines.joinIntoString("|");
    EXPECT_TRUE(logger.lines.contains("Initialising VST:  (5.0.0.0)")) << logger.lines.joinIntoString("|");
}

TEST_F(Creation, BadEntryFunctionsGiveNoInstanceAndNoTelemetry)
{
    CountingTelemetry telemetry;
    const int modulesBefore = juce::ModuleHandle::getActiveModules().size();
    const struct
    {
        VstPluginEntryProc entry;
        const char* what;
    } cases[] = {{&nullEntry, "null"}, {&throwingEntry, "throws"}, {&wrongMagicEntry, "wrong magic"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(create(44100.0, 512, c.entry), nullptr) << c.what;
        EXPECT_EQ(juce::ModuleHandle::getActiveModules().size(), modulesBefore) << c.what << ": module released";
    }
    EXPECT_EQ(CountingTelemetry::started, 0);
    EXPECT_EQ(ZNTVSTPluginFormat::createInstanceFromEntryFunction(nullptr, 512, {}, "KOVA1", 44100.0), nullptr);
}

TEST_F(Creation, TwoInstancesHaveTheirOwnEnginesModulesAndSessions)
{
    CountingTelemetry telemetry;
    auto firstLog = log();
    auto first = create();
    nextSetup() = EngineSetup{};
    auto secondLog = log();
    auto second = create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->getEngine(), second->getEngine());
    EXPECT_EQ(CountingTelemetry::started, 2);

    first.reset();
    EXPECT_EQ(firstLog->closes, 1);
    EXPECT_EQ(CountingTelemetry::ended, 1);

    second->prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    second->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(1, 10), 2.0f) << "the remaining engine still renders";
    EXPECT_EQ(secondLog->processCalls, 1);
}

TEST_F(Creation, VersionTextRules)
{
    const struct
    {
        juce::uint32 vendorVersion;
        VstInt32 versionField;
        const char* expected;
    } cases[] = {
        {5, 1, "5.0.0.0"},
        {1234, 1, "1.2.3.4"},
        {12345, 1, "1.2.3.4"},
        {0x010203, 1, "1.2.3.0"},
        {0x64ffff, 1, "100.255.255.0"},
        {123456789, 1, "12.34.56.789"},
        {0, 7, "7.0.0.0"},
        {0xffffffffu, 0x010203, "1.2.3.0"},
        {0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZNTVSTPluginInstance::versionTextFor(c.vendorVersion, c.versionField), c.expected)
            << c.vendorVersion << " / " << c.versionField;
}

TEST_F(Creation, EngineExceptionInWrappedCallGivesZero)
{
    nextSetup().throwOn = effGetTailSize;
    nextSetup().flags = effFlagsCanReplacing;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->dispatchToEngine(effGetTailSize, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(instance->getTailLengthSeconds(), 0.0);
    EXPECT_EQ(ZNTVSTPluginInstance::getNestedCallCount(), 0) << "the count is lowered after a throwing call";
}

TEST_F(Creation, IdentityComesFromTheEngine)
{
    nextSetup().custom = [](VstInt32 opcode, VstInt32, VstIntPtr, void* ptr) -> VstIntPtr {
        const char* text = opcode == effGetProductString ? "V3SPERA"
                           : opcode == effGetVendorString ? "  Corvalune "
                           : opcode == effGetEffectName  ? ""
                                                         : nullptr;
        if (text == nullptr)
            return 0;
        std::strcpy(static_cast<char*>(ptr), text);
        return 1;
    };
    nextSetup().answers[effGetPlugCategory] = kPlugCategSynth;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->getEngine()->uniqueID = vstFourCC("Kova");

    const auto description = instance->getPluginDescription();
    EXPECT_EQ(description.name, "V3SPERA");
    EXPECT_EQ(description.descriptiveName, "V3SPERA");
    EXPECT_EQ(description.manufacturerName, "Corvalune");
    EXPECT_EQ(description.category, "Synth");
    EXPECT_EQ(description.pluginFormatName, "VST");
    EXPECT_EQ(description.uniqueId, vstFourCC("Kova"));
    EXPECT_EQ(description.numOutputChannels, 2);
    EXPECT_TRUE(description.isInstrument);
    EXPECT_TRUE(description.fileOrIdentifier.isEmpty());

    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVSTClient(const VSTClient& client) override { effect = client.getAEffectPtr(); }
        AEffect* effect = nullptr;
    } visitor;
    instance->getExtensions(visitor);
    EXPECT_EQ(visitor.effect, instance->getEngine());
}

TEST_F(Creation, TeardownOffTheMessageThreadWaitsForCloseOnIt)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    auto engineLog = log();
    const auto messageThread = std::this_thread::get_id();

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        instance.reset();
        destroyed = true;
    });

    // Run the message loop until the other thread has finished destroying (5 s at most).
    struct Watch final : juce::Timer
    {
        std::atomic<bool>* done = nullptr;
        juce::uint32 deadline = 0;
        void timerCallback() override
        {
            if (*done || juce::Time::getMillisecondCounter() > deadline)
            {
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }
    } watch;
    watch.done = &destroyed;
    watch.deadline = juce::Time::getMillisecondCounter() + 5000;
    watch.startTimer(1);
    juce::MessageManager::getInstance()->runDispatchLoop();

    ASSERT_TRUE(destroyed) << "the destroying thread did not finish within 5 s";
    destroyer.join();
    ASSERT_EQ(engineLog->closes, 1);
    EXPECT_EQ(engineLog->calls.back().opcode, effClose);
    EXPECT_EQ(engineLog->calls.back().thread, messageThread) << "effClose ran off the message thread";
}

TEST_F(Creation, TeardownSkipsCloseForAnEngineThatIsNoLongerAlive)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    auto* engine = RecordingEngine::of(instance->getEngine());
    instance->getEngine()->magic = 0;
    instance.reset();
    EXPECT_EQ(log()->closes, 0);
    delete engine;
}

TEST_F(Creation, InitialisationSelectsProgramZeroAndReadsProgramNames)
{
    static VstIntPtr current = 0;
    current = 2;
    nextSetup().numPrograms = 3;
    nextSetup().custom = [](VstInt32 opcode, VstInt32, VstIntPtr value, void* ptr) -> VstIntPtr {
        if (opcode == effGetProgram)
            return current == 0 ? 0 : current; // 0 falls through to the table's 0 answer
        if (opcode == effSetProgram)
            current = value;
        if (opcode == effGetProgramName)
            std::snprintf(static_cast<char*>(ptr), 24, "Program %d", static_cast<int>(current));
        return 0;
    };
    auto instance = create();
    ASSERT_NE(instance, nullptr);

    std::vector<VstIntPtr> switches;
    for (const auto& c : log()->calls)
        if (c.opcode == effSetProgram)
            switches.push_back(c.value);
    // Program 2 was current: select 0, then visit 1 and 2 for their names and return to 0.
    EXPECT_EQ(switches, (std::vector<VstIntPtr>{0, 1, 2, 0}));
    EXPECT_EQ(current, 0);
    EXPECT_EQ(instance->getProgramName(0), "Program 0");
    EXPECT_EQ(instance->getNumPrograms(), 3);
}

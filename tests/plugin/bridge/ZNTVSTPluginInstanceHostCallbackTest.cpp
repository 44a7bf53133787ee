// The engine's calls to its host: the linked instance's answers and the general ones.
#include "plugin/bridge/ZNTVSTPluginFormat.h"

#include <gtest/gtest.h>

#include "tests/plugin/bridge/RecordingEngine.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace BridgeTest;
using juce::ZNTVSTPluginFormat;
using juce::ZNTVSTPluginInstance;

namespace
{
std::unique_ptr<ZNTVSTPluginInstance> create()
{
    return ZNTVSTPluginFormat::createInstanceFromEntryFunction(&recordingEntry, 512, {}, "KOVA1", 44100.0);
}

struct Ask
{
    AEffect* effect;
    VstIntPtr operator()(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) const
    {
        return ZNTVSTPluginInstance::hostCallback(effect, opcode, index, value, ptr, 0.0f);
    }
};

struct ChangeListener final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        ++changes;
        programAndParameterInfo = details.programChanged && details.parameterInfoChanged;
    }
    int changes = 0;
    bool programAndParameterInfo = false;
};

using HostCallback = BridgeFixture;
} // namespace

TEST_F(HostCallback, LinkedAndGeneralAnswers)
{
    auto instance = create(); // 0 inputs, 2 outputs
    ASSERT_NE(instance, nullptr);
    const Ask linked{instance->getEngine()};
    AEffect unlinkedEffect;
    const Ask unlinked{&unlinkedEffect};
    const Ask noEffect{nullptr};

    const struct
    {
        const Ask& ask;
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        VstIntPtr expected;
        const char* what;
    } cases[] = {
        {linked, audioMasterVersion, 0, 0, 2400, "version"},
        {linked, audioMasterCurrentId, 0, 0, 0, "shell id"},
        {linked, audioMasterGetVendorVersion, 0, 0, 257, "vendor version"},
        {linked, audioMasterPinConnected, 1, 1, 0, "output pin 1 of 2 is connected"},
        {linked, audioMasterPinConnected, 2, 1, 1, "output pin 2 of 2 is not"},
        {linked, audioMasterPinConnected, 0, 0, 1, "no input pins"},
        {linked, audioMasterVendorSpecific, vstFourCC("ZNT?"), vstFourCC("znt1"), 0, "private query unknown"},
        {linked, audioMasterSizeWindow, 300, 200, 1, "size window without editor"},
        {linked, audioMasterGetSampleRate, 0, 0, 44100, "sample rate"},
        {linked, audioMasterGetBlockSize, 0, 0, 512, "block size"},
        {linked, audioMasterGetAutomationState, 0, 0, 0, "automation state"},
        {linked, audioMasterTempoAt, 0, 0, 0, "tempo at"},
        {linked, audioMasterGetNumAutomatableParameters, 0, 0, 0, "other opcodes"},
        {linked, 45, 0, 0, 0, "opcodes from 45 on"},
        {unlinked, audioMasterVersion, 0, 0, 2400, "general version"},
        {unlinked, audioMasterGetSampleRate, 0, 0, 44100, "general sample rate"},
        {unlinked, audioMasterGetBlockSize, 0, 0, 512, "general block size"},
        {unlinked, audioMasterGetAutomationState, 0, 0, 1, "general automation state"},
        {unlinked, audioMasterGetVendorVersion, 0, 0, 257, "general vendor version"},
        {unlinked, audioMasterGetTime, 0, 0, 0, "no time before linking"},
        {unlinked, audioMasterWantMidi, 0, 0, 0, "ignored before linking"},
        {noEffect, audioMasterGetSampleRate, 0, 0, 44100, "null effect"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.ask(c.opcode, c.index, c.value), c.expected) << c.what;

    instance->setNonRealtime(true);
    EXPECT_EQ(linked(audioMasterGetCurrentProcessLevel), kVstProcessLevelOffline);
    instance->setNonRealtime(false);
    EXPECT_EQ(linked(audioMasterGetCurrentProcessLevel), 0);

    const auto* directory = reinterpret_cast<const char*>(linked(audioMasterGetDirectory));
    ASSERT_NE(directory, nullptr);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(directory[i], 0) << "the in-process module's folder record is empty";
}

TEST_F(HostCallback, CapabilitiesMatchExactly)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    const Ask linked{instance->getEngine()};
    const Ask general{nullptr};
    const char* const yes[] = {"supplyIdle",       "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                               "receiveVstMidiEvent", "supportShell", "sizeWindow",      "shellCategory"};
    for (const char* text : yes)
    {
        EXPECT_EQ(linked(audioMasterCanDo, 0, 0, const_cast<char*>(text)), 1) << text;
        EXPECT_EQ(general(audioMasterCanDo, 0, 0, const_cast<char*>(text)), 1) << text;
    }
    for (const char* text : {"SendVstTimeInfo", "isZntHost", "sendVstTimeInfo ", "", "openFileSelector"})
        EXPECT_EQ(linked(audioMasterCanDo, 0, 0, const_cast<char*>(text)), 0) << '"' << text << '"';
    EXPECT_EQ(linked(audioMasterCanDo), 0) << "null text";
}

TEST_F(HostCallback, HostNameIsWrittenWithItsTerminator)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    for (const VstInt32 opcode : {audioMasterGetVendorString, audioMasterGetProductString})
    {
        char buffer[80];
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(Ask{instance->getEngine()}(opcode, 0, 0, buffer), 1);
        EXPECT_STREQ(buffer, "Juce VST Host");
        EXPECT_EQ(buffer[14], 'x') << "nothing written past the terminator";
    }
}

TEST_F(HostCallback, MidiFromTheEngineIsCollectedForTheNextBlock)
{
    nextSetup().echoMidi = false;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 64);
    const Ask ask{instance->getEngine()};

    EXPECT_EQ(ask(audioMasterProcessEvents), 0) << "a null block is ignored";

    VstMidiEvent note;
    note.deltaFrames = 3;
    const unsigned char noteBytes[] = {0x90, 64, 90};
    std::memcpy(note.midiData, noteBytes, 3);
    unsigned char dump[] = {0xF0, 0x7E, 0x01, 0xF7};
    VstMidiSysexEvent sysex;
    sysex.deltaFrames = 9;
    sysex.dumpBytes = 4;
    sysex.sysexDump = reinterpret_cast<char*>(dump);
    VstEvent other;
    other.type = 3;
    auto block = allocateVstEvents(4);
    block->numEvents = 4;
    block->events[0] = reinterpret_cast<VstEvent*>(&note);
    block->events[1] = nullptr;
    block->events[2] = reinterpret_cast<VstEvent*>(&sysex);
    block->events[3] = &other;
    EXPECT_EQ(ask(audioMasterProcessEvents, 0, 0, block.get()), 0);

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    instance->processBlock(buffer, midi);
    ASSERT_EQ(midi.getNumEvents(), 2) << "null and unknown events are skipped";
    auto it = midi.begin();
    EXPECT_TRUE((*it).getMessage().isNoteOn());
    EXPECT_EQ((*it).samplePosition, 3);
    ++it;
    EXPECT_TRUE((*it).getMessage().isSysEx());
    EXPECT_EQ((*it).samplePosition, 9);

    juce::MidiBuffer next;
    instance->processBlock(buffer, next);
    EXPECT_TRUE(next.isEmpty()) << "collected events are handed over once";
}

TEST_F(HostCallback, WantMidiAndLatencyChanges)
{
    nextSetup().flags = effFlagsCanReplacing; // not a synth, does not ask for MIDI
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(instance->acceptsMidi());
    const Ask ask{instance->getEngine()};
    ask(audioMasterWantMidi, 0, 1);
    EXPECT_TRUE(instance->acceptsMidi());

    instance->getEngine()->initialDelay = 77;
    ask(audioMasterIOChanged);
    EXPECT_EQ(instance->getLatencySamples(), 77);
}

TEST_F(HostCallback, WantMidiDuringOpenIsKept)
{
    // A non-synth engine that does not answer "receiveVstMidiEvent" but asks for MIDI from its
    // second effOpen, when the instance is already linked.
    nextSetup().flags = effFlagsCanReplacing;
    nextSetup().wantMidiAtOpen = 2;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->acceptsMidi()) << "initialisation dropped the engine's request";
}

TEST_F(HostCallback, IdleRunsOnlyOutsideEngineCalls)
{
    ChangeListener listener;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->addListener(&listener);
    AEffect* effect = instance->getEngine();

    // An engine that asks for idle from inside a wrapped call gets nothing done.
    RecordingEngine::of(effect)->setup.custom = [effect](VstInt32 opcode, VstInt32, VstIntPtr, void*) -> VstIntPtr {
        if (opcode == effGetVendorString)
        {
            ZNTVSTPluginInstance::hostCallback(effect, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
            ZNTVSTPluginInstance::hostCallback(effect, audioMasterIdle, 0, 0, nullptr, 0.0f);
        }
        return 0;
    };
    instance->dispatchToEngine(effGetVendorString, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(listener.changes, 0) << "idle ran inside an engine call";

    // From outside, idle delivers the pending display update at once.
    ZNTVSTPluginInstance::hostCallback(effect, audioMasterIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(listener.changes, 1);
    EXPECT_TRUE(listener.programAndParameterInfo);
    instance->removeListener(&listener);
}

TEST_F(HostCallback, NeedIdleRunsTheTimerUntilTheEngineAnswersZero)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    int idleAnswers = 2; // the engine wants two idle calls, then answers 0
    RecordingEngine::of(instance->getEngine())->setup.custom = [&idleAnswers](VstInt32 opcode, VstInt32, VstIntPtr, void*) -> VstIntPtr {
        return opcode == effIdle && idleAnswers-- > 0 ? 1 : 0;
    };
    ZNTVSTPluginInstance::hostCallback(instance->getEngine(), audioMasterNeedIdle, 0, 0, nullptr, 0.0f);

    struct Watch final : juce::Timer
    {
        juce::uint32 deadline = 0;
        void timerCallback() override
        {
            if (juce::Time::getMillisecondCounter() > deadline)
            {
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }
    } watch;
    watch.deadline = juce::Time::getMillisecondCounter() + 400; // room for 8 ticks of 50 ms
    watch.startTimer(5);
    juce::MessageManager::getInstance()->runDispatchLoop();

    EXPECT_EQ(log()->count(effIdle), 3) << "two answered 1, the third 0 stopped the timer";
}

TEST_F(HostCallback, MidiSentFromAnotherThreadWhileProcessingIsAllDelivered)
{
    nextSetup().echoMidi = false;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 64);
    AEffect* effect = instance->getEngine();

    constexpr int numSent = 2000;
    std::atomic<bool> done{false};
    std::thread sender([effect, &done] {
        VstMidiEvent note;
        const unsigned char bytes[] = {0x90, 60, 1};
        std::memcpy(note.midiData, bytes, 3);
        auto block = allocateVstEvents(1);
        block->numEvents = 1;
        block->events[0] = reinterpret_cast<VstEvent*>(&note);
        for (int i = 0; i < numSent; ++i)
            ZNTVSTPluginInstance::hostCallback(effect, audioMasterProcessEvents, 0, 0, block.get(), 0.0f);
        done = true;
    });

    juce::AudioBuffer<float> buffer(2, 64);
    int received = 0;
    for (int block = 0; block < 1000000 && !done; ++block)
    {
        juce::MidiBuffer midi;
        instance->processBlock(buffer, midi);
        received += midi.getNumEvents();
    }
    sender.join();
    juce::MidiBuffer last;
    instance->processBlock(buffer, last);
    received += last.getNumEvents();
    EXPECT_EQ(received, numSent) << "events lost or duplicated between the sender and the audio thread";
}

// A long burst handed over from another thread does not hold up the blocks that run meanwhile:
// they go on, and the burst arrives whole with a later block.
TEST_F(HostCallback, BlocksGoOnWhileAnotherThreadHandsOverMidi)
{
    nextSetup().echoMidi = false;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 64);
    AEffect* effect = instance->getEngine();

    // Events at scattered frames: each one is sorted into place, so handing the burst over
    // takes a long while next to a block of this engine.
    constexpr int burst = 8000;
    std::vector<VstMidiEvent> notes(burst);
    auto block = allocateVstEvents(burst);
    block->numEvents = burst;
    for (int i = 0; i < burst; ++i)
    {
        notes[static_cast<size_t>(i)].deltaFrames = (i * 37) % 64;
        const unsigned char bytes[] = {0x90, static_cast<unsigned char>(i % 128), 1};
        std::memcpy(notes[static_cast<size_t>(i)].midiData, bytes, 3);
        block->events[i] = reinterpret_cast<VstEvent*>(&notes[static_cast<size_t>(i)]);
    }

    std::atomic<int> stage{0};
    std::thread sender([effect, &block, &stage] {
        stage = 1;
        ZNTVSTPluginInstance::hostCallback(effect, audioMasterProcessEvents, 0, 0, block.get(), 0.0f);
        stage = 2;
    });
    while (stage.load() == 0)
        std::this_thread::yield();

    juce::AudioBuffer<float> buffer(2, 64);
    int blocksDuringHandOver = 0;
    int received = 0;
    while (stage.load() == 1)
    {
        juce::MidiBuffer midi;
        instance->processBlock(buffer, midi);
        received += midi.getNumEvents();
        ++blocksDuringHandOver;
    }
    sender.join();
    juce::MidiBuffer last;
    instance->processBlock(buffer, last);
    received += last.getNumEvents();

    EXPECT_GE(blocksDuringHandOver, 20) << "the audio thread waited for the thread handing MIDI over";
    EXPECT_EQ(received, burst) << "events lost or duplicated in the hand-over";
}

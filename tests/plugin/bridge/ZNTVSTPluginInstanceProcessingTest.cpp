// The audio road: prepare and release, events, channels, process variants, bypass, tail, time.
#include "plugin/bridge/ZNTVSTPluginFormat.h"

#include <gtest/gtest.h>

#include "tests/plugin/bridge/RecordingEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BoundedWait.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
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

VstTimeInfo* hostTime(ZNTVSTPluginInstance& instance)
{
    auto* effect = instance.getEngine();
    return reinterpret_cast<VstTimeInfo*>(ZNTVSTPluginInstance::hostCallback(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f));
}

std::vector<VstInt32> opcodesSince(EngineLog& log, size_t from)
{
    std::vector<VstInt32> out;
    for (size_t i = from; i < log.calls.size(); ++i)
        out.push_back(log.calls[i].opcode);
    return out;
}

using Processing = BridgeFixture;
} // namespace

TEST_F(Processing, PrepareAndReleaseTalkToTheEngine)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    auto& engineLog = *log();
    const size_t before = engineLog.calls.size();

    instance->prepareToPlay(48000.0, 8);
    EXPECT_EQ(opcodesSince(engineLog, before),
              (std::vector<VstInt32>{effSetSpeakerArrangement, effSetSampleRate, effSetBlockSize, effMainsChanged,
                                     effStartProcess}))
        << "a synth already wants MIDI: no canDo query";
    EXPECT_EQ(engineLog.calls[before + 2].value, 16) << "prepare raises the block size to 16";
    EXPECT_EQ(engineLog.calls[before + 3].value, 1);

    const auto* time = hostTime(*instance);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->flags, 0x1C0);
    EXPECT_EQ(time->tempo, 120.0);
    EXPECT_EQ(time->timeSigNumerator, 4);
    EXPECT_EQ(time->timeSigDenominator, 4);
    EXPECT_EQ(time->sampleRate, 48000.0);
    EXPECT_EQ(ZNTVSTPluginInstance::hostCallback(instance->getEngine(), audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 48000);

    const size_t second = engineLog.calls.size();
    instance->prepareToPlay(48000.0, 64);
    for (size_t i = second; i < engineLog.calls.size(); ++i)
        EXPECT_NE(engineLog.calls[i].opcode, effMainsChanged) << "a prepared instance is not powered on twice";

    const size_t released = engineLog.calls.size();
    instance->releaseResources();
    EXPECT_EQ(opcodesSince(engineLog, released), (std::vector<VstInt32>{effStopProcess, effMainsChanged}));
    EXPECT_EQ(engineLog.calls.back().value, 0);
}

TEST_F(Processing, EngineWithoutEditorAnnouncesItsFirstParameterAtPrepare)
{
    nextSetup().numParams = 3;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 64);
    std::vector<float> sets;
    for (const auto& c : log()->calls)
        if (c.opcode == setParameterCall)
            sets.push_back(c.opt);
    EXPECT_EQ(sets, (std::vector<float>{1.0f, 0.25f})) << "0.25 is flipped to 1 and set back";
}

TEST_F(Processing, BlockMidiBecomesVstEvents)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 512);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    const unsigned char note[] = {0x90, 60, 100};
    const unsigned char longMessage[] = {0xF0, 1, 2, 3, 4, 0xF7};
    midi.addEvent(note, 3, 600);
    midi.addEvent(longMessage, 6, 100);
    midi.addEvent(note, 3, -4);
    instance->processBlock(buffer, midi);

    const auto events = log()->events;
    ASSERT_EQ(events.size(), 3u);
    // The buffer keeps events in time order.
    EXPECT_EQ(events[0].deltaFrames, 0) << "a negative position is clamped to 0";
    EXPECT_EQ(events[0].type, kVstMidiType);
    EXPECT_EQ(events[0].byteSize, 32);
    EXPECT_EQ(events[1].type, kVstSysExType) << "a 6-byte message travels as sysex";
    EXPECT_EQ(events[1].byteSize, 48);
    EXPECT_EQ(events[1].bytes, std::vector<unsigned char>(std::begin(longMessage), std::end(longMessage)));
    EXPECT_EQ(events[1].deltaFrames, 100);
    EXPECT_EQ(events[2].deltaFrames, 511) << "a position past the block is clamped to its last frame";
    EXPECT_EQ(events[2].bytes, (std::vector<unsigned char>{0x90, 60, 100, 0}));
}

TEST_F(Processing, ReturnedMidiReplacesTheBlocksInput)
{
    nextSetup().echoMidi = false;
    nextSetup().extraMidiOut = {{0xC0, 5, 0, 0}};
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 64);

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 3);
    instance->processBlock(buffer, midi);

    ASSERT_EQ(midi.getNumEvents(), 1) << "only what the engine sent";
    const auto message = midi.begin().operator*().getMessage();
    EXPECT_TRUE(message.isProgramChange());
    EXPECT_EQ(message.getRawDataSize(), 2) << "a 2-byte event from the engine stays 2 bytes";
}

TEST_F(Processing, MoreEventsThanPreparedForAreAllSent)
{
    nextSetup().echoMidi = false;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 300; ++i)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, i % 128), i);
    instance->processBlock(buffer, midi);
    EXPECT_EQ(log()->events.size(), 300u);
}

// A host flushes events in a block of no frames: they reach the engine at frame 0 (it plays
// them at the start of its next block); dropped, a note off sent there left its note sounding.
TEST_F(Processing, ZeroLengthBlockSendsItsEventsAtFrameZero)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> buffer(2, 0);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 62, 0.5f), 40);
    instance->processBlock(buffer, midi);
    const auto& events = log()->events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].deltaFrames, 0);
    EXPECT_EQ(events[1].deltaFrames, 0) << "a position past an empty block is clamped to 0";
    EXPECT_EQ(events[1].bytes[0], 0x90);
}

TEST_F(Processing, ChannelsTheHostLacksGoToTheTemporaryBuffer)
{
    auto instance = create(); // 2 outputs
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 64);
    juce::AudioBuffer<float> buffer(1, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->processBlock(buffer, midi);
    EXPECT_EQ(log()->processCalls, 1);
    EXPECT_EQ(buffer.getSample(0, 63), 1.0f) << "output 1 of the engine reached host channel 0";
}

TEST_F(Processing, ProcessVariantFollowsTheEngineFlags)
{
    const struct
    {
        VstInt32 flags;
        bool replacing;
        const char* what;
    } cases[] = {
        {effFlagsCanReplacing, true, "in place"},
        {0, false, "accumulating, out of place"},
    };
    for (const auto& c : cases)
    {
        nextSetup() = EngineSetup{};
        nextSetup().numInputs = 2;
        nextSetup().flags = c.flags;
        auto instance = create();
        ASSERT_NE(instance, nullptr) << c.what;
        instance->prepareToPlay(44100.0, 32);
        juce::AudioBuffer<float> buffer(2, 32);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.5f, 32);
        juce::MidiBuffer midi;
        instance->processBlock(buffer, midi);
        EXPECT_EQ(log()->processCalls, c.replacing ? 1 : 0) << c.what;
        EXPECT_EQ(log()->accumulatingCalls, c.replacing ? 0 : 1) << c.what;
        EXPECT_EQ(buffer.getSample(0, 5), 1.5f) << c.what << ": input read and output 1 written";
        EXPECT_EQ(buffer.getSample(1, 31), 2.5f) << c.what;
    }
}

TEST_F(Processing, DoublePrecisionNeedsBothReplacingFlags)
{
    nextSetup().flags = effFlagsCanReplacing;
    auto single = create();
    ASSERT_NE(single, nullptr);
    EXPECT_FALSE(single->supportsDoublePrecisionProcessing());

    nextSetup() = EngineSetup{};
    nextSetup().flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing;
    auto both = create();
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(both->supportsDoublePrecisionProcessing());
    both->setProcessingPrecision(juce::AudioProcessor::doublePrecision);
    both->prepareToPlay(44100.0, 32);
    bool precisionSent = false;
    for (const auto& c : log()->calls)
        precisionSent = precisionSent || (c.opcode == effSetProcessPrecision && c.value == kVstProcessPrecision64);
    EXPECT_TRUE(precisionSent);

    juce::AudioBuffer<double> buffer(2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    both->processBlock(buffer, midi);
    EXPECT_EQ(log()->doubleCalls, 1);
    EXPECT_EQ(buffer.getSample(1, 0), 2.0);
}

TEST_F(Processing, BypassGoesThroughSetBypass)
{
    nextSetup().canDo["bypass"] = 1;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 32);
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;

    auto bypassCalls = [&] {
        std::vector<VstIntPtr> values;
        for (const auto& c : log()->calls)
            if (c.opcode == effSetBypass)
                values.push_back(c.value);
        return values;
    };
    instance->processBlockBypassed(buffer, midi);
    instance->processBlockBypassed(buffer, midi);
    instance->processBlock(buffer, midi);
    EXPECT_EQ(bypassCalls(), (std::vector<VstIntPtr>{1, 0}));
    EXPECT_EQ(log()->processCalls, 3) << "an engine that bypasses itself still processes";
    EXPECT_EQ(instance->getBypassParameter()->getValue(), 0.0f);
}

TEST_F(Processing, EngineWithoutBypassIsNotCalledWhileBypassed)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getBypassParameter(), nullptr);
    instance->prepareToPlay(44100.0, 32);
    const size_t before = log()->calls.size();
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
    instance->processBlockBypassed(buffer, midi);
    EXPECT_EQ(log()->calls.size(), before);
    EXPECT_EQ(log()->processCalls, 0);
}

// The engine holds its voices through the bypass, so what ends notes in the bypassed blocks goes
// ahead of the next block it gets, and only that: a note released while the host bypassed the
// plug-in sounded on for ever. A key struck again meanwhile is down, so its note off is dropped.
TEST_F(Processing, WhatEndsNotesWhileBypassedReachesTheEngineWithTheNextBlock)
{
    nextSetup().echoMidi = false;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 32);
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 3);
    midi.addEvent(juce::MidiMessage::noteOn(1, 62, 0.0f), 4); // a note off as a note on of velocity 0
    midi.addEvent(juce::MidiMessage::noteOff(1, 64), 5);
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, 0.5f), 6);
    midi.addEvent(juce::MidiMessage::noteOn(1, 67, 0.5f), 7);
    midi.addEvent(juce::MidiMessage::controllerEvent(2, 64, 0), 8);
    midi.addEvent(juce::MidiMessage::allNotesOff(3), 9);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 0), 10);
    instance->processBlockBypassed(buffer, midi);
    midi.clear();
    instance->processBlockBypassed(buffer, midi);
    EXPECT_EQ(log()->processCalls, 0);

    midi.addEvent(juce::MidiMessage::noteOn(1, 72, 0.5f), 20);
    instance->processBlock(buffer, midi);
    std::vector<std::vector<unsigned char>> received;
    for (const auto& e : log()->events)
    {
        EXPECT_EQ(e.deltaFrames, received.size() < 4 ? 0 : 20);
        received.push_back(e.bytes);
    }
    EXPECT_EQ(received, (std::vector<std::vector<unsigned char>>{
                            {0x80, 60, 64, 0}, {0x80, 62, 64, 0}, {0xB1, 64, 0, 0}, {0xB2, 123, 0, 0}, {0x90, 72, 64, 0}}));

    midi.clear();
    instance->processBlock(buffer, midi);
    EXPECT_TRUE(log()->events.empty()) << "the kept messages go once";
}

// A host that prepares or releases from its UI thread while its audio thread is still inside a
// block (setupProcessing, setActive): the call rebuilds the buffers the block uses, so it waits
// for the block to end.
TEST_F(Processing, PrepareAndReleaseWaitForTheBlockInFlight)
{
    std::atomic<bool> inBlock{false}, callReturned{false}, returnedDuringBlock{false};
    nextSetup().echoMidi = false;
    nextSetup().onProcess = [&] {
        inBlock.store(true);
        // Long enough for a call that does not wait to come back while the block runs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!callReturned.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        if (callReturned.load())
            returnedDuringBlock.store(true);
    };
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(48000.0, 64);
    for (const bool release : {false, true})
    {
        SCOPED_TRACE(release ? "release" : "prepare");
        inBlock.store(false);
        callReturned.store(false);
        returnedDuringBlock.store(false);
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        std::thread audio([&] { instance->processBlock(buffer, midi); });
        const bool entered = V3Test::waitUntil([&] { return inBlock.load(); });
        EXPECT_TRUE(entered) << "the block never reached the engine";
        if (release)
            instance->releaseResources();
        else
            instance->prepareToPlay(44100.0, 128);
        callReturned.store(true);
        audio.join();
        EXPECT_FALSE(returnedDuringBlock.load()) << "the call came back while the block it rebuilt for was running";
    }
}

// A block that comes while a prepare is under way is silent and does not reach the engine; what
// ended notes in it reaches the engine ahead of the next block.
TEST_F(Processing, ABlockDuringAPrepareIsSilentAndKeepsItsNoteEnds)
{
    ZNTVSTPluginInstance* target = nullptr;
    bool blockRan = false;
    float heard = -1.0f;
    int callsInHeldBlock = -1;
    nextSetup().echoMidi = false;
    nextSetup().custom = [&](VstInt32 opcode, VstInt32, VstIntPtr, void*) -> VstIntPtr {
        if (opcode != effSetSampleRate || target == nullptr || blockRan)
            return 0;
        blockRan = true;
        // The host's audio thread runs a block in the middle of the prepare.
        std::thread([&] {
            juce::AudioBuffer<float> buffer(2, 32);
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOff(1, 60), 3);
            const int before = log()->processCalls;
            target->processBlock(buffer, midi);
            callsInHeldBlock = log()->processCalls - before;
            heard = buffer.getMagnitude(0, 32);
        }).join();
        return 0;
    };
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 32);
    target = instance.get();
    instance->prepareToPlay(48000.0, 32);
    ASSERT_TRUE(blockRan);
    EXPECT_EQ(callsInHeldBlock, 0) << "the engine rendered while the prepare rebuilt its buffers";
    EXPECT_EQ(heard, 0.0f);

    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    instance->processBlock(buffer, midi);
    std::vector<std::vector<unsigned char>> received;
    for (const auto& e : log()->events)
        received.push_back(e.bytes);
    EXPECT_EQ(received, (std::vector<std::vector<unsigned char>>{{0x80, 60, 64, 0}}));
}

TEST_F(Processing, TailLength)
{
    const struct
    {
        VstInt32 flags;
        VstIntPtr tailSize;
        double expected;
        bool asked;
        const char* what;
    } cases[] = {
        {effFlagsCanReplacing, 2147483647, std::numeric_limits<double>::infinity(), true, "infinite"},
        {effFlagsCanReplacing, 44100, 1.0, true, "one second"},
        {effFlagsCanReplacing, -5, 0.0, true, "negative"},
        {effFlagsCanReplacing | effFlagsNoSoundInStop, 44100, 0.0, false, "no sound in stop"},
    };
    for (const auto& c : cases)
    {
        nextSetup() = EngineSetup{};
        nextSetup().flags = c.flags;
        nextSetup().answers[effGetTailSize] = c.tailSize;
        auto instance = create();
        ASSERT_NE(instance, nullptr) << c.what;
        EXPECT_EQ(instance->getTailLengthSeconds(), c.expected) << c.what;
        EXPECT_EQ(log()->count(effGetTailSize), c.asked ? 1 : 0) << c.what;
    }
}

TEST_F(Processing, InstancesThatCannotRenderGiveSilence)
{
    // Not initialised (never linked), and initialised but never prepared: neither has the
    // pointer block that stands in for channels the host lacks, so the engine is not called.
    juce::ModuleHandle::Ptr module(new juce::ModuleHandle(juce::File(), &recordingEntry));
    auto unlinked = ZNTVSTPluginInstance::createFromModule(module, 512, {}, "KOVA1", 44100.0);
    auto unprepared = create();
    for (auto* instance : {unlinked.get(), unprepared.get()})
    {
        ASSERT_NE(instance, nullptr);
        juce::AudioBuffer<float> buffer(1, 32);
        juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 0.7f, 32);
        juce::MidiBuffer midi;
        instance->processBlock(buffer, midi);
        EXPECT_EQ(buffer.getMagnitude(0, 0, 32), 0.0f);
    }
    EXPECT_EQ(log()->processCalls, 0);
}

TEST_F(Processing, EngineThatThrowsWhileRenderingGivesASilentBlock)
{
    nextSetup().throwInProcess = true;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 32);
    juce::AudioBuffer<float> buffer(2, 32);
    juce::MidiBuffer midi;
    EXPECT_NO_THROW(instance->processBlock(buffer, midi));
    EXPECT_EQ(log()->processCalls, 1);
    EXPECT_EQ(buffer.getMagnitude(0, 0, 32), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(1, 0, 32), 0.0f);
}

TEST_F(Processing, MissingProcessFunctionsLeaveSilence)
{
    nextSetup().flags = effFlagsCanReplacing;
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->getEngine()->processReplacing = nullptr; // flagged, but not there: the accumulating road
    instance->getEngine()->process = nullptr;          // and no accumulating function either
    instance->prepareToPlay(44100.0, 32);
    juce::AudioBuffer<float> buffer(2, 32);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 0.7f, 32);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(1), 0.7f, 32);
    juce::MidiBuffer midi;
    instance->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 0, 32), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(1, 0, 32), 0.0f);
}

TEST_F(Processing, TransportReachesTheTimeRecord)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    FakePlayHead head;
    instance->setPlayHead(&head);
    instance->prepareToPlay(48000.0, 64);

    juce::AudioPlayHead::PositionInfo position;
    position.setTimeInSamples(4800);
    position.setTimeInSeconds(0.1);
    position.setBpm(90.0);
    position.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 8});
    position.setPpqPosition(2.5);
    position.setIsPlaying(true);
    position.setFrameRate(juce::AudioPlayHead::fps25);
    head.position = position;

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    instance->processBlock(buffer, midi);
    const auto* time = hostTime(*instance);
    EXPECT_EQ(time->samplePos, 4800.0);
    EXPECT_EQ(time->tempo, 90.0);
    EXPECT_EQ(time->timeSigNumerator, 3);
    EXPECT_EQ(time->timeSigDenominator, 8);
    EXPECT_EQ(time->ppqPos, 2.5);
    EXPECT_EQ(time->smpteFrameRate, 1);
    EXPECT_EQ(time->smpteOffset, 200) << "0.1 s at 25 fps is 2.5 frames of 80 units";
    const VstInt32 expected = kVstTempoValid | kVstTimeSigValid | kVstPpqPosValid | kVstTransportPlaying
                              | kVstTransportChanged | kVstSmpteValid | kVstAutomationReading | kVstAutomationWriting;
    EXPECT_EQ(time->flags, expected) << "nanoseconds flag cleared: the play head gave no host time";
    EXPECT_GT(time->nanoSeconds, 0.0) << "the system clock is written every block";
}

TEST_F(Processing, SteadyBlocksDoNotAllocate)
{
    nextSetup().echoMidi = false;
    nextSetup().recordEvents = false;
    nextSetup().log->calls.reserve(4096);
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    FakePlayHead head;
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm(128.0);
    position.setIsPlaying(true);
    position.setTimeInSamples(0);
    head.position = position;
    instance->setPlayHead(&head);
    instance->prepareToPlay(44100.0, 64);

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    for (int block = 0; block < 4; ++block)
    {
        midi.clear();
        for (int i = 0; i < 256; ++i)
            midi.addEvent(juce::MidiMessage::noteOn(1, i % 128, 0.5f), i % 64);
        const V3Test::AllocationCounter counter;
        instance->processBlock(buffer, midi);
        EXPECT_EQ(counter.count(), 0u) << "block " << block;
    }
}

// The VST3 client fills its own block MIDI buffer on the audio thread, reserved at 2048 bytes:
// a burst beyond that must not grow it there. The bridge hands it storage reserved at prepare.
TEST_F(Processing, AMidiBurstGrowsNoBufferOnTheAudioThread)
{
    nextSetup().echoMidi = false;
    nextSetup().recordEvents = false;
    nextSetup().log->calls.reserve(4096);
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 64);

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer clientMidi;
    clientMidi.ensureSize(2048);
    instance->processBlock(buffer, clientMidi);
    for (int block = 0; block < 3; ++block)
    {
        // MidiBuffer grows with realloc, which no operator new sees: a moved storage shows it.
        const auto* storage = clientMidi.data.begin();
        clientMidi.clear();
        for (int i = 0; i < 400; ++i) // 3600 bytes: beyond what 2048 reserves (JUCE rounds it up to 3080)
            clientMidi.addEvent(juce::MidiMessage::noteOn(1, i % 128, 0.5f), i % 64);
        EXPECT_EQ(clientMidi.data.begin(), storage) << "the burst grew the client's buffer, block " << block;
        instance->processBlock(buffer, clientMidi);
        EXPECT_EQ(clientMidi.data.begin(), storage) << "the block gave the client other storage, block " << block;
    }
}

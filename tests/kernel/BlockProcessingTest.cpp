#include "tests/kernel/VstPluginFixture.h"

#include "kernel/Decimator.h"
#include "tests/support/AllocationCounter.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <xmmintrin.h>

namespace
{
using namespace V3Test;
using Tolvane::VstPlugin;

constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;

class BlockProcessingTest : public VstPluginFixture
{
};

TEST_F(BlockProcessingTest, RatesBelow44100RenderAndRunTheAudioQueue)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    for (float rate : {22050.0f, 32000.0f, 48000.0f})
    {
        fx.setSampleRate(rate);
        int ran = 0;
        fx.getEventsHub()->postToAudioThread([](void* a, void*) { ++*static_cast<int*>(a); }, &ran, nullptr);
        Buffers out(64, 1.0f);
        plugin.renderedFrames = 0;
        fx.processReplacing(nullptr, out.pointers(), 64);
        EXPECT_EQ(ran, 1) << rate << " Hz";
        EXPECT_EQ(plugin.renderedFrames, 64) << rate << " Hz";
        EXPECT_EQ(out.l, std::vector<float>(64, 0.25f)) << rate << " Hz";
    }
}

TEST_F(BlockProcessingTest, InPlaceProcessingStillSeesTheInput)
{
    auto d = describe(R"("numInputs":2)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(32);
    Buffers io(32);
    for (int k = 0; k < 32; ++k)
        io.l[static_cast<std::size_t>(k)] = static_cast<float>(k + 1);
    float** p = io.pointers();
    fx.processReplacing(p, p, 32);
    ASSERT_EQ(plugin.numInputSamples, 32u);
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(plugin.inputSamples[static_cast<std::size_t>(k)], static_cast<float>(k + 1));
    EXPECT_EQ(io.l, std::vector<float>(32, 0.25f));

    // Separate buffers that share one channel are copied as well.
    plugin.clearRecords();
    Buffers in(32, 3.0f), out(32);
    float* inputs[] = {in.l.data(), out.r.data()};
    fx.processReplacing(inputs, out.pointers(), 32);
    EXPECT_EQ(plugin.inputSamples[0], 3.0f);
}

TEST_F(BlockProcessingTest, InputLevelScalingNeverChangesTheHostInput)
{
    auto d = describe(R"("numInputs":2)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(16);
    fx.setInputLevelScaling(0.5f);
    fx.setOutputLevelScaling(2.0f);
    Buffers in(16, 1.0f), out(16);
    fx.processReplacing(in.pointers(), out.pointers(), 16);
    EXPECT_EQ(plugin.inputSamples[0], 0.5f);
    EXPECT_EQ(in.l, std::vector<float>(16, 1.0f));
    EXPECT_EQ(out.r, std::vector<float>(16, 0.5f)) << "0.25 × output scaling 2";
}

TEST_F(BlockProcessingTest, TempoIsPostedOnceAndTransportFlagsMapToStartStop)
{
    host.time.tempo = 133.0;
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    std::vector<float> tempos;
    auto sub = fx.getEventsHub()->tempoChanged.subscribe([&](float t) { tempos.push_back(t); });
    Buffers out(32);
    for (int i = 0; i < 10; ++i)
        fx.processReplacing(nullptr, out.pointers(), 32);
    EXPECT_EQ(tempos, std::vector<float>{133.0f});
    EXPECT_EQ(fx.getTempo(), 133.0f);
    EXPECT_FLOAT_EQ(fx.getInverseTempo(), 1.0f / 133.0f);

    struct Case
    {
        VstInt32 flags;
        int started, stopped;
    };
    for (const Case c : {Case{kVstTransportChanged, 0, 1}, Case{kVstTransportChanged | kVstTransportPlaying, 1, 0},
                         Case{kVstTransportPlaying, 0, 0}, Case{0, 0, 0}})
    {
        plugin.started = plugin.stopped = 0;
        host.time.flags = kVstTempoValid | c.flags;
        fx.processReplacing(nullptr, out.pointers(), 32);
        EXPECT_EQ(plugin.started, c.started) << c.flags;
        EXPECT_EQ(plugin.stopped, c.stopped) << c.flags;
    }
    host.time.flags = 0;
    host.time.tempo = 90.0;
    fx.processReplacing(nullptr, out.pointers(), 32);
    EXPECT_EQ(fx.getTempo(), 133.0f) << "a tempo not marked valid is ignored";

    host.time.flags = kVstTempoValid;
    for (double bad : {0.0, -120.0, std::nan(""), HUGE_VAL, 1e300})
    {
        host.time.tempo = bad;
        fx.processReplacing(nullptr, out.pointers(), 32);
        EXPECT_EQ(fx.getTempo(), 133.0f) << bad;
        EXPECT_FLOAT_EQ(fx.getInverseTempo(), 1.0f / 133.0f) << bad;
    }
    EXPECT_EQ(tempos, std::vector<float>{133.0f}) << "no tempo event for an unusable host tempo";
}

// A host that reports no usable tempo plays at the initial one (120, or the host's at
// construction), not at the one below it that waits for a first host tempo; a tempo the host or
// the editor set is kept through blocks without one. Before, such a host heard 119 BPM.
TEST_F(BlockProcessingTest, AHostThatReportsNoTempoPlaysAtTheInitialTempo)
{
    struct Case
    {
        const char* what;
        bool sendsTime, answersTime;
        VstInt32 flags;    // of the blocks' time info
        double tempo;      // the host's, at construction and in the blocks
        float editorTempo; // set before the first block (0: none)
        float expected;
    };
    for (const Case c : {Case{"no time info asked", false, true, kVstTempoValid, 120.0, 0.0f, 120.0f},
                         Case{"no time info answered", true, false, 0, 120.0, 0.0f, 120.0f},
                         Case{"time info without a tempo", true, true, kVstTransportPlaying, 120.0, 0.0f, 120.0f},
                         Case{"a zero tempo marked valid", true, true, kVstTempoValid, 0.0, 0.0f, 120.0f},
                         Case{"90 at construction, then none", true, true, 0, 90.0, 0.0f, 90.0f},
                         Case{"the editor's tempo", true, true, 0, 120.0, 100.0f, 100.0f},
                         Case{"a valid host tempo", true, true, kVstTempoValid, 133.0, 0.0f, 133.0f}})
    {
        SCOPED_TRACE(c.what);
        host.sendsTimeInfo = c.sendsTime;
        host.answerTime = true;
        host.time.tempo = c.tempo;
        host.time.flags = kVstTempoValid;
        auto d = describe();
        RecordingPlugin plugin;
        TestVst fx(d.get(), &parameters, &plugin);
        std::vector<float> tempos;
        auto sub = fx.getEventsHub()->tempoChanged.subscribe([&](float t) { tempos.push_back(t); });
        if (c.editorTempo > 0.0f)
            fx.setTempo(c.editorTempo);
        host.answerTime = c.answersTime;
        host.time.flags = c.flags;
        Buffers out(32);
        for (int i = 0; i < 4; ++i)
            fx.processReplacing(nullptr, out.pointers(), 32);
        EXPECT_EQ(fx.getTempo(), c.expected);
        EXPECT_FLOAT_EQ(fx.getInverseTempo(), 1.0f / c.expected);
        EXPECT_EQ(tempos, std::vector<float>{c.expected}) << "one tempo event";
    }
}

TEST_F(BlockProcessingTest, TempoChangesOnTheAudioThreadAllocateNothingAndReachTheMainThread)
{
    host.time.tempo = 133.0;
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    std::vector<float> tempos;
    auto sub = fx.getEventsHub()->tempoChanged.subscribe([&](float t) { tempos.push_back(t); });
    fx.resume();
    Buffers out(32);
    std::uint64_t allocations = 1;
    std::thread audio([&] {
        AllocationCounter counter;
        fx.processReplacing(nullptr, out.pointers(), 32);
        host.time.tempo = 140.5;
        fx.processReplacing(nullptr, out.pointers(), 32);
        allocations = counter.count();
    });
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(tempos.empty()) << "subscribers hear it on the main thread only";
    timer.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(tempos, (std::vector<float>{133.0f, 140.5f}));
}

TEST_F(BlockProcessingTest, OneStageRendersTwiceTheFramesAndScalesTheOutput)
{
    auto d = describe(R"("numInputs":2,"numDecimators":1)");
    RecordingPlugin plugin;
    plugin.outputValue = 1.0f;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setOutputLevelScaling(0.5f);
    fx.setBlockSize(64);
    EXPECT_EQ(fx.getOversamplingFactor(), 2);
    EXPECT_EQ(fx.getEffectiveSampleRate(), 88200.0f);
    Buffers in(64, 1.0f), out(64);
    for (int block = 0; block < 3; ++block)
        fx.processReplacing(in.pointers(), out.pointers(), 64);
    EXPECT_EQ(plugin.renderedFrames, 3 * 128);
    EXPECT_EQ(plugin.inputSamples[0], 0.5f) << "interpolated from the previous (zero) sample";
    for (std::size_t k = 1; k < 128; ++k)
        ASSERT_EQ(plugin.inputSamples[k], 1.0f) << k;
    EXPECT_NEAR(out.l.back(), 0.8f * 0.5f * 0.999955f, 1e-6f);
    EXPECT_NEAR(out.r.back(), 0.8f * 0.5f * 0.999955f, 1e-6f);
}

TEST_F(BlockProcessingTest, StagesAreLimitedToFourAndTheSameCountChangesNothing)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(100);
    plugin.rates.clear();
    plugin.blockSizes.clear();
    fx.setNumDecimators(7);
    EXPECT_EQ(fx.getNumDecimators(), 4);
    EXPECT_EQ(fx.getOversamplingFactor(), 16);
    EXPECT_EQ(fx.getInverseRateFactor(), 1.0f / 16.0f);
    EXPECT_EQ(plugin.rates, std::vector<float>{44100.0f * 16.0f});
    EXPECT_EQ(plugin.blockSizes, std::vector<int>{1600});
    EXPECT_EQ(fx.getBufferCapacity(), 1600);
    fx.setNumDecimators(4);
    EXPECT_EQ(plugin.rates.size(), 1u);
    fx.setNumDecimators(-3);
    EXPECT_EQ(fx.getNumDecimators(), 0);
}

TEST_F(BlockProcessingTest, ABareObjectCanOversample)
{
    Tolvane::JsonPluginDescription nameless("{}");
    RecordingPlugin plugin;
    TestVst fx(&nameless, &parameters, &plugin);
    fx.setBlockSize(32);
    fx.setNumDecimators(2);
    Buffers in(32, 0.5f), out(32);
    float* inputs[] = {in.l.data()};
    fx.processReplacing(inputs, out.pointers(), 32);
    EXPECT_EQ(plugin.renderedFrames, 4 * 32);
    EXPECT_EQ(plugin.inputSamples[3], 0.5f) << "the input went through its upsampler";
    for (float x : out.r)
        ASSERT_TRUE(std::isfinite(x));
}

TEST_F(BlockProcessingTest, EventTimesFollowTheOversampledRate)
{
    struct Case
    {
        int stages;
        int hostFrame;
        int expectedFrame;
    };
    for (const Case c : {Case{0, 100, 100}, Case{1, 100, 200}, Case{2, 63, 252}, Case{3, 0, 0}})
    {
        auto d = describe("\"numDecimators\":" + std::to_string(c.stages));
        RecordingPlugin plugin;
        TestVst fx(d.get(), &parameters, &plugin);
        fx.setBlockSize(128);
        HostEvents events(4);
        fx.processEvents(events.add(c.hostFrame, 0x90, 60, 100));
        Buffers out(128);
        fx.processReplacing(nullptr, out.pointers(), 128);
        ASSERT_EQ(plugin.numMessages, 1u) << c.stages;
        EXPECT_EQ(plugin.messages[0].frame, c.expectedFrame) << c.stages;
        EXPECT_EQ(plugin.renderedFrames, 128 << c.stages);
    }
}

TEST_F(BlockProcessingTest, BlocksLongerThanTheBufferAreSlicedWithEventsInPlace)
{
    auto d = describe(R"("numInputs":2,"numDecimators":2)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(64); // capacity 4 × 64 rendered frames
    const int frames = 1000;
    HostEvents events(8);
    events.add(10, 0x90, 60, 100);
    events.add(64, 0x90, 62, 100);
    events.add(700, 0x80, 60, 0);
    events.add(999, 0x80, 62, 0);
    events.add(1000, 0x90, 1, 1); // at the block length: not delivered
    fx.processEvents(events.block.get());
    Buffers in(frames, 1.0f), out(frames);
    fx.processReplacing(in.pointers(), out.pointers(), frames);
    EXPECT_EQ(plugin.renderedFrames, 4 * frames);
    for (std::size_t i = 0; i < plugin.numSpans; ++i)
        EXPECT_LE(plugin.spans[i].start + plugin.spans[i].count, 4 * 64) << "span " << i;
    ASSERT_EQ(plugin.numMessages, 4u);
    // Slices hold 64 host frames: each event lands at its offset in its slice, times 4.
    const int expected[] = {40, 0, (700 - 640) * 4, (999 - 960) * 4};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(plugin.messages[i].frame, expected[i]) << i;
    EXPECT_NEAR(out.l[frames - 1], 0.8f * 0.25f * 0.999955f * 0.999955f, 1e-6f) << "two stages";
}

TEST_F(BlockProcessingTest, BlocksBeforeAnyBlockSizeAreSafe)
{
    auto d = describe(R"("numDecimators":1)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    Buffers out(5000);
    fx.processReplacing(nullptr, out.pointers(), 5000);
    EXPECT_EQ(plugin.renderedFrames, 10000);
}

TEST_F(BlockProcessingTest, AbsurdBlockSizesAreCappedAndSliced)
{
    auto d = describe(R"("numDecimators":4)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(1 << 30);
    EXPECT_EQ(fx.getBufferCapacity(), 1 << 20);
    fx.setBlockSize(-5);
    EXPECT_EQ(fx.getBlockSize(), 1 << 30) << "a negative size is ignored";
    Buffers out(70000);
    fx.processReplacing(nullptr, out.pointers(), 70000);
    EXPECT_EQ(plugin.renderedFrames, 16LL * 70000);
}

TEST_F(BlockProcessingTest, OnlyMidiEventsAreDelivered)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    HostEvents events(4);
    char dump[4] = {static_cast<char>(0xF0), 0x7E, 0x00, static_cast<char>(0xF7)};
    VstMidiSysexEvent sysex;
    sysex.deltaFrames = 5;
    sysex.dumpBytes = 4;
    sysex.sysexDump = dump;
    events.add(3, 0x90, 60, 100);
    events.block->events[events.block->numEvents++] = reinterpret_cast<VstEvent*>(&sysex);
    events.add(8, 0x80, 60, 0);
    fx.processEvents(events.block.get());
    Buffers out(32);
    fx.processReplacing(nullptr, out.pointers(), 32);
    ASSERT_EQ(plugin.numMessages, 2u);
    EXPECT_EQ(plugin.messages[0].bytes[0], 0x90);
    EXPECT_EQ(plugin.messages[1].bytes[0], 0x80);

    plugin.clearRecords();
    fx.processReplacing(nullptr, out.pointers(), 32);
    EXPECT_EQ(plugin.numMessages, 0u) << "the host's events are used once";
}

// A block of no frames (a host's flush) has no frame to play its MIDI on: its messages play at
// the start of the next block, before that block's own. They were dropped, and a note off sent
// there left its note sounding.
TEST_F(BlockProcessingTest, TheMidiOfABlockOfNoFramesPlaysAtTheStartOfTheNext)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(32);
    HostEvents flushed(4);
    flushed.add(0, 0x80, 60, 0);
    flushed.add(7, 0xB0, 64, 0);
    fx.processEvents(flushed.block.get());
    Buffers out(32);
    fx.processReplacing(nullptr, out.pointers(), 0);
    EXPECT_EQ(plugin.numMessages, 0u);
    EXPECT_EQ(plugin.renderedFrames, 0);

    HostEvents next(4);
    next.add(5, 0x90, 62, 100);
    fx.processEvents(next.block.get());
    fx.processReplacing(nullptr, out.pointers(), 32);
    ASSERT_EQ(plugin.numMessages, 3u);
    EXPECT_EQ(plugin.messages[0].bytes[0], 0x80);
    EXPECT_EQ(plugin.messages[0].frame, 0);
    EXPECT_EQ(plugin.messages[1].bytes[0], 0xB0);
    EXPECT_EQ(plugin.messages[1].frame, 0);
    EXPECT_EQ(plugin.messages[2].bytes[0], 0x90);
    EXPECT_EQ(plugin.messages[2].frame, 5);
}

TEST_F(BlockProcessingTest, NullChannelsAreSkipped)
{
    auto d = describe(R"("numInputs":2)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(32);
    std::vector<float> left(32, 1.0f), right(32, 0.0f);
    float* inputs[] = {nullptr, right.data()};
    float* outputs[] = {left.data(), nullptr};
    fx.processReplacing(inputs, outputs, 32);
    EXPECT_EQ(plugin.inputSamples[0], 0.0f) << "a missing input reads as silence";
    EXPECT_EQ(left, std::vector<float>(32, 0.25f));
    fx.processReplacing(nullptr, nullptr, 32);
    EXPECT_EQ(plugin.renderedFrames, 64);
}

TEST_F(BlockProcessingTest, FlushToZeroIsOnInsideTheBlockAndRestoredAfterAlsoOnThrow)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    const unsigned before = _mm_getcsr();
    _mm_setcsr(before & ~(kFlushToZero | kDenormalsAreZero));
    const unsigned caller = _mm_getcsr();
    Buffers out(16);
    fx.processReplacing(nullptr, out.pointers(), 16);
    EXPECT_EQ(plugin.csrInRender & (kFlushToZero | kDenormalsAreZero), kFlushToZero | kDenormalsAreZero);
    EXPECT_EQ(_mm_getcsr() & 0xFFC0, caller & 0xFFC0);

    plugin.throwOnTransport = true;
    host.time.flags = kVstTempoValid | kVstTransportChanged | kVstTransportPlaying;
    EXPECT_THROW(fx.processReplacing(nullptr, out.pointers(), 16), std::runtime_error);
    EXPECT_EQ(_mm_getcsr() & 0xFFC0, caller & 0xFFC0);
    plugin.throwOnTransport = false;
    fx.processReplacing(nullptr, out.pointers(), 16); // the plug-in mutex was released
    EXPECT_EQ(plugin.started, 2);
    _mm_setcsr(before);
}

TEST_F(BlockProcessingTest, SteadyStateBlocksAllocateNothing)
{
    for (const char* members : {R"("numInputs":2)", R"("numInputs":2,"numDecimators":2)"})
    {
        auto d = describe(members);
        RecordingPlugin plugin;
        TestVst fx(d.get(), &parameters, &plugin);
        fx.setBlockSize(512);
        HostEvents events(256);
        for (int i = 0; i < 256; ++i)
            events.add(i * 2, static_cast<std::uint8_t>(i % 2 == 0 ? 0x90 : 0x80), 60, 100);
        Buffers in(512, 0.5f), out(512);
        fx.processEvents(events.block.get());
        fx.processReplacing(in.pointers(), out.pointers(), 512); // posts the first tempo
        fx.getEventsHub()->sendNoteOn.fire(64, 100, 0, false);

        // Host automation arrives on the audio thread between blocks, through the record's
        // entry and the object's own setParameter; the blocks then deliver the changes.
        AEffect* effect = fx.getAeffect();
        plugin.start(); // lays out the parameter store
        plugin.parameterChanges = 0;
        AllocationCounter counter;
        for (int block = 0; block < 4; ++block)
        {
            plugin.clearRecords();
            effect->setParameter(effect, 0, 0.1f * static_cast<float>(block));
            fx.setParameter(2, 0.2f * static_cast<float>(block));
            fx.processEvents(events.block.get());
            fx.processReplacing(in.pointers(), out.pointers(), 512);
        }
        EXPECT_EQ(counter.count(), 0u) << members;
        EXPECT_EQ(plugin.numMessages, 256u) << members;
        EXPECT_EQ(plugin.parameterChanges, 8) << members << ": two changed parameters in each counted block";
    }
}

// A block holding a non-finite sample reaches the host as silence and is counted; the filter
// records that carry the stream start again (with oversampling a NaN in a decimator would
// otherwise mute every later block), and the main thread reports it once.
TEST_F(BlockProcessingTest, NonFiniteOutputIsSilencedCountedAndReportedOnce)
{
    for (const char* members : {"", R"("numDecimators":1)"})
    {
        SCOPED_TRACE(members);
        auto d = describe(members);
        RecordingPlugin plugin;
        TestVst fx(d.get(), &parameters, &plugin);
        fx.setBlockSize(64);
        alerts.clear();
        Buffers out(64, 1.0f);
        for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity()})
        {
            plugin.outputValue = bad;
            fx.processReplacing(nullptr, out.pointers(), 64);
            EXPECT_EQ(out.l, std::vector<float>(64, 0.0f));
            EXPECT_EQ(out.r, std::vector<float>(64, 0.0f));
        }
        EXPECT_EQ(fx.getNonFiniteBlocks(), 2u);

        plugin.outputValue = 0.25f;
        for (int block = 0; block < 3; ++block)
            fx.processReplacing(nullptr, out.pointers(), 64);
        EXPECT_EQ(fx.getNonFiniteBlocks(), 2u) << "finite output again once the plug-in is";
        EXPECT_NEAR(out.l[63], 0.25f * (members[0] != 0 ? 0.8f : 1.0f), 1e-3f);

        EXPECT_EQ(alerts.count(), 0u) << "nothing reported from the audio thread";
        fx.onIdle();
        fx.onIdle();
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.alerts()[0].title, "Zintra Engine");
    }
}
} // namespace

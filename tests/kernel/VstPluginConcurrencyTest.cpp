#include "tests/kernel/VstPluginFixture.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/BoundedWait.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

namespace
{
using namespace V3Test;

class VstPluginConcurrencyTest : public VstPluginFixture
{
};

/** Whether every sample is finite and within limit. */
bool finiteWithin(const std::vector<float>& samples, float limit)
{
    for (float x : samples)
        if (!std::isfinite(x) || std::fabs(x) > limit)
            return false;
    return true;
}

/** Whether every sample equals the first one and the first is one of the allowed values. */
bool constantOneOf(const float* samples, std::size_t count, std::initializer_list<float> allowed)
{
    if (count == 0)
        return false;
    for (std::size_t k = 1; k < count; ++k)
        if (samples[k] != samples[0])
            return false;
    for (float a : allowed)
        if (samples[0] == a)
            return true;
    return false;
}

// Writers park states from several threads while the main thread applies them in its idle
// call and the audio thread renders: every applied state is one that was parked, each writer's
// states arrive in order, the last parked state is never lost, and every block the audio
// thread rendered meanwhile was finite and at the plug-in's level.
TEST_F(VstPluginConcurrencyTest, ParkedStatesFromManyThreadsWhileRendering)
{
    auto d = describe(R"("numDecimators":1)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(256);

    constexpr int kWriters = 4;
    constexpr int kStates = 300;
    const auto mainThread = std::this_thread::get_id();
    std::atomic<int> appliedOffMain{0};
    plugin.onSetState = [&] {
        if (std::this_thread::get_id() != mainThread)
            appliedOffMain.fetch_add(1);
    };
    std::atomic<int> writersDone{0};
    std::atomic<bool> stopAudio{false};
    std::atomic<int> badBlocks{0};

    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* outputs[] = {l.data(), r.data()};
        while (!stopAudio.load())
        {
            fx.processReplacing(nullptr, outputs, 256);
            // 0.25 through the decimators (gain 0.8, a small overshoot while they settle).
            if (!finiteWithin(l, 0.3f) || !finiteWithin(r, 0.3f))
                badBlocks.fetch_add(1);
            pauseBetweenBlocks();
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kStates; ++i)
            {
                std::string text = "{\"w\":" + std::to_string(w) + ",\"i\":" + std::to_string(i) + "}";
                fx.setChunk(text.data(), static_cast<VstInt32>(text.size()));
            }
            writersDone.fetch_add(1);
        });

    const bool writersFinished = waitUntil([&] {
        fx.onIdle();
        fx.setSampleRate(fx.getSampleRate() == 44100.0f ? 48000.0f : 44100.0f);
        return writersDone.load() == kWriters;
    });
    for (auto& t : writers)
        t.join();
    ASSERT_TRUE(writersFinished) << "the writers parked their states within the time limit";
    fx.onIdle();
    stopAudio.store(true);
    audio.join();

    EXPECT_EQ(badBlocks.load(), 0) << "blocks with a sample not finite or beyond the plug-in's level";
    EXPECT_EQ(appliedOffMain.load(), 0) << "states applied by the writers' threads instead of parked";
    ASSERT_FALSE(plugin.appliedStates.empty());
    std::vector<int> lastIndex(kWriters, -1);
    for (const auto& text : plugin.appliedStates)
    {
        const int w = text[5] - '0';
        const int i = std::stoi(text.substr(text.find("\"i\":") + 4));
        ASSERT_GE(w, 0);
        ASSERT_LT(w, kWriters);
        EXPECT_GT(i, lastIndex[static_cast<std::size_t>(w)]) << text;
        lastIndex[static_cast<std::size_t>(w)] = i;
    }
    const std::string& last = plugin.appliedStates.back();
    EXPECT_NE(last.find("\"i\":" + std::to_string(kStates - 1)), std::string::npos)
        << "the state parked last was applied: " << last;
    const auto applied = plugin.appliedStates.size();
    fx.onIdle();
    EXPECT_EQ(plugin.appliedStates.size(), applied) << "nothing left parked";
}

// A state parked by another thread while the main thread applies an earlier parked one is
// kept for the next idle call, not dropped with the one being applied.
TEST_F(VstPluginConcurrencyTest, StateParkedWhileAnotherIsAppliedIsKept)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    std::string first = R"({"n":1})", second = R"({"n":2})";
    std::thread([&] { fx.setChunk(first.data(), static_cast<VstInt32>(first.size())); }).join();

    std::atomic<bool> secondParked{false};
    std::thread writer;
    bool writerStarted = false;
    plugin.onSetState = [&] {
        if (std::exchange(writerStarted, true))
            return;
        writer = std::thread([&] {
            fx.setChunk(second.data(), static_cast<VstInt32>(second.size()));
            secondParked.store(true);
        });
        // A writer that must wait for this apply to end is itself the fault: go on after a while.
        (void)waitUntil([&] { return secondParked.load(); }, std::chrono::seconds(2));
    };
    fx.onIdle();
    writer.join();
    EXPECT_TRUE(secondParked.load());
    fx.onIdle();
    EXPECT_EQ(plugin.appliedStates, (std::vector<std::string>{first, second}));
}

// The host changes the oversampling between blocks of a running audio thread with inputs.
// Inside every rendered block the internal plug-in renders exactly the frames and at the rate
// that the main thread announced to it last (a block never mixes two factors), it reads inputs
// between the last and the new input sample, and the host gets finite output at its level.
TEST_F(VstPluginConcurrencyTest, OversamplingChangesWhileRenderingInputs)
{
    auto d = describe(R"("numInputs":2)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(128);
    std::atomic<int> mismatches{0};
    plugin.onProcess = [&](int frames) {
        // Read inside the block: the main thread changes these only while rendering is held.
        if (plugin.blockSizes.empty() || plugin.rates.empty() || frames != plugin.blockSizes.back()
            || plugin.rates.back() != 44100.0f * static_cast<float>(frames / 128))
            mismatches.fetch_add(1);
    };

    std::atomic<bool> stopAudio{false};
    std::atomic<int> blocks{0};
    std::atomic<int> rendered{0};
    std::atomic<int> badBlocks{0};
    std::thread audio([&] {
        std::vector<float> inL(128, 0.5f), inR(128, -0.5f), l(128), r(128);
        float* inputs[] = {inL.data(), inR.data()};
        float* outputs[] = {l.data(), r.data()};
        while (!stopAudio.load())
        {
            plugin.clearRecords();
            fx.processReplacing(inputs, outputs, 128);
            bool ok = finiteWithin(l, 0.3f) && finiteWithin(r, 0.3f);
            for (std::size_t k = 0; k < plugin.numInputSamples; ++k)
                ok = ok && plugin.inputSamples[k] >= 0.0f && plugin.inputSamples[k] <= 0.5f;
            const long long frames = plugin.renderedFrames;
            ok = ok && (frames == 0 || frames == 128 || frames == 256 || frames == 512 || frames == 1024 || frames == 2048);
            if (!ok)
                badBlocks.fetch_add(1);
            rendered.fetch_add(frames > 0 ? 1 : 0);
            blocks.fetch_add(1);
            pauseBetweenBlocks();
        }
    });
    // Each change waits for a block that ended after it, so changes and blocks interleave
    // however the machine schedules the two threads; only an audio thread that stops rendering
    // ends the run early.
    constexpr int kChanges = 500;
    int changes = 0;
    bool audioRendering = true;
    while (changes < kChanges && audioRendering)
    {
        fx.setNumDecimators(changes++ % 5);
        const int seen = blocks.load();
        audioRendering = waitUntil([&] { return blocks.load() > seen; });
    }
    stopAudio.store(true);
    audio.join();
    ASSERT_TRUE(audioRendering) << "the audio thread rendered no block for the wait limit after change " << changes;

    EXPECT_EQ(mismatches.load(), 0) << "renders whose frames or rate differ from the announced ones";
    EXPECT_EQ(badBlocks.load(), 0) << "blocks with output or inputs out of range, or a mixed factor";
    EXPECT_EQ(static_cast<std::uint64_t>(blocks.load()),
              static_cast<std::uint64_t>(rendered.load()) + fx.getHeldBlocks())
        << "every block either rendered or was held";
    EXPECT_GT(rendered.load(), 0);

    // The state after the edits is the last one asked for.
    fx.setNumDecimators(2);
    plugin.clearRecords();
    Buffers in(128, 0.5f), out(128);
    fx.processReplacing(in.pointers(), out.pointers(), 128);
    EXPECT_EQ(fx.getOversamplingFactor(), 4);
    EXPECT_EQ(plugin.renderedFrames, 512);
    EXPECT_EQ(plugin.blockSizes.back(), 512);
    EXPECT_EQ(plugin.rates.back(), 4.0f * 44100.0f);
    EXPECT_EQ(mismatches.load(), 0);
}

// The editor changes the level scaling while the host renders blocks longer than the announced
// size, and the engine asks for a display update from the audio thread: each block keeps one
// scaling throughout, in the inputs the plug-in reads and in the outputs the host gets, and
// the last request for a display update is served by the idle call.
TEST_F(VstPluginConcurrencyTest, LevelScalingAndDisplayRequestsWhileRendering)
{
    auto d = describe(R"("numInputs":2)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(64);
    std::atomic<bool> stopAudio{false};
    std::atomic<int> blocks{0};
    std::atomic<int> mixedInputs{0};
    std::atomic<int> mixedOutputs{0};
    std::thread audio([&] {
        std::vector<float> inL(1024, 0.5f), inR(1024, 0.5f), l(1024), r(1024);
        float* inputs[] = {inL.data(), inR.data()};
        float* outputs[] = {l.data(), r.data()};
        while (!stopAudio.load())
        {
            plugin.clearRecords();
            fx.processReplacing(inputs, outputs, 1024);
            if (plugin.numInputSamples != 1024 || !constantOneOf(plugin.inputSamples.data(), 1024, {0.5f, 0.25f}))
                mixedInputs.fetch_add(1);
            if (!constantOneOf(l.data(), l.size(), {0.25f, 0.5f}) || r != l)
                mixedOutputs.fetch_add(1);
            fx.setNeedsDisplayUpdate();
            blocks.fetch_add(1);
            pauseBetweenBlocks();
        }
    });
    // Every 20 edits wait for a block that ended after them, so edits and blocks interleave
    // however the machine schedules the two threads.
    constexpr int kEdits = 2000;
    int edits = 0;
    bool audioRendering = true;
    while (edits < kEdits && audioRendering)
    {
        fx.setInputLevelScaling(edits % 2 == 0 ? 1.0f : 0.5f);
        fx.setOutputLevelScaling(edits % 3 == 0 ? 1.0f : 2.0f);
        if (edits % 50 == 0)
            fx.onIdle();
        if (++edits % 20 == 0)
        {
            const int seen = blocks.load();
            audioRendering = waitUntil([&] { return blocks.load() > seen; });
        }
    }
    stopAudio.store(true);
    audio.join();
    ASSERT_TRUE(audioRendering) << "the audio thread rendered no block for the wait limit after edit " << edits;
    EXPECT_EQ(mixedInputs.load(), 0) << "blocks whose inputs were read with more than one scaling";
    EXPECT_EQ(mixedOutputs.load(), 0) << "blocks whose outputs carry more than one scaling";

    // The request of the last block is still pending: one idle call serves it, once.
    const int updates = host.count(audioMasterUpdateDisplay);
    fx.onIdle();
    EXPECT_EQ(host.count(audioMasterUpdateDisplay), updates + 1);
    fx.onIdle();
    EXPECT_EQ(host.count(audioMasterUpdateDisplay), updates + 1);

    // The state after the edits is the last one set.
    fx.setInputLevelScaling(0.5f);
    fx.setOutputLevelScaling(2.0f);
    plugin.clearRecords();
    Buffers in(1024, 0.5f), out(1024);
    fx.processReplacing(in.pointers(), out.pointers(), 1024);
    EXPECT_EQ(plugin.inputSamples[1023], 0.25f);
    EXPECT_EQ(out.l[1023], 0.5f);
}

// A change of block size holds rendering off while the main thread swaps the new buffers in.
// Parked there, it must not make the audio thread wait: blocks return with silence, allocate
// nothing, and keep their host MIDI, which the next rendered block plays first, at frame 0.
TEST_F(VstPluginConcurrencyTest, HeldBlockSizeChangeNeverMakesTheAudioThreadWait)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(64);

    std::atomic<bool> parked{false};
    std::atomic<bool> release{false};
    fx.onRenderingHeld = [&] {
        parked.store(true);
        (void)waitUntil([&] { return release.load(); });
    };
    std::thread mainThread([&] { fx.setBlockSize(256); });
    const bool reachedHold = waitUntil([&] { return parked.load(); });
    if (!reachedHold)
    {
        release.store(true);
        mainThread.join();
        FAIL() << "the block-size change never held rendering";
    }

    HostEvents first(4), second(4);
    first.add(5, 0x90, 60, 100);
    second.add(7, 0x90, 62, 90);
    Buffers out1(64, 1.0f), out2(64, 1.0f);
    std::atomic<bool> audioReturned{false};
    std::uint64_t heldAllocations = 1;
    std::thread audio([&] {
        AllocationCounter counter;
        fx.processEvents(first.block.get());
        fx.processReplacing(nullptr, out1.pointers(), 64);
        fx.processEvents(second.block.get());
        fx.processReplacing(nullptr, out2.pointers(), 64);
        heldAllocations = counter.count();
        audioReturned.store(true);
    });
    const bool returned = waitUntil([&] { return audioReturned.load(); });
    release.store(true); // the change ends whatever happened, so every thread can be joined
    audio.join();
    mainThread.join();
    ASSERT_TRUE(returned) << "processReplacing waited for the main thread's block-size change";

    EXPECT_EQ(out1.l, std::vector<float>(64, 0.0f));
    EXPECT_EQ(out2.r, std::vector<float>(64, 0.0f));
    EXPECT_EQ(plugin.renderedFrames, 0) << "nothing rendered while the change held rendering";
    EXPECT_EQ(plugin.numMessages, 0u);
    EXPECT_EQ(fx.getHeldBlocks(), 2u);
    EXPECT_EQ(heldAllocations, 0u) << "held blocks allocate nothing";

    // The next block renders at the new size and plays the kept notes first.
    HostEvents third(4);
    third.add(3, 0x80, 60, 0);
    Buffers out3(256);
    AllocationCounter counter;
    fx.processEvents(third.block.get());
    fx.processReplacing(nullptr, out3.pointers(), 256);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(plugin.blockSizes.back(), 256);
    EXPECT_EQ(plugin.renderedFrames, 256);
    EXPECT_EQ(out3.l[0], 0.25f);
    ASSERT_EQ(plugin.numMessages, 3u);
    const std::array<std::array<int, 4>, 3> expected = {{{0, 0x90, 60, 100}, {0, 0x90, 62, 90}, {3, 0x80, 60, 0}}};
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& m = plugin.messages[i];
        EXPECT_EQ((std::array<int, 4>{m.frame, m.bytes[0], m.bytes[1], m.bytes[2]}), expected[i]) << "message " << i;
    }
    EXPECT_EQ(fx.getDroppedHeldEvents(), 0u);

    // Played once: the block after that has no messages.
    plugin.clearRecords();
    fx.processReplacing(nullptr, out3.pointers(), 256);
    EXPECT_EQ(plugin.numMessages, 0u);
}
} // namespace

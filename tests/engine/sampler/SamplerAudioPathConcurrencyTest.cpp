// The sampler's audio-thread paths: the streamer's wake-up, the voice's note start and render.
// None may allocate, lock or wait, also while another thread holds the streamer's lock.

#include "engine/sampler/SampleStreamerThread.h"
#include "engine/sampler/SamplerEngine.h"
#include "kernel/Executionner.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using Znt::SampleStreamerThread;

namespace
{
/** Runs f on a thread of its own (the "audio thread"). The test asks whether it returned in
    time, then releases whatever it holds and joins, so a fault fails instead of hanging. */
class AudioThread
{
public:
    template <typename F>
    explicit AudioThread(F f) : thread([this, f]() mutable {
        f();
        done.store(true);
    })
    {
    }
    ~AudioThread() { join(); }
    [[nodiscard]] bool returnedWithin(std::chrono::milliseconds limit)
    {
        return V3Test::waitUntil([this] { return done.load(); }, limit);
    }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> done{false};
    std::thread thread;
};
} // namespace

TEST(SampleStreamerThread, WakeDoesNothingUnlessWorkWasFlagged)
{
    SampleStreamerThread streamer;
    streamer.wake();
    EXPECT_EQ(streamer.getServicedCount(), 0);
    streamer.flagWork();
    // The audio thread wakes at every span end: a wake-up that met the lock busy is retried by
    // the next one, so the test calls it as the spans would.
    ASSERT_TRUE(V3Test::waitUntil([&] {
        streamer.wake();
        return streamer.getServicedCount() == 1;
    })) << "the streamer never ran";
    EXPECT_FALSE(streamer.isWorkFlagged()) << "the flag is cleared by the wake-up";
    streamer.wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(streamer.getServicedCount(), 1) << "a wake-up without work flagged ran the streamer";
}

TEST(SampleStreamerThread, WakeNeverWaitsForItsLock)
{
    SampleStreamerThread streamer;
    std::unique_lock<std::mutex> held(streamer.getMutex());
    streamer.flagWork();
    std::uint64_t allocations = 1;
    AudioThread audio([&] {
        V3Test::AllocationCounter counter;
        for (int i = 0; i < 1000; ++i)
            streamer.wake();
        allocations = counter.count();
    });
    const bool returned = audio.returnedWithin(std::chrono::seconds(5));
    const bool stillFlagged = streamer.isWorkFlagged();
    held.unlock();
    audio.join();
    ASSERT_TRUE(returned) << "wake() blocked on the lock another thread holds";
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(stillFlagged) << "a busy lock leaves the work flagged for the next wake-up";
    ASSERT_TRUE(V3Test::waitUntil([&] {
        streamer.wake();
        return streamer.getServicedCount() == 1;
    })) << "the flagged work never ran once the lock was free";
}

TEST(SampleStreamerThread, AbsentStreamerIsNotCreatedByTheAudioThread)
{
    ASSERT_EQ(SampleStreamerThread::existing(), nullptr);
    SampleStreamerThread::wakeIfExists();
    EXPECT_EQ(SampleStreamerThread::existing(), nullptr);
}

TEST(SamplerVoice, NoteStartAndRenderAllocateNothingWhileTheStreamerIsLocked)
{
    struct Deleter
    {
        void operator()(Znt::ZntOsc* m) const { m->destroy(); }
    };
    std::unique_ptr<Znt::Sampler::Engine, Deleter> engine(new Znt::Sampler::Engine(nullptr, "smp"));
    engine->start();
    engine->setProcessingLevel(0);
    engine->rebuildVoices(false, false);
    auto* streamer = Tolvane::Executionner<SampleStreamerThread>::instance();
    std::unique_lock<std::mutex> held(streamer->getMutex());
    streamer->flagWork();

    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    std::uint64_t allocations = 1;
    std::atomic<int> missing{0};
    AudioThread audio([&] {
        float* outs[2] = {left.data(), right.data()};
        V3Test::AllocationCounter counter;
        for (int note = 0; note < 200; ++note)
        {
            auto* voice = engine->noteOn(static_cast<std::uint8_t>(40 + note % 40), 100, 0, nullptr);
            engine->beginBlock();
            engine->renderAdding(nullptr, outs, 0, 512);
            SampleStreamerThread::wakeIfExists();
            if (voice == nullptr)
                ++missing;
            else
                voice->noteOff(0, static_cast<std::uint8_t>(40 + note % 40), 0);
        }
        allocations = counter.count();
    });
    const bool returned = audio.returnedWithin(std::chrono::seconds(10));
    held.unlock();
    audio.join();
    ASSERT_TRUE(returned) << "the audio path waited";
    EXPECT_EQ(missing.load(), 0) << "a note got no voice";
    EXPECT_EQ(allocations, 0u);
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << "the sampler wrote sound at " << i;
    Tolvane::IExecutionner::releaseAll();
}

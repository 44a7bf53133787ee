#include "engine/content/SampleLoaderThread.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

using Znt::SampleLoaderThread;

namespace
{
/** A request context that counts runs and discards. */
struct Counted
{
    std::atomic<int> runs{0};
    std::atomic<int> discards{0};
    static void run(void* c) noexcept { ++static_cast<Counted*>(c)->runs; }
    static void discard(void* c) noexcept { ++static_cast<Counted*>(c)->discards; }
    SampleLoaderThread::Request request() { return {&run, this, &discard}; }
};

/** A request that blocks the worker until released. */
struct Gate
{
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    static void run(void* c) noexcept
    {
        auto* g = static_cast<Gate*>(c);
        g->entered = true;
        while (!g->open)
            std::this_thread::yield();
    }
};

/** Runs f on another thread; true when it ended within the limit. */
template <typename F>
bool endsWithin(F f, std::chrono::seconds limit = std::chrono::seconds(10))
{
    auto done = std::async(std::launch::async, f);
    return done.wait_for(limit) == std::future_status::ready;
}
} // namespace

TEST(SampleLoaderThread, QueueSizeIsClamped)
{
    struct Case
    {
        std::int64_t asked;
        std::int64_t used;
    };
    const Case cases[] = {{-1, 1}, {0, 1}, {1, 1}, {1024, 1024}, {65536, 65536}, {65537, 65536}, {std::int64_t{1} << 40, 65536}};
    for (const Case& c : cases)
    {
        SampleLoaderThread loader;
        loader.start(c.asked);
        EXPECT_EQ(loader.getQueueSize(), c.used) << c.asked;
    }
}

TEST(SampleLoaderThread, LifecycleEndsWithinABound)
{
    // Never started: nothing to stop, nothing posted.
    EXPECT_TRUE(endsWithin([] {
        SampleLoaderThread loader;
        Counted counted;
        EXPECT_FALSE(loader.post(counted.request()));
    }));

    // A size of 0 used to keep the queue full for ever and the destructor waiting on it.
    EXPECT_TRUE(endsWithin([] {
        SampleLoaderThread loader;
        loader.start(0);
        Counted counted;
        ASSERT_TRUE(loader.post(counted.request()));
        ASSERT_TRUE(V3Test::waitUntil([&] { return counted.runs.load() == 1; })) << "the one entry ran";
    })) << "start(0)";

    // Started twice: one queue and one worker.
    EXPECT_TRUE(endsWithin([] {
        SampleLoaderThread loader;
        loader.start(4);
        loader.start(100);
        EXPECT_EQ(loader.getQueueSize(), 4);
        EXPECT_EQ(loader.getThreadStarts(), 1);
    })) << "start twice";

    // Destroyed with a full queue behind a busy worker: the queued entries are discarded, never run.
    Counted counted;
    Gate gate;
    bool ended = endsWithin([&] {
        auto loader = std::make_unique<SampleLoaderThread>();
        loader->start(3);
        ASSERT_TRUE(loader->post({&Gate::run, &gate, nullptr}));
        ASSERT_TRUE(V3Test::waitUntil([&] { return gate.entered.load(); })) << "the worker took the gate";
        int posted = 0;
        while (loader->post(counted.request()))
            ++posted;
        EXPECT_EQ(posted, 3) << "the queue holds its size";
        const SampleLoaderThread* raw = loader.get();
        std::thread opener([&] {
            // The busy request ends only once the destructor has asked the worker to stop.
            EXPECT_TRUE(V3Test::waitUntil([&] { return raw->isStopping(); })) << "the destructor raised the stop flag";
            gate.open = true;
        });
        loader.reset();
        opener.join();
    });
    ASSERT_TRUE(ended) << "destruction with a full queue";
    EXPECT_EQ(counted.runs.load(), 0) << "nothing queued runs once the loader stops";
    EXPECT_EQ(counted.discards.load(), 3) << "every queued request is freed";
}

TEST(SampleLoaderThread, RunsWhatManyThreadsPost)
{
    SampleLoaderThread loader;
    loader.start(64);
    Counted counted;
    constexpr int perThread = 200;
    std::atomic<int> accepted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < perThread; ++i)
                if (loader.post(counted.request()))
                    ++accepted;
        });
    for (auto& t : posters)
        t.join();
    ASSERT_TRUE(V3Test::waitUntil([&] { return counted.runs.load() == accepted.load(); }))
        << counted.runs.load() << " of " << accepted.load() << " accepted requests ran";
    EXPECT_GT(accepted.load(), 0);
}

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace V3Test
{
/** How long a test waits for another thread before it fails by an assertion: far beyond
    any healthy run, also under a sanitizer, and well inside the runner's timeout. */
inline constexpr std::chrono::seconds kWaitLimit{20};

/** What a test's audio thread does between two blocks, as a host's audio thread waits for its
    next callback: it leaves its core for a moment. A thread that renders without a pause holds
    its block (a reader count, a list) nearly all the time, and on a core shared with a waiting
    writer (a busy machine) the writer finds no moment outside every block for seconds; a yield
    alone does not hand the core over under the kernel's fair scheduler. */
inline void pauseBetweenBlocks()
{
    std::this_thread::sleep_for(std::chrono::microseconds(20));
}

/** Yields until done() is true or limit has passed; returns done()'s last answer. A test
    asserts on it with a message that says what it waited for, so a fault that stops the
    other thread fails the test instead of hanging it. */
template <typename Done>
[[nodiscard]] bool waitUntil(Done&& done, std::chrono::milliseconds limit = kWaitLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::yield();
    }
    return true;
}

/** A stall detector for threads that retry: stalled() with a counter that grows while the
    other side works (items taken, blocks rendered) answers true once that counter has not moved
    for limit. A slow run under a loaded machine goes on; only a stalled one gives up. */
class StallClock
{
public:
    explicit StallClock(std::chrono::milliseconds limit = kWaitLimit) : limit(limit) {}

    [[nodiscard]] bool stalled(long long progress)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!started || progress != lastProgress)
        {
            started = true;
            lastProgress = progress;
            since = now;
            return false;
        }
        return now - since >= limit;
    }

private:
    std::chrono::milliseconds limit;
    bool started = false;
    long long lastProgress = 0;
    std::chrono::steady_clock::time_point since{};
};

/** Yields until done() is true, or until progress() has not moved for limit; returns done()'s
    last answer. For waits whose length follows the machine's load (many items through a
    small ring): a stall fails the test, slowness does not. */
template <typename Done, typename Progress>
[[nodiscard]] bool waitWhileProgressing(Done&& done, Progress&& progress, std::chrono::milliseconds limit = kWaitLimit)
{
    StallClock clock(limit);
    while (!done())
    {
        if (clock.stalled(static_cast<long long>(progress())))
            return done();
        std::this_thread::yield();
    }
    return true;
}
/** Ends the test process with a failure message when the scope it guards runs past limit. For
    calls that only the calling thread may make (a script heap, a main-thread tool run) and that
    a fault would keep running for ever: such a run fails with a message saying what hung
    instead of holding the runner until its timeout. */
class HangGuard
{
public:
    explicit HangGuard(std::string what, std::chrono::milliseconds limit = kWaitLimit)
        : watcher([this, what = std::move(what), limit] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!ended.wait_for(lock, limit, [this] { return done; }))
              {
                  std::fprintf(stderr, "FAILED: %s ran past %lld ms\n", what.c_str(), static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        watcher.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watcher; // last: starts once the members it reads exist
};
} // namespace V3Test

#pragma once

#include "platform/base/LockFreeQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace Znt
{
/** The process-wide background loader of sample data: a lock-free queue of load requests
    that any thread (the audio thread included) may post into, and one worker thread that runs
    them. Built without queue or thread; start creates both once. The project starts it when
    "loadSamplesInBackground" is set; the sampler posts its loads into it. */
class SampleLoaderThread
{
public:
    /** Smallest and largest queue sizes start accepts; other sizes are clamped to them. */
    static constexpr std::int64_t minQueueSize = 1;
    static constexpr std::int64_t maxQueueSize = 65536;

    /** One load: function(context) on the worker. discard(context), when set, frees the context
        of a request that never runs (still queued when the loader stops). */
    struct Request
    {
        void (*function)(void* context) noexcept = nullptr;
        void* context = nullptr;
        void (*discard)(void* context) noexcept = nullptr;
    };

    SampleLoaderThread() = default;
    /** Raises the stop flag, wakes the worker and joins it; it finishes the request it is
        running and stops. Requests still queued are discarded. A loader never started frees
        only itself. Never waits on a full queue. */
    ~SampleLoaderThread();
    SampleLoaderThread(const SampleLoaderThread&) = delete;
    SampleLoaderThread& operator=(const SampleLoaderThread&) = delete;

    /** The queue size start uses for an asked size: minQueueSize..maxQueueSize (a negative
        "backgroundSampleLoaderQueueSize" would otherwise ask for a vast ring, and 0 for a
        queue that is always full). */
    [[nodiscard]] static std::int64_t clampQueueSize(std::int64_t asked) noexcept;

    /** Creates the queue with clampQueueSize(queueSize) entries when there is none, then starts
        the worker when none runs; a second call keeps both. Main thread. */
    void start(std::int64_t queueSize);
    /** Queues a request; false when there is no queue, it is full or the loader is stopping.
        Any thread; no allocation, no lock. Wakes the worker when its lock is free; otherwise
        the worker finds the request on its next poll (at most 5 ms later). */
    bool post(Request request) noexcept;

    [[nodiscard]] bool isRunning() const noexcept { return worker.joinable(); }
    /** True once the destructor asked the worker to stop (tests). */
    [[nodiscard]] bool isStopping() const noexcept { return stopping.load(std::memory_order_acquire); }
    /** Entries the queue holds (its clamped size), 0 before start. */
    [[nodiscard]] std::int64_t getQueueSize() const noexcept { return queueSize; }
    /** Number of times a worker thread was started (tests: a second start starts none). */
    [[nodiscard]] int getThreadStarts() const noexcept { return threadStarts; }

private:
    void run();
    void discardPending() noexcept;

    std::unique_ptr<Tolvane::LockFreeQueue<Request>> queue;
    std::int64_t queueSize = 0;
    std::thread worker;
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    int threadStarts = 0;
};
} // namespace Znt

#pragma once

#include "kernel/LockFreeQueue.h"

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
    /** One load: function(context) on the worker. A null function is the stop entry. */
    struct Request
    {
        void (*function)(void* context) noexcept = nullptr;
        void* context = nullptr;
    };

    SampleLoaderThread() = default;
    /** Posts the stop entry (retrying every 1 ms while the queue is full), wakes the worker and
        joins it. Requests still queued are dropped. */
    ~SampleLoaderThread();
    SampleLoaderThread(const SampleLoaderThread&) = delete;
    SampleLoaderThread& operator=(const SampleLoaderThread&) = delete;

    /** Creates the queue with queueSize entries (at least 1) when there is none, then starts
        the worker when none runs; a second call keeps both. Main thread. */
    void start(std::int64_t queueSize);
    /** Queues a request; false when there is no queue or it is full. Any thread; no allocation,
        no lock. The worker is woken on its next poll (at most 5 ms later). */
    bool post(Request request) noexcept;

    [[nodiscard]] bool isRunning() const noexcept { return worker.joinable(); }
    /** Entries the queue holds (its size as asked of start), 0 before start. */
    [[nodiscard]] std::int64_t getQueueSize() const noexcept { return queueSize; }
    /** Number of times a worker thread was started (tests: a second start starts none). */
    [[nodiscard]] int getThreadStarts() const noexcept { return threadStarts; }

private:
    void run();

    std::unique_ptr<Tolvane::LockFreeQueue<Request>> queue;
    std::int64_t queueSize = 0;
    std::thread worker;
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    int threadStarts = 0;
};
} // namespace Znt

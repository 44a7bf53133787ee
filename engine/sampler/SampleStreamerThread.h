#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Znt
{
/** The process-wide thread that refills the streaming rings of sampler voices. Voices flag work
    (flagWork) and the audio thread calls wake() at the end of each span; the thread then runs
    once. This build plays no sample, so nothing creates it and no ring exists: the class and its
    wake-up are the contract the instrument and the voices rely on. */
class SampleStreamerThread
{
public:
    /** Starts the thread. Main thread. */
    SampleStreamerThread();
    /** Stops and joins the thread. */
    ~SampleStreamerThread();
    SampleStreamerThread(const SampleStreamerThread&) = delete;
    SampleStreamerThread& operator=(const SampleStreamerThread&) = delete;

    /** The process-wide streamer when it exists, else null; never creates it (audio thread). */
    [[nodiscard]] static SampleStreamerThread* existing() noexcept;
    /** wake() on the process-wide streamer when there is one. Audio thread. */
    static void wakeIfExists() noexcept;

    /** Marks that some ring needs refilling. Any thread; lock-free. */
    void flagWork() noexcept { workFlagged.store(true, std::memory_order_release); }
    /** Nothing unless work was flagged; then clears the flag and, when the thread's lock is free,
        sets the request and notifies. When the lock is busy the flag is set again, so the next
        call tries again: the audio thread never waits. No allocation. */
    void wake() noexcept;

    [[nodiscard]] bool isWorkFlagged() const noexcept { return workFlagged.load(std::memory_order_acquire); }
    /** Requests the thread has taken (tests). */
    [[nodiscard]] std::int64_t getServicedCount() const noexcept { return serviced.load(std::memory_order_acquire); }
    /** The lock wake() tries (tests hold it to show wake() does not wait). */
    [[nodiscard]] std::mutex& getMutex() noexcept { return mutex; }

private:
    void run();

    std::atomic<bool> workFlagged{false};
    std::atomic<std::int64_t> serviced{0};
    std::mutex mutex;
    std::condition_variable condition;
    bool requested = false; // under mutex
    bool stopping = false;  // under mutex
    std::thread worker;
};
} // namespace Znt

#pragma once

#include <pthread.h>

namespace ZntBridge
{
/** A recursive mutex with priority inheritance: a low-priority thread that holds it while the
    audio thread waits runs at the audio thread's priority until it lets go. Meets the standard
    Lockable requirements, so std::lock_guard and std::unique_lock take it. */
class RecursivePriorityMutex
{
public:
    RecursivePriorityMutex() noexcept;
    ~RecursivePriorityMutex();

    RecursivePriorityMutex(const RecursivePriorityMutex&) = delete;
    RecursivePriorityMutex& operator=(const RecursivePriorityMutex&) = delete;

    void lock() noexcept;
    void unlock() noexcept;
    [[nodiscard]] bool try_lock() noexcept;

private:
    pthread_mutex_t mutex;
};
} // namespace ZntBridge

#pragma once

#include "kernel/MainTimer.h"
#include "kernel/RunnableQueues.h"

namespace Tolvane
{
/** The plug-in object's queue of work for the main thread: runnables from any thread, flushed
    by a main-timer call at every tick. On the main thread, posts run at once unless forced. */
class GlobalEventsQueue
{
public:
    using Queue = GlobalAsyncRunnableQueue;

    /** Builds the queue (capacity slots, capacity - 1 usable) and schedules its flush on timer
        (not owned; it must outlive this queue). A null timer schedules nothing: flushNow only. */
    explicit GlobalEventsQueue(MainTimer* timer, std::uint32_t capacity = defaultRunnableQueueCapacity);

    /** Ends the flush call; runnables still queued are deleted without running. */
    ~GlobalEventsQueue();

    GlobalEventsQueue(const GlobalEventsQueue&) = delete;
    GlobalEventsQueue& operator=(const GlobalEventsQueue&) = delete;

    /** (Re)schedules the flush at every main-timer tick; replaces an earlier flush call. */
    void scheduleFlush();

    /** Cancels the flush call, flushes at once on the calling (main) thread, then schedules
        the flush again, so the queue never stays without one. */
    void flushNow();

    /** Fires event with value on the main thread (see AsyncRunnableQueue::postEvent). */
    template <typename T>
    bool postEvent(picoevents::Event<T>* event, std::remove_cvref_t<T> value, bool forceQueue = false)
    {
        return queue.postEvent<T>(event, std::move(value), forceQueue);
    }

    /** Calls object->method() on the main thread (see AsyncRunnableQueue::postDelegate). */
    template <typename T>
    bool postDelegate(T* object, void (T::*method)(), bool forceQueue = false)
    {
        return queue.postDelegate(object, method, forceQueue);
    }

    /** Calls function() on the main thread (see AsyncRunnableQueue::postLambda). */
    bool postLambda(std::function<void()> function, bool forceQueue = false)
    {
        return queue.postLambda(std::move(function), forceQueue);
    }

    /** The queue itself (what the plug-in object hands out as its async runnable queue). */
    [[nodiscard]] Queue& getQueue() noexcept { return queue; }

    /** True while the flush call is scheduled. */
    [[nodiscard]] bool isFlushScheduled() const noexcept { return flushCall.isActive(); }

private:
    MainTimer* timer;
    Queue queue;
    MainTimer::CallID flushCall; // destroyed first: no flush can run on a dying queue
};
} // namespace Tolvane

#pragma once

#include "kernel/MainThread.h"
#include "kernel/MultipleWritersQueue.h"
#include "kernel/PicoEvents.h"
#include "platform/base/LockFreeQueue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace Tolvane
{
/** Slots of every hand-off ring of a plug-in object. */
inline constexpr std::uint32_t defaultRunnableQueueCapacity = 10240;

// ---------------------------------------------------------------------------------------------
// Consumer-thread checkers: is the poster already on the thread that drains the queue?

/** The main-thread queue's consumer is the main thread. */
struct UiThreadRunnableChecker
{
    [[nodiscard]] static bool isConsumerThread() noexcept { return isMainThread(); }
};

/** The audio-thread queue always queues: its consumer thread is not known to posters. */
struct VoidThreadRunnableChecker
{
    [[nodiscard]] static bool isConsumerThread() noexcept { return false; }
};

// ---------------------------------------------------------------------------------------------
/** A plain function message: function(argument1, argument2). A null function is skipped. */
struct SimpleAsyncRunnableQueueMessage
{
    void (*function)(void*, void*) = nullptr;
    void* argument1 = nullptr;
    void* argument2 = nullptr;
};

/** Function messages to one consumer thread, without locks or allocation (audio thread safe on
    both ends). Posting on the consumer thread (as the checker says) runs the message at once.
    A message that throws is dropped; the others still run. */
template <typename Queue = LockFreeQueue<SimpleAsyncRunnableQueueMessage>, typename Checker = UiThreadRunnableChecker>
class SimpleAsyncRunnableQueue
{
public:
    using Function = void (*)(void*, void*);

    explicit SimpleAsyncRunnableQueue(std::uint32_t capacity = defaultRunnableQueueCapacity) : queue(capacity) {}
    virtual ~SimpleAsyncRunnableQueue() = default;
    SimpleAsyncRunnableQueue(const SimpleAsyncRunnableQueue&) = delete;
    SimpleAsyncRunnableQueue& operator=(const SimpleAsyncRunnableQueue&) = delete;

    /** Runs function(a, b) now when called on the consumer thread, else queues it. Any thread.
        False only when the queue was full: the message is dropped and counted. */
    bool post(Function function, void* a, void* b) noexcept
    {
        if (Checker::isConsumerThread())
        {
            run({function, a, b});
            return true;
        }
        return queue.push({function, a, b});
    }

    /** Runs, on the calling (consumer) thread, the messages queued when the drain started, in
        posting order. Each is taken out before it runs, so a message may post again (it runs
        at the next drain) or drain the queue itself. Returns the number of messages taken. */
    std::size_t drain() noexcept
    {
        std::size_t n = queue.size();
        std::size_t taken = 0;
        SimpleAsyncRunnableQueueMessage m;
        while (taken < n && queue.pop(m))
        {
            ++taken;
            run(m);
        }
        return taken;
    }

    /** Messages dropped because the queue was full. */
    [[nodiscard]] std::uint64_t droppedCount() const noexcept { return queue.droppedCount(); }

    [[nodiscard]] Queue& getQueue() noexcept { return queue; }

private:
    static void run(const SimpleAsyncRunnableQueueMessage& m) noexcept
    {
        if (m.function == nullptr)
            return;
        try
        {
            m.function(m.argument1, m.argument2);
        }
        catch (...)
        {
        }
    }

    Queue queue;
};

/** The plug-in object's queue to the main thread (drained by a main-timer call). */
using MainThreadRunnableQueue = SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>, UiThreadRunnableChecker>;

/** The plug-in object's queue to the audio thread (drained at the start of every block). */
using AudioThreadRunnableQueue = SimpleAsyncRunnableQueue<LockFreeQueue<SimpleAsyncRunnableQueueMessage>, VoidThreadRunnableChecker>;

// ---------------------------------------------------------------------------------------------
/** A unit of work handed to another thread. */
class Runnable
{
public:
    virtual ~Runnable() = default;
    virtual void run() = 0;
};

/** Fires an event with a stored argument (every subscriber, in subscription order, when the
    event is enabled at that moment). Reference arguments are stored as copies. */
template <typename T>
class PicoeventRunnableAdaptor final : public Runnable
{
public:
    using Value = std::remove_cvref_t<T>;

    PicoeventRunnableAdaptor(picoevents::Event<T>* e, Value v) : event(e), value(std::move(v)) {}

    void run() override
    {
        if (event != nullptr)
            event->fire(static_cast<T>(value));
    }

private:
    picoevents::Event<T>* event;
    Value value;
};

/** Calls a member operation without arguments on an object. */
template <typename T>
class DelegatePtrRunnableAdaptor final : public Runnable
{
public:
    using Method = void (T::*)();

    DelegatePtrRunnableAdaptor(T* o, Method m) : object(o), method(m) {}

    void run() override
    {
        if (object != nullptr && method != nullptr)
            (object->*method)();
    }

private:
    T* object;
    Method method;
};

/** Calls a function object without arguments. */
class LambdaToDelegate final : public Runnable
{
public:
    explicit LambdaToDelegate(std::function<void()> f) : function(std::move(f)) {}

    void run() override
    {
        if (function)
            function();
    }

private:
    std::function<void()> function;
};

/** Deletes a runnable right after it ran (also when it threw). */
struct InstantDelete
{
    static void release(Runnable* r) noexcept { delete r; }
};

// ---------------------------------------------------------------------------------------------
/** Runnables from any thread to one consumer thread (the main thread for the global events
    queue). A poster on the consumer thread runs the work at once unless it forces queueing
    (an exception from work run at once reaches the poster; queued work that throws is dropped).

    Posting never waits: when the ring is full the new runnable is deleted unrun, counted, and
    the post returns false. That keeps the audio thread from ever waiting for the main thread,
    and a forced post on the consumer thread from waiting for a flush that only it could run.

    Queued posts allocate one small runnable; from the audio thread prefer the lock-free
    SimpleAsyncRunnableQueue, which allocates nothing. */
template <typename Queue = MultipleWritersQueue<Runnable*>, typename DeletePolicy = InstantDelete,
          typename Checker = UiThreadRunnableChecker>
class AsyncRunnableQueue
{
public:
    explicit AsyncRunnableQueue(std::uint32_t capacity = defaultRunnableQueueCapacity) : queue(capacity) {}

    /** Runnables still queued are deleted without running. */
    virtual ~AsyncRunnableQueue()
    {
        Runnable* r = nullptr;
        while (queue.pop(r))
            DeletePolicy::release(r);
    }

    AsyncRunnableQueue(const AsyncRunnableQueue&) = delete;
    AsyncRunnableQueue& operator=(const AsyncRunnableQueue&) = delete;

    /** Fires event with value: at once on the consumer thread unless forceQueue, else at the
        next flush. An event without subscribers gets nothing, on any thread. False only when
        the queue was full (dropped and counted). */
    template <typename T>
    bool postEvent(picoevents::Event<T>* event, std::remove_cvref_t<T> value, bool forceQueue = false)
    {
        if (event == nullptr || !event->hasSubscribers())
            return true;
        if (!forceQueue && Checker::isConsumerThread())
        {
            event->fire(static_cast<T>(value));
            return true;
        }
        return post(new PicoeventRunnableAdaptor<T>(event, std::move(value)));
    }

    /** Calls object->method(): at once on the consumer thread unless forceQueue, else at the
        next flush. False only when the queue was full. */
    template <typename T>
    bool postDelegate(T* object, void (T::*method)(), bool forceQueue = false)
    {
        if (!forceQueue && Checker::isConsumerThread())
        {
            (object->*method)();
            return true;
        }
        return post(new DelegatePtrRunnableAdaptor<T>(object, method));
    }

    /** Calls function(): at once on the consumer thread unless forceQueue, else at the next
        flush. False only when the queue was full. */
    bool postLambda(std::function<void()> function, bool forceQueue = false)
    {
        if (!forceQueue && Checker::isConsumerThread())
        {
            if (function)
                function();
            return true;
        }
        return post(new LambdaToDelegate(std::move(function)));
    }

    /** Queues a runnable and takes it over; false when full (then it is already released). */
    bool post(Runnable* runnable)
    {
        if (runnable == nullptr)
            return true;
        if (queue.push(runnable))
            return true;
        DeletePolicy::release(runnable);
        return false;
    }

    /** Runs and releases, on the calling (consumer) thread, the runnables queued when the flush
        started. One that throws is released all the same. Returns true, so it can serve as a
        main-timer call that keeps running. */
    bool flush()
    {
        const std::size_t n = queue.size();
        Runnable* r = nullptr;
        for (std::size_t i = 0; i < n && queue.pop(r); ++i)
        {
            runNow([r] { r->run(); });
            DeletePolicy::release(r);
        }
        return true;
    }

    /** Runnables dropped because the queue was full. */
    [[nodiscard]] std::uint64_t droppedCount() const noexcept { return queue.droppedCount(); }

    /** Runnables waiting. */
    [[nodiscard]] std::size_t size() const noexcept { return queue.size(); }

    [[nodiscard]] Queue& getQueue() noexcept { return queue; }

private:
    template <typename F>
    static void runNow(F&& f) noexcept
    {
        try
        {
            f();
        }
        catch (...)
        {
        }
    }

    Queue queue;
};

/** The instance used by the global events queue. */
using GlobalAsyncRunnableQueue = AsyncRunnableQueue<MultipleWritersQueue<Runnable*>, InstantDelete, UiThreadRunnableChecker>;
} // namespace Tolvane

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>

namespace Tolvane
{
/** Bounded ring from any number of producer threads to one consumer thread. Producers are
    serialised by a mutex held only to store one item; the consumer takes no lock and reads the
    atomic indices. Nobody waits for room: a push into a full ring fails and is counted, so a
    producer on the audio thread, or on the consumer thread itself, can never hang.

    Holds at most capacity - 1 items. The ring is allocated once, at construction. */
template <typename T>
class MultipleWritersQueue
{
    static_assert(std::is_nothrow_copy_assignable_v<T>, "items are copied into preallocated slots");

public:
    /** capacity: number of slots, 2 or more (smaller values count as 2). */
    explicit MultipleWritersQueue(std::uint32_t capacity)
        : cap(capacity < 2 ? 2u : capacity), ring(std::make_unique<T[]>(cap))
    {
    }

    virtual ~MultipleWritersQueue() = default;
    MultipleWritersQueue(const MultipleWritersQueue&) = delete;
    MultipleWritersQueue& operator=(const MultipleWritersQueue&) = delete;

    /** Queues a copy of item; any thread. False when the ring is full (the item is dropped and
        counted; the caller still owns whatever the item points to). */
    bool push(const T& item) noexcept
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::uint32_t w = writeIndex.load(std::memory_order_relaxed);
        const std::uint32_t next = (w + 1) % cap;
        if (next == readIndex.load(std::memory_order_acquire))
        {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        ring[w] = item;
        writeIndex.store(next, std::memory_order_release);
        return true;
    }

    /** Takes the oldest item; consumer thread only, no lock. False when empty. */
    bool pop(T& out) noexcept
    {
        const std::uint32_t r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire))
            return false;
        out = ring[r];
        readIndex.store((r + 1) % cap, std::memory_order_release);
        return true;
    }

    [[nodiscard]] std::uint32_t capacity() const noexcept { return cap; }

    /** Items queued (a snapshot). */
    [[nodiscard]] std::uint32_t size() const noexcept
    {
        const std::uint32_t r = readIndex.load(std::memory_order_acquire);
        const std::uint32_t w = writeIndex.load(std::memory_order_acquire);
        return (w + cap - r) % cap;
    }

    [[nodiscard]] bool empty() const noexcept { return size() == 0; }

    /** Items dropped because the ring was full, since construction. */
    [[nodiscard]] std::uint64_t droppedCount() const noexcept { return dropped.load(std::memory_order_relaxed); }

private:
    const std::uint32_t cap;
    std::mutex mutex;
    std::atomic<std::uint32_t> writeIndex{0};
    std::unique_ptr<T[]> ring;
    std::atomic<std::uint32_t> readIndex{0};
    std::atomic<std::uint64_t> dropped{0};
};
} // namespace Tolvane

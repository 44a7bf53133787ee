#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace Tolvane
{
/** Bounded lock-free ring from any number of producer threads to one consumer thread.

    A producer reserves a slot by advancing the write index with a compare-and-swap, writes the
    item, then publishes it through the slot's sequence number; the consumer alone advances the
    read index, after it has copied the item out. So two producers never share a slot, and the
    consumer never sees a half-written item.

    It holds at most capacity - 1 items. When it is full the new item is dropped and counted;
    items already queued are never lost. Pushing and popping never block, never allocate and
    take no lock (audio thread safe). The ring is allocated once, at construction. */
template <typename T>
class LockFreeQueue
{
    static_assert(std::is_nothrow_copy_assignable_v<T> && std::is_nothrow_default_constructible_v<T>,
                  "items are copied into preallocated slots on the audio path");

public:
    /** capacity: number of slots, 3 or more (smaller values count as 3); capacity - 1 items fit. */
    explicit LockFreeQueue(std::uint32_t capacity)
        : slotCount((capacity < 3 ? 3u : capacity) - 1u), cap(capacity < 3 ? 3u : capacity),
          slots(std::make_unique<Slot[]>(slotCount))
    {
        for (std::uint64_t i = 0; i < slotCount; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
    }

    virtual ~LockFreeQueue() = default;
    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    /** Queues a copy of item; any thread. False when the ring is full: the item is dropped and
        counted. */
    bool push(const T& item) noexcept
    {
        std::uint64_t pos = writeIndex.load(std::memory_order_relaxed);
        for (;;)
        {
            Slot& slot = slots[pos % slotCount];
            const std::uint64_t seq = slot.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::int64_t>(seq - pos);
            if (diff == 0)
            {
                if (writeIndex.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                {
                    slot.item = item;
                    slot.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                dropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            }
            else
            {
                pos = writeIndex.load(std::memory_order_relaxed);
            }
        }
    }

    /** Takes the oldest published item; consumer thread only. False when none is ready. */
    bool pop(T& out) noexcept
    {
        const std::uint64_t pos = readIndex.load(std::memory_order_relaxed);
        Slot& slot = slots[pos % slotCount];
        if (slot.sequence.load(std::memory_order_acquire) != pos + 1)
            return false;
        out = slot.item;
        slot.sequence.store(pos + slotCount, std::memory_order_release);
        readIndex.store(pos + 1, std::memory_order_release);
        return true;
    }

    /** Number of slots given at construction. */
    [[nodiscard]] std::uint32_t capacity() const noexcept { return cap; }

    /** Items reserved but not yet taken (a snapshot; exact only when no producer is active). */
    [[nodiscard]] std::uint64_t size() const noexcept
    {
        const std::uint64_t r = readIndex.load(std::memory_order_acquire);
        const std::uint64_t w = writeIndex.load(std::memory_order_acquire);
        return w > r ? w - r : 0;
    }

    [[nodiscard]] bool empty() const noexcept { return size() == 0; }

    /** Items dropped because the ring was full, since construction. */
    [[nodiscard]] std::uint64_t droppedCount() const noexcept { return dropped.load(std::memory_order_relaxed); }

private:
    struct Slot
    {
        std::atomic<std::uint64_t> sequence{0};
        T item{};
    };

    // capacity - 1 cells, so the queue holds what a classic ring of capacity slots holds.
    // Two or more cells keep a published sequence (pos + 1) apart from the next lap's (pos + cells).
    const std::uint64_t slotCount;
    const std::uint32_t cap;
    std::unique_ptr<Slot[]> slots;
    alignas(64) std::atomic<std::uint64_t> writeIndex{0};
    alignas(64) std::atomic<std::uint64_t> readIndex{0};
    alignas(64) std::atomic<std::uint64_t> dropped{0};
};
} // namespace Tolvane

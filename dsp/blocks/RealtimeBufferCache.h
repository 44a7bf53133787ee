#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Float buffers of one length for voices on the audio thread, without allocating there. A voice
    that takes a buffer while the reserve is 7 or fewer raises the wanted count; the owner's idle
    call runs refill, which allocates the missing buffers as one batch on the main thread and hands
    it over through one atomic pointer; the audio thread takes the batch when its free list runs
    empty. Every batch joins the owned list at once, so destruction frees every buffer ever made.

    Threads: acquire and release on the audio thread (never allocate); refill on the main thread;
    configure at stream set-up, not while the audio thread acquires or releases. */
class RealtimeBufferCache
{
public:
    struct Node
    {
        /** Both links take link; the buffer holds bufferSize floats. */
        Node(std::int32_t bufferSize, Node* link);

        Node* next;     ///< chain of a batch or of the owned list
        Node* nextFree; ///< chain of the free list
        std::unique_ptr<float[]> buffer;
        std::int32_t size; ///< floats in buffer; may be of an older size than the cache's
        std::atomic<bool> inUse{false};
    };

    RealtimeBufferCache() = default;
    virtual ~RealtimeBufferCache();

    RealtimeBufferCache(const RealtimeBufferCache&) = delete;
    RealtimeBufferCache& operator=(const RealtimeBufferCache&) = delete;

    /** bufferSize floats per buffer (0 frees everything), wanted buffers; runs the first refill.
        Buffers handed out under an older size stay valid (each node keeps its size) and are
        freed once given back and configured again, or with the cache. */
    void configure(std::int32_t bufferSize, std::int32_t wanted);
    /** Main thread: allocates wanted - allocated buffers as one batch, unless a batch is still
        pending, the allocation is already at wanted + 8 or more, or no size is set. */
    void refill();
    /** Audio thread: a free buffer, or null when none is free and no batch is pending. Never
        allocates. */
    [[nodiscard]] Node* acquire() noexcept;
    /** Audio thread: gives a buffer back. */
    void release(Node* node) noexcept;
    /** Wanted count = max(wanted count, n). */
    void raiseWanted(std::int32_t n) noexcept;

    [[nodiscard]] std::int32_t getBufferSize() const noexcept { return bufferSize; }
    [[nodiscard]] std::int32_t getAllocatedCount() const noexcept { return allocatedCount; }
    [[nodiscard]] std::int32_t getFreeCount() const noexcept { return freeCount.load(std::memory_order_acquire); }
    [[nodiscard]] std::int32_t getWantedCount() const noexcept { return wantedCount.load(std::memory_order_acquire); }
    [[nodiscard]] bool hasPendingBatch() const noexcept { return pendingBatch.load(std::memory_order_acquire) != nullptr; }

private:
    static void destroyChain(Node* head) noexcept;

    std::int32_t bufferSize = 0;
    std::int32_t allocatedCount = 0; ///< main thread only
    std::atomic<std::int32_t> freeCount{0};
    std::atomic<std::int32_t> wantedCount{0};
    Node* ownedList = nullptr;   ///< main thread only
    Node* retiredList = nullptr; ///< buffers of older sizes still handed out
    std::atomic<Node*> pendingBatch{nullptr};
    Node* freeList = nullptr; ///< audio thread (configure rebuilds it at set-up)
};
} // namespace Olvex::J5M

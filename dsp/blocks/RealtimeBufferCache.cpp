#include "dsp/blocks/RealtimeBufferCache.h"

#include "dsp/core/J5Debug.h"

#include <algorithm>

namespace Olvex::J5M
{
namespace
{
constexpr std::int32_t reserve = 8; // refill tops up while the allocation is below wanted + 8
constexpr std::int32_t lowWater = 7; // an acquire at this free count or below wants one more
} // namespace

RealtimeBufferCache::Node::Node(std::int32_t floats, Node* link)
    : next(link), nextFree(link), buffer(new float[static_cast<std::size_t>(std::max(floats, 0))]()), size(floats)
{
}

RealtimeBufferCache::~RealtimeBufferCache()
{
    configure(0, 0);
    // The owner is gone: buffers still handed out go with it.
    destroyChain(retiredList);
    retiredList = nullptr;
}

void RealtimeBufferCache::destroyChain(Node* head) noexcept
{
    while (head)
    {
        Node* following = head->next;
        delete head;
        head = following;
    }
}

void RealtimeBufferCache::configure(std::int32_t newSize, std::int32_t wanted)
{
    // A pending batch belongs to the owned list already; the recount below makes it free.
    pendingBatch.store(nullptr, std::memory_order_release);
    if (newSize != bufferSize)
    {
        bufferSize = std::max(newSize, 0);
        // Retire the old buffers rather than free them: some may still be handed out.
        while (ownedList)
        {
            Node* following = ownedList->next;
            ownedList->next = retiredList;
            retiredList = ownedList;
            ownedList = following;
        }
        allocatedCount = 0;
    }
    wantedCount.store(wanted, std::memory_order_release);
    if (bufferSize > 0)
        refill();
    pendingBatch.store(nullptr, std::memory_order_release);

    // Recount: every owned buffer not handed out is free.
    freeList = nullptr;
    std::int32_t count = 0;
    Node** tail = &freeList;
    for (Node* n = ownedList; n; n = n->next)
    {
        if (n->inUse.load(std::memory_order_acquire))
            continue;
        *tail = n;
        tail = &n->nextFree;
        ++count;
    }
    *tail = nullptr;
    freeCount.store(count, std::memory_order_release);

    // Old buffers given back are reachable from nowhere now: free them.
    Node** at = &retiredList;
    while (*at)
    {
        Node* n = *at;
        if (n->inUse.load(std::memory_order_acquire))
            at = &n->next;
        else
        {
            *at = n->next;
            delete n;
        }
    }
}

void RealtimeBufferCache::refill()
{
    const std::int32_t wanted = wantedCount.load(std::memory_order_acquire);
    if (allocatedCount >= wanted + reserve || bufferSize == 0 || pendingBatch.load(std::memory_order_acquire) != nullptr)
        return;
    const std::int32_t n = wanted - allocatedCount;
    if (n <= 0)
        return;
    Node* head = nullptr;
    Node* firstBuilt = nullptr;
    for (std::int32_t i = 0; i < n; ++i)
    {
        head = new Node(bufferSize, head);
        if (!firstBuilt)
            firstBuilt = head;
    }
    // The batch joins the owned list now; its free chain ends at its first node.
    firstBuilt->next = ownedList;
    ownedList = head;
    allocatedCount = wanted;
    J5Debug::print(1, "RealtimeBufferCache assigned %d new buffers", n);
    freeCount.fetch_add(n, std::memory_order_acq_rel);
    pendingBatch.store(head, std::memory_order_release);
}

RealtimeBufferCache::Node* RealtimeBufferCache::acquire() noexcept
{
    if (freeCount.load(std::memory_order_acquire) <= lowWater)
        wantedCount.fetch_add(1, std::memory_order_acq_rel);
    if (!freeList && pendingBatch.load(std::memory_order_acquire))
        freeList = pendingBatch.exchange(nullptr, std::memory_order_acq_rel);
    Node* node = freeList;
    if (!node)
        return nullptr;
    freeList = node->nextFree;
    node->inUse.store(true, std::memory_order_release);
    freeCount.fetch_sub(1, std::memory_order_acq_rel);
    return node;
}

void RealtimeBufferCache::release(Node* node) noexcept
{
    if (!node)
        return;
    node->inUse.store(false, std::memory_order_release);
    node->nextFree = freeList;
    freeList = node;
    freeCount.fetch_add(1, std::memory_order_acq_rel);
}

void RealtimeBufferCache::raiseWanted(std::int32_t n) noexcept
{
    std::int32_t current = wantedCount.load(std::memory_order_acquire);
    while (current < n && !wantedCount.compare_exchange_weak(current, n, std::memory_order_acq_rel))
    {
    }
}
} // namespace Olvex::J5M

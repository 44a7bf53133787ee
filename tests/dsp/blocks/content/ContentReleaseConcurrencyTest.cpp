#include "dsp/blocks/content/J5ContentItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Olvex::J5M;

namespace
{
std::atomic<int> destroyedItems{0};

struct CountedItem final : J5ContentItem
{
    using J5ContentItem::J5ContentItem;
    ~CountedItem() override { destroyedItems.fetch_add(1); }
};
} // namespace

// The audio side queues releases while the main side drains: every item is released exactly
// once, and the counts of shared retains and releases meet at zero.
TEST(ContentRelease, QueueAndDrainFromTwoThreads)
{
    constexpr int itemCount = 20000;
    ContentReleaseQueue cache;
    std::thread audio([&] {
        for (int i = 0; i < itemCount; ++i)
        {
            auto* node = new ContentListNode();
            node->item = new CountedItem(nullptr, nullptr, 0, nullptr);
            cache.queueRelease(node);
        }
    });
    int drained = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (drained < itemCount && std::chrono::steady_clock::now() < deadline)
        drained += cache.drainReleaseQueue();
    audio.join();
    EXPECT_EQ(drained, itemCount) << "items still queued after 20 s";
    EXPECT_EQ(destroyedItems.load(), itemCount);

    ContentReleaseQueue owner;
    CountedItem shared("s", nullptr, 0, &owner);
    for (int i = 0; i < 1000; ++i)
        shared.retain();
    std::thread a([&] { for (int i = 0; i < 500; ++i) shared.release(); });
    std::thread b([&] { for (int i = 0; i < 501; ++i) shared.release(); });
    a.join();
    b.join();
    EXPECT_EQ(shared.getRefCount(), 0);
    EXPECT_EQ(owner.getReleaseCount(), 1u) << "exactly one release reached zero";
}

#include "dsp/blocks/RealtimeBufferCache.h"
#include "dsp/core/J5Debug.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Olvex::J5M;

namespace
{
std::vector<std::string> printed;
void record(const char* text) { printed.emplace_back(text); }

struct Capture
{
    Capture()
    {
        printed.clear();
        J5Debug::setOutputCallback(&record);
        J5Debug::setLevelMask(1);
    }
    ~Capture()
    {
        J5Debug::setOutputCallback(nullptr);
        J5Debug::setLevelMask(0);
    }
};
} // namespace

TEST(RealtimeBufferCache, ConfigureAllocatesOneBatch)
{
    Capture capture;
    RealtimeBufferCache cache;
    cache.configure(2205, 8);
    EXPECT_EQ(cache.getAllocatedCount(), 8);
    EXPECT_EQ(cache.getFreeCount(), 8);
    EXPECT_EQ(printed, std::vector<std::string>{"RealtimeBufferCache assigned 8 new buffers"});
    RealtimeBufferCache::Node* n = cache.acquire();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->size, 2205);
    n->buffer[2204] = 1.0f;
    cache.release(n);
}

TEST(RealtimeBufferCache, LowReserveRaisesWantedAndRefillTopsUp)
{
    RealtimeBufferCache cache;
    cache.configure(64, 8);
    std::vector<RealtimeBufferCache::Node*> taken;
    taken.push_back(cache.acquire()); // free 8: no raise
    EXPECT_EQ(cache.getWantedCount(), 8);
    taken.push_back(cache.acquire()); // free 7: raise
    taken.push_back(cache.acquire()); // free 6: raise
    EXPECT_EQ(cache.getWantedCount(), 10);
    cache.refill();
    EXPECT_EQ(cache.getAllocatedCount(), 10);
    EXPECT_TRUE(cache.hasPendingBatch());
    EXPECT_EQ(cache.getFreeCount(), 7);

    cache.raiseWanted(20);
    cache.refill();
    EXPECT_EQ(cache.getAllocatedCount(), 10) << "nothing while a batch is pending";

    // Empty the free list: the pending batch becomes it.
    for (int i = 0; i < 7; ++i)
        taken.push_back(cache.acquire());
    EXPECT_FALSE(cache.hasPendingBatch());
    for (auto* n : taken)
        ASSERT_NE(n, nullptr);
    EXPECT_EQ(cache.getFreeCount(), 0);
    for (auto* n : taken)
        cache.release(n);
    EXPECT_EQ(cache.getFreeCount(), 10);
}

TEST(RealtimeBufferCache, RefillGates)
{
    RealtimeBufferCache unsized;
    unsized.raiseWanted(4);
    unsized.refill();
    EXPECT_EQ(unsized.getAllocatedCount(), 0) << "no size, no buffers";

    RealtimeBufferCache full;
    full.configure(16, 4);
    full.refill();
    EXPECT_EQ(full.getAllocatedCount(), 4) << "allocation already at the wanted count";
}

TEST(RealtimeBufferCache, NullWhenNothingIsFree)
{
    RealtimeBufferCache cache;
    EXPECT_EQ(cache.acquire(), nullptr);
    EXPECT_EQ(cache.getWantedCount(), 1) << "the failed attempt still asks for a buffer";
    cache.configure(8, 1);
    RealtimeBufferCache::Node* only = cache.acquire();
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(cache.acquire(), nullptr);
    cache.release(only);
}

TEST(RealtimeBufferCache, BuffersOfAnOldSizeStayValidAfterASizeChange)
{
    RealtimeBufferCache cache;
    cache.configure(32, 2);
    RealtimeBufferCache::Node* old = cache.acquire();
    cache.configure(48, 2);
    EXPECT_EQ(old->size, 32);
    old->buffer[31] = 0.5f; // still allocated: ASan reports a use after free otherwise
    cache.release(old);
    EXPECT_EQ(old->size, 32);
    RealtimeBufferCache::Node* fresh = cache.acquire();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->size == 48 || fresh == old, true);
    cache.release(fresh);
    cache.configure(48, 2); // frees the returned old buffer; LeakSanitizer checks nothing is lost
    EXPECT_EQ(cache.getFreeCount(), 2);
}

TEST(RealtimeBufferCache, AcquireAndReleaseNeverAllocate)
{
    RealtimeBufferCache cache;
    cache.configure(128, 8);
    cache.raiseWanted(16);
    cache.refill(); // pending batch of 8
    V3Test::AllocationCounter counter;
    std::vector<RealtimeBufferCache::Node*> nodes;
    nodes.reserve(0);
    RealtimeBufferCache::Node* held[16] = {};
    for (auto*& n : held)
        n = cache.acquire();
    for (auto* n : held)
        cache.release(n);
    EXPECT_EQ(counter.count(), 0u);
    for (auto* n : held)
        EXPECT_NE(n, nullptr);
}

#include "dsp/blocks/content/J5ContentItem.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Olvex::J5M;

namespace
{
int destroyed = 0;

struct CountedItem final : J5ContentItem
{
    using J5ContentItem::J5ContentItem;
    ~CountedItem() override { ++destroyed; }
};
} // namespace

TEST(J5ContentItem, PrivateItemsDieWithTheirLastReleaseOwnedOnesStay)
{
    destroyed = 0;
    auto* item = new CountedItem("a/b.wav", new std::uint8_t[4], 4, nullptr);
    EXPECT_STREQ(item->getPath(), "a/b.wav");
    EXPECT_EQ(item->getSize(), 4);
    EXPECT_EQ(item->getRefCount(), 1);
    item->retain();
    item->release();
    EXPECT_EQ(destroyed, 0);
    item->release();
    EXPECT_EQ(destroyed, 1);

    ContentReleaseQueue cache;
    CountedItem owned("x", nullptr, 0, &cache);
    owned.release();
    EXPECT_EQ(destroyed, 1) << "an owned item at zero waits for its cache";
    EXPECT_EQ(owned.getRefCount(), 0);
    EXPECT_EQ(cache.getReleaseCount(), 1u);
    EXPECT_EQ(owned.getSize(), 0) << "no data, no size";
}

TEST(ContentList, AppendFirstAndRelease)
{
    destroyed = 0;
    ContentList list;
    EXPECT_EQ(list.first(), nullptr);
    list.append(nullptr);
    EXPECT_EQ(list.first(), nullptr) << "append of none changes nothing";
    auto* a = new CountedItem("a", nullptr, 0, nullptr);
    auto* b = new CountedItem("b", nullptr, 0, nullptr);
    list.append(a);
    list.append(b);
    EXPECT_EQ(list.first(), a);
    list.popFirst(nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.first(), b);
    list.releaseAllKeepDummy();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(list.first(), nullptr);
    list.append(new CountedItem("c", nullptr, 0, nullptr)); // the kept dummy takes it
    EXPECT_STREQ(list.first()->getPath(), "c");
    list.releaseAll();
    EXPECT_EQ(destroyed, 3);
}

// popFirst with a cache hands the node over without freeing anything on the calling (audio)
// thread; the cache's drain releases the item.
TEST(ContentList, PopFirstWithACacheFreesNothingUntilTheDrain)
{
    destroyed = 0;
    ContentReleaseQueue cache;
    ContentList list;
    list.append(new CountedItem("a", nullptr, 0, nullptr));
    list.append(new CountedItem("b", nullptr, 0, nullptr));
    {
        V3Test::AllocationCounter counter;
        list.popFirst(&cache);
        list.popFirst(&cache);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(cache.drainReleaseQueue(), 2);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(cache.drainReleaseQueue(), 0);
}

TEST(StringPairNode, CopiesAndDestroysTheChain)
{
    char name[] = "name";
    auto* head = new StringPairNode(name, nullptr);
    name[0] = 'X';
    EXPECT_STREQ(head->name.get(), "name");
    EXPECT_EQ(head->value, nullptr);
    StringPairNode* at = head;
    for (int i = 0; i < 100000; ++i) // long chains end without deep recursion
        at = at->next = new StringPairNode("n", "v");
    delete head;
}

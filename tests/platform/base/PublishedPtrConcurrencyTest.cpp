#include "platform/base/PublishedPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Tolvane;

namespace
{
struct Table
{
    explicit Table(int v) { for (auto& x : values) x = v; }
    ~Table() { for (auto& x : values) x = -1; }
    int values[64];
};
} // namespace

TEST(PublishedPtr, ReaderNeverSeesAFreedObject)
{
    PublishedPtr<Table> shared(std::make_unique<Table>(0));
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0};

    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed))
        {
            auto r = shared.read();
            const int first = r->values[0];
            for (int x : r->values)
                if (x != first || x < 0)
                    ++torn;
        }
    });
    for (int i = 1; i <= 2000; ++i)
        shared.publish(std::make_unique<Table>(i));
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(shared.read()->values[0], 2000);
}

TEST(PublishedPtr, ExchangeReturnsThePreviousObject)
{
    PublishedPtr<Table> shared;
    EXPECT_FALSE(shared.read());
    EXPECT_EQ(shared.exchange(std::make_unique<Table>(1)), nullptr);
    auto old = shared.exchange(std::make_unique<Table>(2));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->values[0], 1);
}

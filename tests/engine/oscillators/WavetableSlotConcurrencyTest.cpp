#include "engine/oscillators/WavetableSlot.h"

#include "WavetableTestSignals.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Znt::Osc;

namespace
{
WavetableFrames smallList(float level)
{
    const auto s = WavetableCutSettings::fromIndices(0, 0, 0, true, false); // 16 x 512, one table per octave
    auto data = V3Test::makeMono(s.acceptedFrames(), [level](std::int64_t n) { return level * ((n % 512) < 256 ? 1.0 : -1.0); });
    return WavetableLoader::buildWavetableFrames(data, s);
}
} // namespace

TEST(WavetableSlotConcurrency, ReadersNeverSeeAFreedList)
{
    // The audio side reads tables of whatever list is published while the main side keeps
    // swapping in new lists and dropping the old ones. A reader still inside a list when it
    // is replaced must keep it alive: the address and thread sanitizers check that.
    WavetableSlot slot;
    std::vector<WavetableFrames> pool;
    for (int i = 0; i < 4; ++i)
        pool.push_back(smallList(0.25f * static_cast<float>(i + 1)));

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread audio([&] {
        float sum = 0.0f;
        while (!stop.load(std::memory_order_relaxed))
        {
            {
                WavetableSlot::ScopedReader reader(slot);
                if (const auto* list = reader.get())
                {
                    for (int f = 0; f < list->size(); ++f)
                        for (unsigned note = 0; note < 128; note += 12)
                            if (const auto* table = list->frameAt(f)->getTableForNote(note))
                                for (std::size_t i = 0; i < table->length; i += 7)
                                    sum += table->samples[i];
                    reads.fetch_add(1, std::memory_order_relaxed);
                }
            }
            V3Test::pauseBetweenBlocks();
        }
        EXPECT_TRUE(std::isfinite(sum));
    });

    for (int swap = 0; swap < 300; ++swap)
    {
        // Lists from the pool come and go; every other swap publishes a list nobody else holds,
        // which the swap frees as soon as the next one replaces it.
        auto next = swap % 2 == 1 ? smallList(0.1f) : pool[static_cast<std::size_t>(swap / 2) % pool.size()];
        slot.swapWavetables(std::move(next));
        while (reads.load() < swap / 2)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(slot.getDisplayVersion(), 301u);
}

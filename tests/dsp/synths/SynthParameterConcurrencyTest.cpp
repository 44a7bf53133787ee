// The host serialises parameter changes with rendering on one node's audio thread: the main
// thread posts them through a lock-free ring, the audio thread applies them between blocks.

#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using namespace J5Test;

/** Single-producer single-consumer ring of parameter changes. */
struct ParameterRing
{
    static constexpr std::uint32_t size = 256;
    struct Change
    {
        std::int32_t index;
        float value;
    };
    Change items[size];
    std::atomic<std::uint32_t> head{0}, tail{0};

    bool push(Change c) noexcept
    {
        const std::uint32_t t = tail.load(std::memory_order_relaxed);
        if (t - head.load(std::memory_order_acquire) == size)
            return false;
        items[t % size] = c;
        tail.store(t + 1, std::memory_order_release);
        return true;
    }
    bool pop(Change& c) noexcept
    {
        const std::uint32_t h = head.load(std::memory_order_relaxed);
        if (h == tail.load(std::memory_order_acquire))
            return false;
        c = items[h % size];
        head.store(h + 1, std::memory_order_release);
        return true;
    }
};

TEST(SynthParameterConcurrency, ChangesPostedFromTheMainThreadAreAppliedBetweenBlocks)
{
    for (const char* type : {"FMSynth", "TestSynth"})
    {
        SCOPED_TRACE(type);
        TestPatch patch{8};
        BlockDriver driver(patch, type, 48000.0f, 128);
        ASSERT_TRUE(driver.valid());
        constexpr int messages = 3000;
        ParameterRing ring;
        std::atomic<int> applied{0};
        std::atomic<bool> stop{false};
        std::int64_t nonFinite = 0;
        float peak = 0.0f;
        const int parameterCount = static_cast<int>(driver.dsp()->getCount(1));

        std::thread audio([&] {
            std::vector<float> left(128), right(128);
            std::vector<TimedEvent> notes;
            int block = 0;
            while (!stop.load(std::memory_order_acquire))
            {
                ParameterRing::Change c;
                while (ring.pop(c))
                {
                    driver.dsp()->setParameter(c.index, c.value);
                    applied.fetch_add(1, std::memory_order_relaxed);
                }
                notes.clear();
                if (block % 8 == 0)
                    notes.push_back({driver.position(), noteStart(48 + block % 24, 100)});
                if (block % 8 == 4)
                    notes.push_back({driver.position(), noteStop(48 + (block - 4) % 24)});
                std::size_t next = 0;
                driver.renderBlock(left.data(), right.data(), 128, notes.data(), notes.size(), next);
                for (float s : left)
                {
                    if (!std::isfinite(s))
                        ++nonFinite;
                    else
                        peak = std::max(peak, std::fabs(s));
                }
                ++block;
            }
        });

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int sent = 0;
        while (sent < messages && std::chrono::steady_clock::now() < deadline)
        {
            if (ring.push({sent % parameterCount, static_cast<float>(sent % 101) / 100.0f}))
                ++sent;
            else
                std::this_thread::yield();
        }
        while (applied.load() < sent && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        stop.store(true, std::memory_order_release);
        audio.join();

        EXPECT_EQ(sent, messages) << "the audio thread stopped draining the ring";
        EXPECT_EQ(applied.load(), sent) << "changes were lost";
        EXPECT_EQ(nonFinite, 0);
        EXPECT_LE(peak, 4.0f);
    }
}
} // namespace

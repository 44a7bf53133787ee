// The 2-D visualizer capture: a tick publishes exactly the pairs written since the last one,
// at most a ring's worth, and the audio side allocates nothing.
#include "kernel/TwoDVisualizerCapture.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Tolvane::TwoDVisualizerCapture;

std::vector<std::pair<float, float>> publishedAfterTick(TwoDVisualizerCapture& c)
{
    void* none = nullptr;
    c.tick(none);
    std::vector<std::pair<float, float>> out;
    c.forEachPublishedPair([&](float l, float r) { out.emplace_back(l, r); });
    return out;
}

TEST(TwoDVisualizerCapture, ATickPublishesThePairsWrittenSinceTheLastOne)
{
    TwoDVisualizerCapture c;
    EXPECT_TRUE(publishedAfterTick(c).empty());
    const float l[] = {0.1f, 0.2f, 0.3f}, r[] = {-0.1f, -0.2f, -0.3f};
    c.write(l, r, 2);
    c.write(l + 2, r + 2, 1);
    EXPECT_EQ(publishedAfterTick(c), (std::vector<std::pair<float, float>>{{0.1f, -0.1f}, {0.2f, -0.2f}, {0.3f, -0.3f}}));
    EXPECT_TRUE(publishedAfterTick(c).empty()) << "nothing new: an empty frame";
}

TEST(TwoDVisualizerCapture, MoreThanARingBetweenTicksKeepsTheNewestRing)
{
    TwoDVisualizerCapture c;
    constexpr int pairs = TwoDVisualizerCapture::ringSize / 2;
    std::vector<float> l(pairs + 100), r(pairs + 100);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        l[i] = static_cast<float>(i);
        r[i] = -static_cast<float>(i);
    }
    V3Test::AllocationCounter allocations;
    c.write(l.data(), r.data(), static_cast<int>(l.size()));
    EXPECT_EQ(allocations.count(), 0u) << "the audio side allocates nothing";
    const auto out = publishedAfterTick(c);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(pairs));
    EXPECT_EQ(out.front().first, 100.f) << "the oldest pairs were overwritten";
    EXPECT_EQ(out.back().first, static_cast<float>(l.size() - 1));
    EXPECT_EQ(out.back().second, -static_cast<float>(l.size() - 1));
}
} // namespace

#include "platform/os/PageRegion.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using namespace Tolvane::Platform;

namespace
{
constexpr std::size_t MiB = std::size_t{1} << 20;

/** Pages of [offset, offset + length) in region that hold memory. */
std::size_t residentPages(const PageRegion& region, std::size_t offset, std::size_t length)
{
    std::vector<unsigned char> flags(length / PageRegion::pageBytes);
    if (::mincore(static_cast<char*>(region.data()) + offset, length, flags.data()) != 0)
        return 0;
    std::size_t n = 0;
    for (const unsigned char f : flags)
        n += f & 1u;
    return n;
}
} // namespace

// A region is reserved whole, starts on a large page, reads zero and keeps what is written,
// whatever size is asked; sizes the system cannot map give an empty region that refuses
// commits instead of failing later.
TEST(PageRegion, ReservesAlignedZeroedSpansAndRefusesImpossibleSizes)
{
    for (const std::size_t asked : {std::size_t{1}, std::size_t{4096}, 2 * MiB, 2 * MiB + 1, 9 * MiB})
    {
        PageRegion region(asked);
        ASSERT_TRUE(region.isValid()) << asked;
        EXPECT_GE(region.size(), asked);
        EXPECT_EQ(region.size() % PageRegion::largePageBytes, 0u) << asked;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(region.data()) % PageRegion::largePageBytes, 0u) << asked;
        auto* bytes = static_cast<unsigned char*>(region.data());
        EXPECT_EQ(bytes[0], 0u);
        EXPECT_EQ(bytes[asked - 1], 0u);
        region.commit(0, asked);
        bytes[asked - 1] = 7;
        EXPECT_EQ(bytes[asked - 1], 7u);
        EXPECT_FALSE(region.commit(region.size(), 1)) << "a span past the end";
    }
    for (const std::size_t asked : {std::size_t{0}, std::size_t{1} << 60, ~std::size_t{0}})
    {
        PageRegion region(asked);
        EXPECT_FALSE(region.isValid()) << asked;
        EXPECT_EQ(region.data(), nullptr);
        EXPECT_FALSE(region.commit(0, 4096));
    }
}

// Committing backs the span asked for and nothing beyond it (what a wavetable holds at rest),
// and the memory follows a move and goes back to the system with the region.
TEST(PageRegion, CommitBacksOnlyItsSpanAndTheRegionReturnsItsMemory)
{
    PageRegion region(16 * MiB);
    ASSERT_TRUE(region.isValid());
    const std::size_t first = 3 * MiB + 8192, length = 6 * MiB;
    if (!region.commit(first, length))
        GTEST_SKIP() << "this system backs memory only on first write";
    EXPECT_EQ(residentPages(region, first, length), length / PageRegion::pageBytes);
    EXPECT_EQ(residentPages(region, 0, 3 * MiB), 0u) << "memory backed before the span";
    EXPECT_EQ(residentPages(region, 10 * MiB, 6 * MiB), 0u) << "memory backed after the span";

    auto* const base = static_cast<char*>(region.data());
    std::memset(base + first, 1, length);
    PageRegion moved(std::move(region));
    EXPECT_FALSE(region.isValid()); // NOLINT(bugprone-use-after-move): a moved-from region is empty
    ASSERT_EQ(moved.data(), base);
    EXPECT_EQ(base[first + length - 1], 1);

    moved = PageRegion();
    std::vector<unsigned char> flags(1);
    EXPECT_NE(::mincore(base + first, PageRegion::pageBytes, flags.data()), 0) << "the span is still mapped";
}

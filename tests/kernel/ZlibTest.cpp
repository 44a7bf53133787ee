#include "kernel/Zlib.h"

#include <gtest/gtest.h>

using namespace Tolvane;

TEST(Zlib, RoundTripWritesRfc1950Header)
{
    std::string text(5000, 'a');
    text += "{\"state\":1}";
    std::string packed, unpacked;
    ASSERT_TRUE(zlibCompress(text.data(), text.size(), packed));
    EXPECT_EQ(packed[0], 'x');
    ASSERT_TRUE(zlibInflate(packed.data(), packed.size(), unpacked));
    EXPECT_EQ(unpacked, text);
}

TEST(Zlib, RefusesCorruptTruncatedAndOversizedStreams)
{
    std::string text(1 << 20, '\0'); // 1 MiB of zeros deflates to about 1 KiB
    std::string packed, out;
    ASSERT_TRUE(zlibCompress(text.data(), text.size(), packed, 9));

    EXPECT_FALSE(zlibInflate(packed.data(), packed.size(), out, 64 * 1024)); // a small bomb
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(zlibInflate(packed.data(), packed.size() / 2, out)); // truncated
    std::string corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0x5a;
    EXPECT_FALSE(zlibInflate(corrupt.data(), corrupt.size(), out));
    EXPECT_FALSE(zlibInflate("xy", 2, out));
    EXPECT_FALSE(zlibInflate("", 0, out));
}

#include "dsp/core/J5ByteBuffer.h"
#include "dsp/core/J5ByteOrder.h"
#include "dsp/core/J5DataBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Olvex::J5M;

namespace
{
std::string content(const J5ByteBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData()), static_cast<std::size_t>(b.getLength()));
}
} // namespace

TEST(J5ByteOrder, SwapsInPlace)
{
    std::uint32_t words[3] = {0x01020304u, 0x05060708u, 0x0A0B0C0Du};
    swapBytes32(words, 3);
    EXPECT_EQ(words[0], 0x04030201u);
    EXPECT_EQ(words[1], 0x08070605u);
    EXPECT_EQ(words[2], 0x0D0C0B0Au) << "the odd last value is swapped too";
    swapBytes32(words, 0);
    swapBytes32(words, -2);
    EXPECT_EQ(words[0], 0x04030201u) << "counts of 0 or less do nothing";

    std::uint16_t halves[2] = {0x0102, 0x0304};
    swapBytes16(halves, 2);
    EXPECT_EQ(halves[0], 0x0201);
    EXPECT_EQ(halves[1], 0x0403);
    EXPECT_EQ(swapInPlace16(&halves[0]), 0x0102);
    std::uint32_t one = 1;
    EXPECT_EQ(swapInPlace32(&one), 0x01000000u);
    EXPECT_EQ(one, 0x01000000u);

    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    reverseBytes(bytes, 8);
    EXPECT_EQ(bytes[0], 8);
    EXPECT_EQ(bytes[7], 1);
}

TEST(J5ByteBuffer, GrowsByHalfAgainTheNeededSize)
{
    J5ByteBuffer buffer(4);
    EXPECT_EQ(buffer.getCapacity(), 4);
    ASSERT_TRUE(buffer.append("abcdef", 0));
    EXPECT_EQ(buffer.getCapacity(), 10) << "7 bytes with the terminator, x 3 / 2";
    EXPECT_EQ(buffer.getLength(), 6);
    EXPECT_STREQ(buffer.cString(), "abcdef");
    EXPECT_EQ(buffer.getCapacity(), 10) << "cString does not grow";

    ASSERT_TRUE(buffer.append("ghij", 4));
    EXPECT_EQ(buffer.getLength(), 10);
    EXPECT_EQ(buffer.getCapacity(), 10);
    EXPECT_STREQ(buffer.cString(), "abcdefghij");
    EXPECT_EQ(buffer.getCapacity(), 16) << "terminate grows a full block to (length + 1) x 3 / 2";

    EXPECT_TRUE(buffer.setLength(3));
    EXPECT_EQ(content(buffer), "abc");
    EXPECT_TRUE(buffer.setLength(40));
    EXPECT_EQ(buffer.getCapacity(), 40) << "grows to exactly the length";
    EXPECT_FALSE(buffer.setLength(-1));
    EXPECT_FALSE(buffer.append(nullptr, 3));

    J5ByteBuffer empty(-5);
    EXPECT_EQ(empty.getCapacity(), 0);
    EXPECT_EQ(empty.cString(), nullptr);

    J5ByteBuffer fromText("hello", 0);
    EXPECT_EQ(fromText.getLength(), 5);
    EXPECT_EQ(fromText.getCapacity(), 9) << "6 with the terminator, x 3 / 2";
    EXPECT_STREQ(fromText.cString(), "hello");
}

TEST(J5ByteBuffer, TypedAppendsAndReadsWithSwap)
{
    J5ByteBuffer buffer(0);
    buffer.setSwap(true);
    buffer.appendInt32(1);
    const std::uint8_t expected[] = {0, 0, 0, 1};
    ASSERT_EQ(buffer.getLength(), 4);
    EXPECT_EQ(std::memcmp(buffer.getData(), expected, 4), 0);
    buffer.appendInt16(0x0102);
    std::int32_t position = 0;
    EXPECT_EQ(buffer.readInt32(&position), 1);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(buffer.readInt32(&position), 0) << "only 2 bytes left";
    EXPECT_EQ(position, 4);
    EXPECT_EQ(buffer.readInt16(&position), 0x0102);
    EXPECT_EQ(position, 6);
    position = -3;
    EXPECT_EQ(buffer.readInt16(&position), 0) << "a negative position reads nothing";

    J5ByteBuffer items(0);
    items.setSwap(true);
    const std::uint16_t values[3] = {0x0102, 0x0304, 0x0506};
    items.appendItems(values, 2, 3);
    EXPECT_EQ(items.getData()[0], 0x01);
    EXPECT_EQ(items.getData()[5], 0x06);
    std::uint16_t back[3] = {};
    position = 0;
    EXPECT_TRUE(items.readItems(back, &position, 2, 3));
    EXPECT_EQ(back[2], 0x0506);
    EXPECT_FALSE(items.readItems(back, &position, 2, 1));
    EXPECT_EQ(position, 6);

    J5ByteBuffer floats(0);
    floats.appendFloat(2.5f);
    position = 0;
    EXPECT_EQ(floats.readFloat(&position), 2.5f);
}

TEST(J5ByteBuffer, NumberTexts)
{
    const struct
    {
        int precision;
        double v;
        const char* text;
    } cases[] = {
        {3, 2.5, "2.5"},          {3, 1e9, "1.000e+09"},  {3, 0.0, "0.000e+00"},   {0, 100.0, "100"},
        {3, 2.0, "2.0"},          {2, -0.0005, "-5.00e-04"}, {4, 1.25, "1.25"},     {3, NAN, "0.000e+00"},
        {3, INFINITY, "0.000e+00"},
    };
    for (const auto& c : cases)
    {
        J5ByteBuffer buffer(2);
        buffer.appendFloatText(c.precision, c.v);
        EXPECT_EQ(content(buffer), c.text) << c.v;
        EXPECT_EQ(buffer.getData()[buffer.getLength()], 0) << "terminated, not counted";
    }
    J5ByteBuffer ints(0);
    ints.appendIntText(-42);
    ints.appendIntText(7);
    EXPECT_STREQ(ints.cString(), "-427");
    EXPECT_EQ(ints.getLength(), 4);
}

TEST(J5ByteBuffer, DetachAndAdopt)
{
    J5ByteBuffer buffer("state", 0);
    std::int32_t length = 0;
    std::unique_ptr<std::uint8_t[]> block(buffer.detach(&length));
    EXPECT_EQ(length, 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(block.get()), "state");
    EXPECT_EQ(buffer.getLength(), 0);
    EXPECT_EQ(buffer.getCapacity(), 0);
    EXPECT_EQ(buffer.getData(), nullptr);

    buffer.adopt(block.release(), 0);
    EXPECT_EQ(buffer.getLength(), 5);
    EXPECT_EQ(buffer.getCapacity(), 6);
    buffer.append("!", 1);
    EXPECT_STREQ(buffer.cString(), "state!");
}

TEST(J5DataBlock, SetKeepsOldDataOnNull)
{
    J5DataBlock block;
    EXPECT_TRUE(block.set("abc", 0));
    EXPECT_EQ(block.size(), 4) << "a text with its terminator";
    EXPECT_FALSE(block.set(nullptr, 5));
    std::int32_t size = 0;
    EXPECT_STREQ(static_cast<const char*>(block.dataAndSize(&size)), "abc");
    EXPECT_EQ(size, 4);
    const std::uint8_t bytes[2] = {9, 8};
    EXPECT_TRUE(block.set(bytes, 2));
    EXPECT_EQ(block.size(), 2);
    EXPECT_TRUE(block.set(bytes, -1));
    EXPECT_EQ(block.data(), nullptr);
}

TEST(J5TextValue, ShortPayloadsClearTheText)
{
    J5TextValue text;
    std::int32_t size = -1;
    EXPECT_TRUE(text.setFromData("name", 5));
    EXPECT_STREQ(text.getAsData(&size), "name");
    EXPECT_EQ(size, 5);
    EXPECT_TRUE(text.setFromData("x", 1));
    EXPECT_EQ(text.getAsData(&size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(text.setFromData("abc", 3)) << "unterminated bytes";
    EXPECT_STREQ(text.getAsData(&size), "abc");
    EXPECT_EQ(size, 4);
}

// Reading and writing the host-state records, including every size and count field that lies.
#include "plugin/records/FxRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace Fx = ZntBridge::FxRecord;

namespace
{
void putBigEndian(std::vector<unsigned char>& data, size_t offset, std::uint32_t value)
{
    data[offset] = static_cast<unsigned char>(value >> 24);
    data[offset + 1] = static_cast<unsigned char>(value >> 16);
    data[offset + 2] = static_cast<unsigned char>(value >> 8);
    data[offset + 3] = static_cast<unsigned char>(value);
}
} // namespace

TEST(FxRecord, BankChunkOfThousandBytesHasTheDocumentedLayout)
{
    const std::vector<unsigned char> chunk(1000, 0xAB);
    const auto record = Fx::makeBankChunk(0x1234, 7, 3, chunk);
    ASSERT_EQ(record.size(), 1160u);
    EXPECT_EQ(std::memcmp(record.data(), "CcnK", 4), 0);
    EXPECT_EQ(Fx::readBigEndian32(record.data() + 4), 0u);
    EXPECT_EQ(std::memcmp(record.data() + 8, "FBCh", 4), 0);
    EXPECT_EQ(Fx::readBigEndian32(record.data() + 12), 1u);
    EXPECT_EQ(Fx::readBigEndian32(record.data() + 16), 0x1234u);
    EXPECT_EQ(Fx::readBigEndian32(record.data() + 20), 7u);
    EXPECT_EQ(Fx::readBigEndian32(record.data() + 24), 3u);
    for (size_t i = 28; i < 156; ++i)
        ASSERT_EQ(record[i], 0) << "reserved byte " << i;
    EXPECT_EQ(Fx::readBigEndian32(record.data() + 156), 1000u);
    EXPECT_EQ(record[160], 0xAB);

    const auto view = Fx::readChunk(record.data(), record.size(), Fx::Kind::bankChunk);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->size, 1000u);
    EXPECT_EQ(view->data, record.data() + 160);
}

TEST(FxRecord, ProgramChunkCarriesTheNameAtOffset28)
{
    const auto record = Fx::makeProgramChunk(1, 1, 1, "Warm Pad", std::vector<unsigned char>(1000, 1));
    ASSERT_EQ(record.size(), 1060u);
    EXPECT_EQ(std::memcmp(record.data() + 8, "FPCh", 4), 0);
    EXPECT_EQ(Fx::readName(record.data(), record.size(), 28), "Warm Pad");
    EXPECT_EQ(Fx::readBigEndian32(record.data() + 56), 1000u);
}

TEST(FxRecord, NamesKeepAtMost26BytesAndAZeroAndNeverSplitACharacter)
{
    std::vector<unsigned char> out;
    Fx::appendName(out, std::string(40, 'x'));
    ASSERT_EQ(out.size(), 28u);
    EXPECT_EQ(out[25], 'x');
    EXPECT_EQ(out[26], 0);
    EXPECT_EQ(out[27], 0);

    out.clear();
    Fx::appendName(out, std::string(25, 'a') + "\xC3\xA9"); // 'é' would straddle byte 26
    EXPECT_EQ(Fx::readName(out.data(), out.size(), 0), std::string(25, 'a'));

    // A field without a zero byte stops at the field's end, and at the data's end.
    const auto full = std::vector<unsigned char>(40, 'n');
    EXPECT_EQ(Fx::readName(full.data(), full.size(), 0).size(), 28u);
    EXPECT_EQ(Fx::readName(full.data(), 30, 10).size(), 20u);
}

TEST(FxRecord, HeaderAcceptsEitherByteOrderAndRefusesTheRest)
{
    const auto good = Fx::makeBankChunk(1, 1, 1, {});
    struct Case
    {
        const char* what;
        size_t offset;
        const char* replacement; ///< four bytes, or null to keep
        size_t length;
        bool accepted;
    };
    const Case cases[] = {
        {"as written", 0, nullptr, good.size(), true},
        {"reversed magic", 0, "KncC", good.size(), true},
        {"reversed tag", 8, "hCBF", good.size(), true},
        {"wrong magic", 0, "CcnX", good.size(), false},
        {"unknown tag", 8, "FxZz", good.size(), false},
        {"27 bytes", 0, nullptr, 27, false},
    };
    for (const auto& c : cases)
    {
        auto data = good;
        if (c.replacement != nullptr)
            std::memcpy(data.data() + c.offset, c.replacement, 4);
        EXPECT_EQ(Fx::readHeader(data.data(), c.length).has_value(), c.accepted) << c.what;
    }

    auto newer = good;
    putBigEndian(newer, 12, 2);
    EXPECT_FALSE(Fx::readHeader(newer.data(), newer.size())) << "version 2";
    putBigEndian(newer, 12, 0xFFFFFFFFu);
    EXPECT_TRUE(Fx::readHeader(newer.data(), newer.size())) << "version -1 reads as at most 1";
}

TEST(FxRecord, SizesAndCountsThatDoNotFitTheDataAreRefused)
{
    auto bank = Fx::makeBankChunk(1, 1, 1, std::vector<unsigned char>(16, 7));
    struct Case
    {
        const char* what;
        std::uint32_t chunkSize;
        bool accepted;
    };
    const Case cases[] = {
        {"exact", 16, true},
        {"zero", 0, true},
        {"one past the data", 17, false},
        {"negative", 0xFFFFFFF0u, false},
        {"wraps 32 bits when 160 is added", 0x7FFFFFFFu, false},
    };
    for (const auto& c : cases)
    {
        putBigEndian(bank, 156, c.chunkSize);
        EXPECT_EQ(Fx::readChunk(bank.data(), bank.size(), Fx::Kind::bankChunk).has_value(), c.accepted) << c.what;
    }
    EXPECT_FALSE(Fx::readChunk(bank.data(), 159, Fx::Kind::bankChunk)) << "no room for the size field";

    std::vector<unsigned char> program;
    Fx::appendProgramValues(program, 1, 1, "p", {0.5f, 0.25f});
    ASSERT_EQ(program.size(), 64u);
    const auto values = Fx::readProgramValues(program.data(), program.size(), 0);
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_FALSE(Fx::readProgramValues(program.data(), 63, 0)) << "last float cut";
    putBigEndian(program, 24, 0x40000000u); // 4 × count overflows 32 bits
    EXPECT_FALSE(Fx::readProgramValues(program.data(), program.size(), 0));
    putBigEndian(program, 24, 0xFFFFFFFFu);
    EXPECT_FALSE(Fx::readProgramValues(program.data(), program.size(), 0)) << "negative count";
}

TEST(FxRecord, GarbageOfEverySizeIsRefusedWithoutReadingPastIt)
{
    for (size_t n = 0; n < 300; ++n)
    {
        auto copy = std::make_unique<unsigned char[]>(n + 1); // exact-size heap block for the sanitizer
        for (size_t i = 0; i < n; ++i)
            copy[i] = static_cast<unsigned char>((i * 131 + n) & 0xFF);
        EXPECT_FALSE(Fx::readHeader(copy.get(), n)) << n;
    }
    // A valid header over a truncated body.
    const auto bank = Fx::makeBankChunk(1, 1, 1, std::vector<unsigned char>(100, 1));
    for (size_t n = 28; n < bank.size(); ++n)
    {
        const std::vector<unsigned char> cut(bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_TRUE(Fx::readHeader(cut.data(), cut.size()));
        EXPECT_FALSE(Fx::readChunk(cut.data(), cut.size(), Fx::Kind::bankChunk)) << n;
    }
}

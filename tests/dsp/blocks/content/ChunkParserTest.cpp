#include "dsp/blocks/content/ChunkParser.h"

#include "AudioFileBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Olvex::J5M;
using namespace V3Test;

namespace
{
/** Records every chunk the walk meets. */
struct RecordingParser final : ChunkParser
{
    using ChunkParser::overrunChunkId;
    using ChunkParser::shortestChunk;
    using ChunkParser::walkWholeFile;

    bool onChunk(std::uint32_t formType, std::uint32_t id, std::int64_t size, std::int64_t dataOffset) override
    {
        std::string name(4, ' ');
        for (int i = 0; i < 4; ++i)
            name[static_cast<std::size_t>(i)] = static_cast<char>(id >> (24 - 8 * i));
        seen.push_back(name + ":" + std::to_string(size) + "@" + std::to_string(dataOffset));
        forms.push_back(formType);
        return ChunkParser::onChunk(formType, id, size, dataOffset);
    }
    std::vector<std::string> seen;
    std::vector<std::uint32_t> forms;
};

bool parseBytes(RecordingParser& parser, const Bytes& bytes, int thresholdMiB = 5, std::int64_t size = 0)
{
    J5MemoryFile file(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return parser.parse(&file, thresholdMiB, size);
}
} // namespace

TEST(ChunkParser, WalksEachContainer)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"RIFF, odd chunk padded", wav({{"abcd", Bytes(3, 1)}, {"efgh", Bytes(2, 2)}}), {"abcd:3@20", "efgh:2@32"}},
        {"RF64 as RIFF", container("RF64", "WAVE", {{"abcd", Bytes(4, 1)}}), {"abcd:4@20"}},
        {"FORM, odd chunk padded", aiff({{"abcd", Bytes(1, 1)}, {"efgh", Bytes(2, 2)}}), {"abcd:1@20", "efgh:2@30"}},
        {"CAF, no padding", caf({{"abcd", Bytes(3, 1)}, {"efgh", Bytes(1, 2)}}), {"abcd:3@20", "efgh:1@35"}},
        {"Wave64, padded to 8", wave64({{"abcd", Bytes(3, 1)}, {"efgh", Bytes(8, 2)}}), {"abcd:3@64", "efgh:8@96"}},
        {"RIFF form size counting 4 less", wav({{"abcd", Bytes(4, 1)}, {"efgh", Bytes(4, 2)}}, -4), {"abcd:4@20", "efgh:4@32"}},
    };
    for (const Case& c : cases)
    {
        RecordingParser parser;
        EXPECT_TRUE(parseBytes(parser, c.bytes)) << c.what << ": " << parser.message();
        EXPECT_EQ(parser.seen, c.expected) << c.what;
        EXPECT_STREQ(parser.message(), "") << c.what;
    }
}

TEST(ChunkParser, RefusesWhatItCannotWalk)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        std::int64_t size;
        const char* message;
    };
    Bytes truncated = wav({{"fmt ", Bytes(16, 0)}, {"data", Bytes(100, 0)}});
    truncated.resize(truncated.size() - 50);
    const std::vector<Case> cases = {
        {"unknown container", Bytes{'J', 'U', 'N', 'K', 0, 0, 0, 0, 0, 0, 0, 0}, 0, ""},
        {"RIFF of another form", container("RIFF", "AVI ", {{"abcd", Bytes(4, 1)}}), 0, ""},
        {"FORM of another form", container("FORM", "8SVX", {{"abcd", Bytes(4, 1)}}), 0, ""},
        {"CAF of 8 bytes", caf({}), 0, ""},
        {"form size -1 (RF64 placeholder)", container("RF64", "WAVE", {{"abcd", Bytes(4, 1)}}, 0xFFFFFFFFll - 16), 0, ""},
        {"shorter than a header", Bytes{'R', 'I', 'F'}, 0, ""},
        {"truncated in the data chunk", truncated, 0, "File is corrupt"},
        {"2 GiB or more", wav({{"abcd", Bytes(4, 1)}}), std::int64_t{1} << 31, "Invalid file length"},
        {"empty", Bytes{}, 0, "Invalid file length"},
    };
    for (const Case& c : cases)
    {
        RecordingParser parser;
        EXPECT_FALSE(parseBytes(parser, c.bytes, 5, c.size)) << c.what;
        EXPECT_STREQ(parser.message(), c.message) << c.what;
    }
    RecordingParser parser;
    parseBytes(parser, truncated);
    EXPECT_EQ(parser.seen, std::vector<std::string>{"fmt :16@20"}) << "chunks before the damage were handed on";
}

TEST(ChunkParser, WholeFileWalkAndTheOverrunChunkForReadersThatAlwaysWalkedSo)
{
    // A RIFF size that covers only the first chunk, then a final empty chunk.
    Bytes bytes = wav({{"abcd", Bytes(4, 1)}, {"efgh", Bytes(2, 2)}, {"last", Bytes{}}});
    bytes[4] = 16; // "WAVE" and the first chunk
    RecordingParser strict;
    EXPECT_TRUE(parseBytes(strict, bytes));
    EXPECT_EQ(strict.seen, std::vector<std::string>{"abcd:4@20"});

    RecordingParser whole;
    whole.walkWholeFile = true;
    whole.shortestChunk = 8;
    EXPECT_TRUE(parseBytes(whole, bytes));
    EXPECT_EQ(whole.seen, (std::vector<std::string>{"abcd:4@20", "efgh:2@32", "last:0@42"}));

    Bytes overrun = wav({{"abcd", Bytes(4, 1)}, {"data", Bytes(100, 0)}});
    overrun.resize(overrun.size() - 10);
    RecordingParser cut;
    EXPECT_FALSE(parseBytes(cut, overrun));
    EXPECT_STREQ(cut.message(), "File is corrupt");
    EXPECT_EQ(cut.overrunChunkId, fourCC("data")) << "the chunk that ran past the file";
}

TEST(ChunkParser, DescendsIntoListsWithABoundedDepth)
{
    ByteWriter list;
    list.code("INFO").code("INAM").u32(2).u8('x').u8('y');
    RecordingParser parser;
    ASSERT_TRUE(parseBytes(parser, wav({{"LIST", list.bytes}})));
    EXPECT_EQ(parser.seen, (std::vector<std::string>{"LIST:14@20", "INAM:2@32"}));
    EXPECT_EQ(parser.forms.back(), fourCC("INFO"));

    // LISTs nested far deeper than the limit: walked down to the limit, never off the stack.
    constexpr int levels = 200000;
    ByteWriter nested;
    for (int k = 1; k < levels; ++k)
        nested.code("LIST").u32(static_cast<std::uint32_t>(4 + 12 * (levels - k - 1))).code("deep");
    ByteWriter outer;
    outer.code("deep").raw(nested.bytes);
    const Bytes file = wav({{"LIST", outer.bytes}});
    RecordingParser deep;
    EXPECT_TRUE(parseBytes(deep, file));
    EXPECT_EQ(deep.seen.size(), static_cast<std::size_t>(ChunkParser::maxListDepth + 1));
}

// Files at or above the threshold are read chunk by chunk; the walk is the same.
TEST(ChunkParser, StreamingAndMemoryModeAgree)
{
    const Bytes big = wav({{"fmt ", fmtChunk(1, 2, 44100, 16)}, {"data", Bytes(6u << 20, 7)}, {"tail", Bytes(5, 1)}});
    RecordingParser streamed, inMemory;
    EXPECT_TRUE(parseBytes(streamed, big, 5));
    EXPECT_TRUE(parseBytes(inMemory, big, 100));
    EXPECT_EQ(streamed.seen, inMemory.seen);
    EXPECT_EQ(streamed.seen.size(), 3u);
}

#include "dsp/blocks/content/PitchAnalysis.h"
#include "dsp/blocks/content/SampleFile.h"

#include "SampleFileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Olvex::J5M;
using namespace V3Test;

namespace
{
Bytes wav16(int channels, std::uint32_t rate, int frames, std::vector<Chunk> extra = {})
{
    std::vector<Chunk> chunks = {{"fmt ", fmtChunk(1, channels, rate, 16)}, {"data", pcm16(channels * frames)}};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return wav(chunks);
}

Bytes floats(const std::vector<float>& values, bool bigEndian)
{
    ByteWriter w{bigEndian, {}};
    for (float v : values)
        w.f32(v);
    return w.bytes;
}

/** comm with the exponent of its 80-bit rate replaced (the rate's mantissa kept). */
Bytes aiffRate(Bytes comm, std::uint16_t exponent)
{
    comm[8] = static_cast<std::uint8_t>(exponent >> 8);
    comm[9] = static_cast<std::uint8_t>(exponent & 0xFF);
    return comm;
}
} // namespace

TEST(SampleFile, FormatTable)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool acceptFloat;
        bool ok;
        const char* message;
        int format, bitDepth, channels, frames;
    };
    ByteWriter be24{true, {}};
    be24.u8(0x40).u8(0).u8(0).u8(0x80).u8(0).u8(0);
    const std::vector<Case> cases = {
        {"16-bit stereo WAV", wav16(2, 48000, 5), true, true, "", 16, 16, 2, 5},
        {"extensible tag", wav({{"fmt ", fmtChunk(0xFFFE, 1, 44100, 16)}, {"data", pcm16(4)}}), true, true, "", 16, 16, 1, 4},
        {"24-bit WAV held as floats", wav({{"fmt ", fmtChunk(1, 1, 44100, 24)}, {"data", Bytes(9, 0)}}), true, true, "", 32, 24, 1, 3},
        {"24 bits in 4-byte blocks taken as float", wav({{"fmt ", fmtChunk(1, 2, 44100, 24, 8)}, {"data", floats({0.5f, -0.5f}, false)}}), true,
         true, "", 32, 32, 2, 1},
        {"32-bit integer WAV", wav({{"fmt ", fmtChunk(1, 1, 44100, 32)}, {"data", Bytes(8, 0)}}), true, false, "Unsupported bit depth (32)", 0, 0, 1, 0},
        {"32-bit float WAV", wav({{"fmt ", fmtChunk(3, 1, 44100, 32)}, {"data", floats({0.25f, 0.5f}, false)}}), true, true, "", 32, 32, 1, 2},
        {"32-bit float WAV, floats refused", wav({{"fmt ", fmtChunk(3, 1, 44100, 32)}, {"data", Bytes(8, 0)}}), false, false,
         "Unsupported bit depth (32)", 0, 32, 1, 2},
        {"64-bit float WAV", wav({{"fmt ", fmtChunk(3, 1, 44100, 64)}, {"data", Bytes(16, 0)}}), true, true, "", 32, 64, 1, 2},
        {"12-bit depth rounds up to 16", wav({{"fmt ", fmtChunk(1, 1, 44100, 12, 2)}, {"data", pcm16(3)}}), true, true, "", 16, 16, 1, 3},
        {"ADPCM tag", wav({{"fmt ", fmtChunk(2, 1, 44100, 4)}, {"data", Bytes(8, 0)}}), true, false, "Unsupported format (2)", 0, 0, 0, 0},
        {"negative tag text", wav({{"fmt ", fmtChunk(0x8001, 1, 44100, 16)}}), true, false, "Unsupported format (-32767)", 0, 0, 0, 0},
        {"20-bit in 3 bytes is 24", wav({{"fmt ", fmtChunk(1, 1, 44100, 20, 3)}, {"data", Bytes(6, 0)}}), true, true, "", 32, 24, 1, 2},
        {"short fmt: not audio", wav({{"fmt ", Bytes(14, 0)}, {"data", pcm16(4)}}), true, false, "", 0, 0, 0, 0},
        {"no fmt", wav({{"data", pcm16(4)}}), true, false, "Unknown data format", 0, 0, 0, 0},
        {"Wave64 16-bit", wave64({{"fmt ", fmtChunk(1, 2, 44100, 16)}, {"data", pcm16(6)}}), true, true, "", 16, 16, 2, 3},
        {"RF64 16-bit", container("RF64", "WAVE", {{"fmt ", fmtChunk(1, 1, 44100, 16)}, {"data", pcm16(6)}}), true, true, "", 16, 16, 1, 6},
        {"AIFF 16-bit", aiff({{"COMM", commChunk(1, 4, 16, 44100)}, {"SSND", ssndChunk(pcm16(4, true))}}), true, true, "", 16, 16, 1, 4},
        {"AIFF 24-bit big-endian", aiff({{"COMM", commChunk(1, 2, 24, 44100)}, {"SSND", ssndChunk(be24.bytes)}}), true, true, "", 32, 24, 1, 2},
        {"AIFF 32-bit is integer", aiff({{"COMM", commChunk(1, 2, 32, 44100)}, {"SSND", ssndChunk(Bytes(8, 0))}}), true, false,
         "Unsupported bit depth (32)", 0, 0, 1, 0},
        {"AIFF 64-bit is integer too", aiff({{"COMM", commChunk(1, 1, 64, 44100)}, {"SSND", ssndChunk(Bytes(8, 0))}}), true, false,
         "Unsupported bit depth (64)", 0, 0, 1, 0},
        {"AIFC sowt 16-bit", aiff({{"COMM", commChunk(2, 2, 16, 44100, "sowt")}, {"SSND", ssndChunk(pcm16(4))}}, true), true, true, "", 16, 16, 2, 2},
        {"AIFC sowt 8-bit", aiff({{"COMM", commChunk(1, 2, 8, 44100, "sowt")}, {"SSND", ssndChunk(Bytes(2, 0))}}, true), true, false,
         "Unsupported bit depth (-8)", 0, 0, 1, 0},
        {"AIFC fl32", aiff({{"COMM", commChunk(1, 2, 32, 44100, "fl32")}, {"SSND", ssndChunk(floats({0.5f, 0.25f}, true))}}, true), true, true, "",
         32, 32, 1, 2},
        {"AIFC unknown compression", aiff({{"COMM", commChunk(1, 2, 16, 44100, "ulaw")}, {"SSND", ssndChunk(Bytes(4, 0))}}, true), true, false,
         "Unsupported data format (ulaw)", 0, 0, 1, 0},
        {"CAF 16-bit big-endian", caf({{"desc", descChunk(44100, "lpcm", 0, 1, 16)}, {"data", cafData(pcm16(3, true))}}), true, true, "", 16, 16, 1, 3},
        {"CAF 32-bit float little-endian", caf({{"desc", descChunk(48000, "lpcm", 3, 1, 32)}, {"data", cafData(floats({0.5f}, false))}}), true, true,
         "", 32, 32, 1, 1},
        {"CAF 32-bit integer", caf({{"desc", descChunk(44100, "lpcm", 0, 1, 32)}, {"data", cafData(Bytes(4, 0))}}), true, false,
         "Unsupported bit depth (32)", 0, 0, 1, 0},
        {"CAF 8-bit", caf({{"desc", descChunk(44100, "lpcm", 0, 1, 8)}, {"data", cafData(Bytes(4, 0))}}), true, false, "Unsupported bit depth (8)", 0,
         0, 1, 0},
        {"CAF compressed", caf({{"desc", descChunk(44100, "aac ", 0, 1, 0)}}), true, false, "Unsupported data format (aac )", 0, 0, 0, 0},
        {"Ravelform chunk", wav16(1, 44100, 4, {{"olvx", Bytes(4, 0)}}), true, false, "Unsupported Ravelform file", 0, 16, 1, 4},
    };
    for (const Case& c : cases)
    {
        const ReadResult r = readSample(c.bytes, c.acceptFloat);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.sample->format, c.format) << c.what;
        if (c.ok)
        {
            EXPECT_EQ(r.sample->bitDepth, c.bitDepth) << c.what;
            EXPECT_EQ(r.sample->frames, c.frames) << c.what;
            EXPECT_EQ(r.sample->channels, c.channels) << c.what;
            EXPECT_NE(r.sample->getData(), nullptr) << c.what;
        }
        else
            EXPECT_EQ(r.sample->getData(), nullptr) << c.what << ": a refused file leaves no data";
    }
}

TEST(SampleFile, DecodedValues)
{
    // WAV 8-bit is unsigned with offset 128; AIFF 8-bit is signed.
    const ReadResult w8 = readSample(wav({{"fmt ", fmtChunk(1, 1, 44100, 8)}, {"data", Bytes{0x80, 0xFF, 0x00}}}));
    ASSERT_TRUE(w8.ok);
    EXPECT_EQ(int16Data(*w8.sample)[0], 0);
    EXPECT_EQ(int16Data(*w8.sample)[1], 32512);
    EXPECT_EQ(int16Data(*w8.sample)[2], -32768);
    const ReadResult a8 = readSample(aiff({{"COMM", commChunk(1, 3, 8, 22050)}, {"SSND", ssndChunk(Bytes{0x80, 0x7F, 0x00})}}));
    ASSERT_TRUE(a8.ok);
    EXPECT_EQ(int16Data(*a8.sample)[0], -32768);
    EXPECT_EQ(int16Data(*a8.sample)[1], 32512);
    EXPECT_EQ(int16Data(*a8.sample)[2], 0);
    EXPECT_EQ(a8.sample->sampleRate, 22050.0f);

    const ReadResult a16 = readSample(aiff({{"COMM", commChunk(1, 4, 16, 44100)}, {"SSND", ssndChunk(pcm16(4, true))}}));
    const ReadResult w16 = readSample(wav16(1, 44100, 4));
    ASSERT_TRUE(a16.ok && w16.ok);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(int16Data(*a16.sample)[i], int16Data(*w16.sample)[i]) << "big-endian data swapped";

    ByteWriter be24{true, {}};
    be24.u8(0x40).u8(0).u8(0).u8(0x80).u8(0).u8(0);
    const ReadResult a24 = readSample(aiff({{"COMM", commChunk(1, 2, 24, 44100)}, {"SSND", ssndChunk(be24.bytes)}}));
    ASSERT_TRUE(a24.ok);
    EXPECT_EQ(floatData(*a24.sample)[0], 0.5f);
    EXPECT_EQ(floatData(*a24.sample)[1], -1.0f);

    const ReadResult c32 = readSample(caf({{"desc", descChunk(48000, "lpcm", 1, 1, 32)}, {"data", cafData(floats({0.5f, 50.0f}, true))}}));
    ASSERT_TRUE(c32.ok);
    EXPECT_EQ(floatData(*c32.sample)[0], 0.5f);
    EXPECT_EQ(floatData(*c32.sample)[1], 0.0f) << "a last value outside -10..10 is cleared";
    EXPECT_EQ(c32.sample->sampleRate, 48000.0f);

    ByteWriter d{false, {}};
    d.f64(0.25).f64(-0.75);
    const ReadResult w64 = readSample(wav({{"fmt ", fmtChunk(3, 1, 44100, 64)}, {"data", d.bytes}}));
    ASSERT_TRUE(w64.ok);
    EXPECT_EQ(floatData(*w64.sample)[0], 0.25f);
    EXPECT_EQ(floatData(*w64.sample)[1], -0.75f);
}

TEST(SampleFile, LoopsTempoAndMarkers)
{
    const ReadResult smpl = readSample(wav16(1, 44100, 300, {{"smpl", smplChunk(57, -0x40000000, 1, 100, 199)}}));
    ASSERT_TRUE(smpl.ok);
    EXPECT_EQ(smpl.sample->loopEnd, 200);
    EXPECT_EQ(smpl.sample->loopLength, 100);
    EXPECT_EQ(smpl.sample->tune, -0.25f);
    EXPECT_EQ(smpl.sample->rootKey, 58) << "a negative fraction raises the root key";

    const ReadResult beyond = readSample(wav16(1, 44100, 150, {{"smpl", smplChunk(60, 0, 1, 100, 199)}}));
    EXPECT_TRUE(beyond.ok) << "the loop is repaired, the sample loads";
    EXPECT_EQ(beyond.message, "Invalid loop end");
    EXPECT_EQ(beyond.sample->loopEnd, 150);
    EXPECT_EQ(beyond.sample->loopLength, 100);

    const ReadResult backwards = readSample(wav16(1, 44100, 300, {{"smpl", smplChunk(60, 0, 1, 199, 100)}}));
    EXPECT_TRUE(backwards.ok);
    EXPECT_EQ(backwards.sample->loopLength, 0) << "a loop ending before it starts is dropped";
    EXPECT_EQ(backwards.message, "Invalid loop length");

    const ReadResult acid = readSample(wav16(1, 44100, 10, {{"acid", acidChunk(4, 120.0f)}}));
    EXPECT_EQ(acid.sample->tempo, 120.0f);
    EXPECT_EQ(readSample(wav16(1, 44100, 10, {{"acid", acidChunk(0, 120.0f)}})).sample->tempo, 0.0f) << "flag 4 missing";
    EXPECT_EQ(readSample(wav16(1, 44100, 10, {{"acid", acidChunk(4, 1000.0f)}})).sample->tempo, 0.0f);
    EXPECT_EQ(acid.sample->describe(), "16 bit, 1 channel, 44100 Hz, 0.0 sec (10 frames), 120.0 bpm");

    // AIFF: the sustain loop's markers (one with a 3-character name, so a padded record).
    ByteWriter inst{true, {}};
    inst.u8(62).u8(static_cast<std::uint8_t>(-10)).zeros(6).u16(1).u16(1).u16(2).zeros(6);
    ByteWriter mark{true, {}};
    mark.u16(2).u16(1).u32(10).u8(3).u8('a').u8('b').u8('c').u16(2).u32(30).u8(0).u8(0);
    const ReadResult aiffLoop = readSample(aiff({{"COMM", commChunk(1, 40, 16, 44100)}, {"INST", inst.bytes}, {"MARK", mark.bytes}, {"SSND", ssndChunk(pcm16(40, true))}}));
    ASSERT_TRUE(aiffLoop.ok) << aiffLoop.message;
    EXPECT_EQ(aiffLoop.sample->rootKey, 62);
    EXPECT_FLOAT_EQ(aiffLoop.sample->tune, -0.1f);
    EXPECT_EQ(aiffLoop.sample->loopEnd, 30);
    EXPECT_EQ(aiffLoop.sample->loopLength, 20);

    // CAF markers and root note.
    ByteWriter cafMark{true, {}};
    cafMark.u32(0).u32(2).code("slbg").f64(5.0).zeros(16).code("slen").f64(25.0).zeros(16);
    ByteWriter cafInst{true, {}};
    cafInst.f32(60.75f);
    const ReadResult cafLoop = readSample(
        caf({{"desc", descChunk(44100, "lpcm", 0, 1, 16)}, {"mark", cafMark.bytes}, {"inst", cafInst.bytes}, {"minf", {}}, {"data", cafData(pcm16(30, true))}}));
    ASSERT_TRUE(cafLoop.ok) << cafLoop.message;
    EXPECT_EQ(cafLoop.sample->loopEnd, 25);
    EXPECT_EQ(cafLoop.sample->loopLength, 20);
    EXPECT_EQ(cafLoop.sample->rootKey, 61);
    EXPECT_FLOAT_EQ(cafLoop.sample->tune, -0.25f);
    EXPECT_EQ(cafLoop.sample->hasMinf, 1);

    // AIFF beats and transients: tempo from the beat count, slices with beats, the whole loop.
    ByteWriter basc{true, {}};
    basc.zeros(6).u16(2).u16(0).zeros(4).u16(4);
    ByteWriter trns{true, {}};
    trns.zeros(74).u16(2).zeros(4).u32(0).zeros(20).u32(22050);
    const ReadResult beats = readSample(aiff({{"COMM", commChunk(1, 44100, 16, 44100)}, {"basc", basc.bytes}, {"trns", trns.bytes}, {"SSND", ssndChunk(Bytes(88200, 0))}}));
    ASSERT_TRUE(beats.ok) << beats.message;
    EXPECT_FLOAT_EQ(beats.sample->tempo, 120.0f);
    ASSERT_EQ(beats.sample->sliceCount, 2);
    EXPECT_FLOAT_EQ(beats.sample->slices[1].beat, 1.0f);
    EXPECT_EQ(beats.sample->slices[2].frame, 44100);
    EXPECT_EQ(beats.sample->loopEnd, 44100);
    EXPECT_EQ(beats.sample->loopLength, 44100);
}

TEST(SampleFile, PrivateChunkCarriesThePitchTrack)
{
    const int frames = 600; // 600 / 256 + 2 = 4 entries
    ByteWriter track;
    for (int i = 0; i < 4; ++i)
        track.f32(100.0f + i).f32(0.5f);
    ByteWriter kpaf;
    kpaf.code("StPi").u32(16).zeros(16).code("PitA").u32(32).raw(track.bytes).u32(0);
    const ReadResult r = readSample(wav16(1, 44100, frames, {{"Kpaf", kpaf.bytes}}));
    ASSERT_TRUE(r.ok);
    auto* pitch = static_cast<PitchAnalysis*>(r.sample->findMetadata(static_cast<std::int32_t>(fourCC("PitA"))));
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->periodAt(512.0), 102.0f);
    EXPECT_EQ(r.sample->privateChunk, nullptr) << "the private chunk is dropped once the track is taken";

    ByteWriter wrongSize;
    wrongSize.code("PitA").u32(24).raw(Bytes(track.bytes.begin(), track.bytes.begin() + 24)).u32(0);
    const ReadResult invalid = readSample(wav16(1, 44100, frames, {{"Kpaf", wrongSize.bytes}}));
    ASSERT_TRUE(invalid.ok);
    EXPECT_EQ(invalid.sample->findMetadata(static_cast<std::int32_t>(fourCC("PitA"))), nullptr) << "a track of the wrong size is dropped";
}

// Every fixed-offset field is checked against its chunk; frames never exceed the data.
TEST(SampleFile, MalformedFilesAreRefusedOrCut)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool ok;
        const char* message;
        int frames;
    };
    const Chunk fmt16{"fmt ", fmtChunk(1, 1, 44100, 16)};
    const Chunk data8{"data", pcm16(8)};
    ByteWriter shortInst{true, {}};
    shortInst.u8(60).u8(0).zeros(6).u16(1).u16(1);
    ByteWriter trns{true, {}};
    trns.zeros(74).u16(3).zeros(4).u32(5);
    ByteWriter cafMark{true, {}};
    cafMark.u32(0).u32(2).code("slen").f64(4.0).zeros(16);
    ByteWriter kpaf;
    kpaf.code("PitA").u32(1000).zeros(8);
    ByteWriter mark{true, {}};
    mark.u16(3).u16(1).u32(2).u8(0).u8(0).u16(2).u32(6).u8(20); // the third record is cut off
    ByteWriter inst{true, {}};
    inst.u8(60).u8(0).zeros(6).u16(1).u16(1).u16(2).zeros(6);
    ByteWriter ssnd{true, {}};
    ssnd.u32(100).u32(0).raw(pcm16(4, true));
    const std::vector<Case> cases = {
        {"smpl loop record cut", wav({fmt16, {"smpl", head(smplChunk(60, 0, 1, 0, 3), 50)}, data8}), false,
         "File is corrupt", 0},
        {"smpl after the data, cut", wav({fmt16, data8, {"smpl", Bytes(20, 0)}}), true, "File is corrupt", 8},
        {"acid without the tempo", wav({fmt16, {"acid", Bytes(20, 0)}, data8}), false, "File is corrupt", 0},
        {"COMM cut", aiff({{"COMM", head(commChunk(1, 4, 16, 44100), 16)}}), false, "File is corrupt", 0},
        {"AIFC COMM without compression", aiff({{"COMM", commChunk(1, 4, 16, 44100)}}, true), false, "File is corrupt", 0},
        {"INST without marker ids", aiff({{"INST", shortInst.bytes}, {"COMM", commChunk(1, 4, 16, 44100)}}), false, "File is corrupt", 0},
        {"basc cut", aiff({{"basc", Bytes(14, 0)}}), false, "File is corrupt", 0},
        {"trns count beyond the chunk", aiff({{"COMM", commChunk(1, 4, 16, 44100)}, {"trns", trns.bytes}}), false, "File is corrupt", 0},
        {"CAF mark count beyond the chunk", caf({{"mark", cafMark.bytes}}), false, "File is corrupt", 0},
        {"CAF desc cut", caf({{"desc", Bytes(28, 0)}}), false, "File is corrupt", 0},
        {"CAF data under 4 bytes", caf({{"desc", descChunk(44100, "lpcm", 0, 1, 16)}, {"data", Bytes(3, 0)}}), false, "File is corrupt", 0},
        {"Kpaf record beyond the chunk", wav({fmt16, data8, {"Kpaf", kpaf.bytes}}), true, "File is corrupt", 8},
        {"MARK records cut", aiff({{"COMM", commChunk(1, 8, 16, 44100)}, {"INST", inst.bytes}, {"MARK", mark.bytes}, {"SSND", ssndChunk(pcm16(8, true))}}),
         true, "File is corrupt", 8},
        {"AIFF frames beyond the data", aiff({{"COMM", commChunk(1, 1000000, 16, 44100)}, {"SSND", ssndChunk(pcm16(4, true))}}), true, "", 4},
        {"AIFF 24-bit frames beyond the data", aiff({{"COMM", commChunk(2, 0xFFFFFFFF, 24, 44100)}, {"SSND", ssndChunk(Bytes(13, 0))}}), true, "", 2},
        {"SSND offset beyond the chunk", aiff({{"COMM", commChunk(1, 4, 16, 44100)}, {"SSND", ssnd.bytes}}), false, "File is corrupt", 0},
        {"no channels", wav({{"fmt ", fmtChunk(1, 0, 44100, 16)}, data8}), false, "Unknown data format", 0},
        {"CAF negative channel count", caf({{"desc", descChunk(44100, "lpcm", 0, 0xFFFFFFFF, 16)}, {"data", cafData(pcm16(4))}}), false,
         "Unknown data format", 0},
        {"zero sample rate", wav({{"fmt ", fmtChunk(1, 1, 0, 16)}, data8}), false, "Unknown data format", 0},
        // A player steps through the frames one at a time: at such rates a step never ended.
        {"WAV rate of 4 GHz", wav({{"fmt ", fmtChunk(1, 1, 0xFFFFFFFFu, 16)}, data8}), false, "Unknown data format", 0},
        {"AIFF rate of 10^30 Hz", aiff({{"COMM", aiffRate(commChunk(1, 4, 16, 44100), 16383 + 100)}, {"SSND", ssndChunk(pcm16(4, true))}}),
         false, "Unknown data format", 0},
        {"CAF rate not a number", caf({{"desc", descChunk(std::nan(""), "lpcm", 0, 1, 16)}, {"data", cafData(pcm16(4))}}), false,
         "Unknown data format", 0},
        {"data chunk truncated", dropTail(wav({fmt16, data8}), 4), false, "File is corrupt", 0},
        {"a second fmt after the data (fuzz)", wav({fmt16, data8, {"fmt ", fmtChunk(1, 32769, 44100, 16)}}), true, "", 8},
        {"damage after a complete data chunk", dropTail(wav({fmt16, data8, {"junk", Bytes(40, 0)}}), 10),
         true, "File is corrupt", 8},
    };
    for (const Case& c : cases)
    {
        const ReadResult r = readSample(c.bytes);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        if (c.ok)
        {
            EXPECT_EQ(r.sample->frames, c.frames) << c.what;
            // Every frame the sample claims lies inside its data.
            const std::int64_t bytes = std::int64_t{r.sample->frames} * r.sample->channels * (r.sample->format == 16 ? 2 : 4);
            EXPECT_LE(bytes, r.sample->getSize()) << c.what;
        }
        else
            EXPECT_EQ(r.sample->getData(), nullptr) << c.what;
    }

    const ReadResult huge = readSample(wav16(1, 44100, 4), true, 0.0f, 5, std::int64_t{1} << 31);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.message, "Invalid file length");
}

TEST(SampleFile, PreviewKeepsTheFirstSeconds)
{
    const ReadResult r = readSample(wav16(1, 1000, 5000), true, 2.0f);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.sample->frames, 2000);
    EXPECT_EQ(r.sample->framesNotLoaded, 3000);
    EXPECT_EQ(r.sample->describe(), "16 bit, 1 channel, 1000 Hz, 5.0 sec (2000 frames)");
}

TEST(SampleFile, StreamingAndMemoryModeGiveTheSameSample)
{
    std::vector<Chunk> chunks = {{"fmt ", fmtChunk(1, 2, 44100, 24)}, {"data", Bytes(6u << 20, 0)}, {"smpl", smplChunk(60, 0, 1, 10, 99)}};
    for (std::size_t i = 0; i < chunks[1].body.size(); ++i)
        chunks[1].body[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes file = wav(chunks);
    const ReadResult streamed = readSample(file, true, 0.0f, 5);
    const ReadResult inMemory = readSample(file, true, 0.0f, 100);
    ASSERT_TRUE(streamed.ok && inMemory.ok);
    EXPECT_EQ(streamed.sample->frames, inMemory.sample->frames);
    EXPECT_EQ(streamed.sample->loopEnd, 100);
    ASSERT_EQ(streamed.sample->getSize(), inMemory.sample->getSize());
    EXPECT_EQ(std::memcmp(streamed.sample->getData(), inMemory.sample->getData(), static_cast<std::size_t>(streamed.sample->getSize())), 0);
}

TEST(SampleFile, ReadDataLaterRecordsWhereTheDataLies)
{
    const Bytes file = aiff({{"COMM", commChunk(2, 3, 24, 44100)}, {"SSND", ssndChunk(Bytes(18, 1))}});
    Sample sample("x.aif");
    J5MemoryFile source(file.data(), static_cast<std::int64_t>(file.size()));
    SampleFileReadDataLater reader;
    EXPECT_TRUE(reader.read(&sample, &source, 5, 0, true, 0.0f));
    EXPECT_EQ(reader.dataOffset, 12 + 8 + 18 + 8 + 8);
    EXPECT_EQ(reader.dataSize, 18);
    EXPECT_EQ(reader.dataByteOrderFlag, 1) << "24-bit big-endian";
    EXPECT_EQ(sample.getData(), nullptr);
}

// The fuzz target's seeds: every one is a valid file that loads.
TEST(SampleFile, FuzzSeedsLoad)
{
    const char* source = std::getenv("V3_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const auto folder = std::filesystem::path(source) / "tests/fuzz/corpus/sample_file";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const ReadResult r = readSample(bytes);
        EXPECT_TRUE(r.ok) << entry.path() << ": " << r.message;
        ++files;
    }
    EXPECT_GE(files, 5) << "a seed per container";
}

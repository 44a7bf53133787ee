#include "engine/oscillators/WavetableAudioFile.h"

#include "WavetableTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using Znt::Osc::WavetableAudioFile;
using Znt::Osc::WavetableReadLimits;
using Znt::Osc::WavetableSampleData;
using Bytes = std::vector<std::uint8_t>;

namespace
{
using Reader = bool (*)(std::span<const std::uint8_t>, WavetableSampleData&, std::string&, const WavetableReadLimits&);

WavetableSampleData stereoRamp(std::int64_t frames)
{
    WavetableSampleData d;
    d.channels = 2;
    d.frames = frames;
    d.sampleRate = 48000;
    d.samples.resize(static_cast<std::size_t>(frames * 2));
    for (std::int64_t i = 0; i < frames; ++i)
    {
        d.samples[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)) * 0.8);
        d.samples[static_cast<std::size_t>(frames + i)] = static_cast<float>(i % 7) / 8.0f - 0.4f;
    }
    return d;
}

void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
void tag(Bytes& b, const char* t)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(t[i]));
}

/** A WAV file image from parts: format fields and the raw data chunk, with optional extra chunks. */
Bytes wavImage(std::uint16_t format, std::uint16_t channels, std::uint16_t bits, const Bytes& data, std::uint16_t blockAlign = 0,
               const Bytes& before = {}, std::uint32_t dataSizeField = 0xffffffff)
{
    Bytes b;
    tag(b, "RIFF");
    put32(b, 0);
    tag(b, "WAVE");
    b.insert(b.end(), before.begin(), before.end());
    tag(b, "fmt ");
    put32(b, 16);
    put16(b, format);
    put16(b, channels);
    put32(b, 44100);
    put32(b, 44100u * channels * bits / 8);
    put16(b, blockAlign != 0 ? blockAlign : static_cast<std::uint16_t>(channels * bits / 8));
    put16(b, bits);
    tag(b, "data");
    put32(b, dataSizeField == 0xffffffff ? static_cast<std::uint32_t>(data.size()) : dataSizeField);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes zntsHeader(std::uint16_t version, std::uint16_t encoding, std::uint16_t channels, std::uint16_t root, std::uint32_t rate,
                 std::uint32_t frames, const std::string& path)
{
    Bytes b;
    tag(b, "ZNTS");
    put16(b, version);
    put16(b, encoding);
    put16(b, channels);
    put16(b, root);
    put32(b, rate);
    put32(b, frames);
    put32(b, static_cast<std::uint32_t>(path.size()));
    b.insert(b.end(), path.begin(), path.end());
    return b;
}

void expectSameAudio(const WavetableSampleData& got, const WavetableSampleData& expected, float tolerance, const std::string& what)
{
    ASSERT_EQ(got.channels, expected.channels) << what;
    ASSERT_EQ(got.frames, expected.frames) << what;
    ASSERT_EQ(got.samples.size(), expected.samples.size()) << what;
    for (std::size_t i = 0; i < got.samples.size(); ++i)
        ASSERT_NEAR(got.samples[i], expected.samples[i], tolerance) << what << " sample " << i;
}
} // namespace

TEST(WavetableAudioFile, EveryWrittenFormatReadsBack)
{
    using W = WavetableAudioFile;
    auto source = stereoRamp(5000);
    source.recordedPath = "wavetables/Ramp.znts";
    source.rootNote = 36;
    struct Case
    {
        const char* name;
        std::function<Bytes(const WavetableSampleData&)> write;
        Reader read;
        float tolerance;
    };
    const std::vector<Case> cases = {
        {"wav 16", [](auto& d) { return W::writeWav(d, W::WavEncoding::pcm16); }, &W::readWav, 1.0f / 32768},
        {"wav 24", [](auto& d) { return W::writeWav(d, W::WavEncoding::pcm24); }, &W::readWav, 1.0f / 8388608 * 2},
        {"wav float", [](auto& d) { return W::writeWav(d, W::WavEncoding::float32); }, &W::readWav, 0.0f},
        {"flac 16", [](auto& d) { return W::writeFlac(d, 16); }, &W::readFlac, 1.0f / 32768},
        {"flac 24", [](auto& d) { return W::writeFlac(d, 24); }, &W::readFlac, 1.0f / 8388608 * 2},
        {"ogg flac", [](auto& d) { return W::writeFlac(d, 16, true); }, &W::readFlac, 1.0f / 32768},
        {"znts 16", [](auto& d) { return W::writeZnts(d, W::ZntsEncoding::pcm16); }, &W::readZnts, 1.0f / 32768},
        {"znts float", [](auto& d) { return W::writeZnts(d, W::ZntsEncoding::float32); }, &W::readZnts, 0.0f},
        {"znts flac", [](auto& d) { return W::writeZnts(d, W::ZntsEncoding::flac); }, &W::readZnts, 1.0f / 8388608 * 2},
    };
    for (const auto& c : cases)
    {
        const Bytes bytes = c.write(source);
        ASSERT_FALSE(bytes.empty()) << c.name;
        WavetableSampleData got;
        std::string error;
        ASSERT_TRUE(c.read(bytes, got, error, {})) << c.name << ": " << error;
        expectSameAudio(got, source, c.tolerance, c.name);
        EXPECT_EQ(got.sampleRate, 48000.0) << c.name;
        if (c.read == &W::readZnts)
        {
            EXPECT_EQ(got.recordedPath, "wavetables/Ramp.znts");
            EXPECT_EQ(got.rootNote, 36);
        }
    }
}

TEST(WavetableAudioFile, WavSampleFormatsAndChunkLayouts)
{
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<float> expected; // planar
    };
    Bytes f64;
    for (double v : {0.5, -0.25, std::numeric_limits<double>::quiet_NaN(), 1e300})
    {
        std::uint64_t raw;
        std::memcpy(&raw, &v, 8);
        put32(f64, static_cast<std::uint32_t>(raw));
        put32(f64, static_cast<std::uint32_t>(raw >> 32));
    }
    Bytes f32;
    for (float v : {0.75f, std::numeric_limits<float>::infinity()})
    {
        std::uint32_t raw;
        std::memcpy(&raw, &v, 4);
        put32(f32, raw);
    }
    Bytes oddChunk;
    tag(oddChunk, "LIST");
    put32(oddChunk, 3);
    oddChunk.insert(oddChunk.end(), {'a', 'b', 'c', 0}); // odd size plus its pad byte

    Bytes extensible = wavImage(0xfffe, 1, 16, {0x00, 0x40, 0x00, 0xc0});
    {
        // Grow the format chunk to 40 bytes with the sub-format GUID's tag 1 (PCM).
        Bytes ext(extensible.begin(), extensible.begin() + 36);
        ext[16] = 40;
        put16(ext, 22);
        put16(ext, 16);
        put32(ext, 4);
        put16(ext, 1);
        ext.insert(ext.end(), 14, 0);
        ext.insert(ext.end(), extensible.begin() + 36, extensible.end());
        extensible = ext;
    }

    const std::vector<Case> cases = {
        {"8-bit unsigned", wavImage(1, 1, 8, {0, 128, 192}), {-1.0f, 0.0f, 0.5f}},
        {"16-bit stereo", wavImage(1, 2, 16, {0x00, 0x40, 0x00, 0x80}), {0.5f, -1.0f}},
        {"24-bit", wavImage(1, 1, 24, {0x00, 0x00, 0x40, 0xff, 0xff, 0xff}), {0.5f, -1.0f / 8388608}},
        {"32-bit int", wavImage(1, 1, 32, {0, 0, 0, 0x40, 0, 0, 0, 0xc0}), {0.5f, -0.5f}},
        {"64-bit float, non-finite as 0", wavImage(3, 1, 64, f64), {0.5f, -0.25f, 0.0f, 0.0f}},
        {"32-bit float, infinity as 0", wavImage(3, 1, 32, f32), {0.75f, 0.0f}},
        {"odd chunk before format", wavImage(1, 1, 16, {0x00, 0x40}, 0, oddChunk), {0.5f}},
        {"extensible", extensible, {0.5f, -0.5f}},
        {"partial last frame ignored", wavImage(1, 1, 16, {0x00, 0x40, 0x11}), {0.5f}},
        {"RIFF size shorter than the chunks", [] { Bytes b = wavImage(1, 1, 16, {0x00, 0x40}); b[4] = 20; return b; }(), {0.5f}},
    };
    for (const auto& c : cases)
    {
        WavetableSampleData d;
        std::string error;
        ASSERT_TRUE(WavetableAudioFile::readWav(c.file, d, error)) << c.name << ": " << error;
        ASSERT_EQ(d.samples.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(d.samples[i], c.expected[i]) << c.name << " " << i;
    }
}

TEST(WavetableAudioFile, DamagedFilesAreRefusedWithAReason)
{
    const auto goodWav = WavetableAudioFile::writeWav(stereoRamp(1000), WavetableAudioFile::WavEncoding::pcm16);
    const auto goodFlac = WavetableAudioFile::writeFlac(stereoRamp(20000), 16);
    const auto goodZnts = WavetableAudioFile::writeZnts(stereoRamp(100), WavetableAudioFile::ZntsEncoding::pcm16);
    auto truncated = [](const Bytes& b, std::size_t keep) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(keep)); };
    auto flipped = [](Bytes b, std::size_t at) {
        b[at] ^= 0xff;
        return b;
    };
    Bytes noData;
    tag(noData, "RIFF");
    put32(noData, 4);
    tag(noData, "WAVE");
    Bytes flacTail = zntsHeader(1, 3, 2, 60, 44100, 20001, ""); // header says one frame more
    flacTail.insert(flacTail.end(), goodFlac.begin(), goodFlac.end());
    Bytes trailing = goodZnts;
    trailing.push_back(0);

    WavetableReadLimits small;
    small.maxSamples = 1000;

    struct Case
    {
        const char* name;
        Reader read;
        Bytes bytes;
        const char* messagePart;
        WavetableReadLimits limits = {};
    };
    using W = WavetableAudioFile;
    const std::vector<Case> cases = {
        {"empty wav", &W::readWav, {}, "not a WAV"},
        {"garbage wav", &W::readWav, Bytes(100, 0x5a), "not a WAV"},
        {"header only", &W::readWav, noData, "no format"},
        {"truncated data", &W::readWav, truncated(goodWav, goodWav.size() - 10), "truncated"},
        {"data size beyond file", &W::readWav, wavImage(1, 1, 16, {1, 2}, 0, {}, 0x7fffffff), "truncated"},
        {"short format chunk", &W::readWav, [] { Bytes b = wavImage(1, 1, 16, {0, 0}); b[16] = 8; return b; }(), "format"},
        {"ADPCM", &W::readWav, wavImage(2, 1, 4, {0, 0}), "not supported"},
        {"no channels", &W::readWav, wavImage(1, 0, 16, {0, 0}, 2), "channel count"},
        {"nine channels", &W::readWav, wavImage(1, 9, 16, Bytes(18, 0)), "channel count"},
        {"block align mismatch", &W::readWav, wavImage(1, 2, 16, Bytes(8, 0), 2), "damaged"},
        {"empty data", &W::readWav, wavImage(1, 1, 16, {}), "no audio"},
        {"empty format chunk ends the file", &W::readWav, [] { Bytes b; tag(b, "RIFF"); put32(b, 12); tag(b, "WAVE"); tag(b, "fmt "); put32(b, 0); return b; }(), "format is damaged"},
        {"format chunk past the end", &W::readWav, [] { Bytes b = wavImage(1, 1, 16, {0, 0}); b[16] = 200; return b; }(), "format is damaged"},
        {"too long", &W::readWav, goodWav, "too long", small},
        {"data before format", &W::readWav, [] { Bytes b; tag(b, "RIFF"); put32(b, 0); tag(b, "WAVE"); tag(b, "data"); put32(b, 2); put16(b, 0); return b; }(), "no format"},

        {"garbage flac", &W::readFlac, Bytes(100, 0x5a), "not a FLAC"},
        {"flac magic then garbage", &W::readFlac, [] { Bytes b = {'f', 'L', 'a', 'C'}; b.insert(b.end(), 200, 0x33); return b; }(), "FLAC"},
        {"truncated flac", &W::readFlac, truncated(goodFlac, goodFlac.size() / 2), "FLAC file is"},
        {"damaged flac frame", &W::readFlac, flipped(goodFlac, goodFlac.size() * 3 / 4), "damaged"},
        {"flac too long", &W::readFlac, goodFlac, "too long", small},

        {"not znts", &W::readZnts, goodWav, "not a wavetable sample file"},
        {"short znts header", &W::readZnts, truncated(goodZnts, 10), "truncated"},
        {"znts version", &W::readZnts, zntsHeader(2, 1, 1, 60, 44100, 1, ""), "version"},
        {"znts encoding", &W::readZnts, zntsHeader(1, 9, 1, 60, 44100, 1, ""), "encoding"},
        {"znts no channels", &W::readZnts, zntsHeader(1, 1, 0, 60, 44100, 1, ""), "channel count"},
        {"znts root note", &W::readZnts, zntsHeader(1, 1, 1, 200, 44100, 1, ""), "header"},
        {"znts no frames", &W::readZnts, zntsHeader(1, 1, 1, 60, 44100, 0, ""), "header"},
        {"znts zero rate", &W::readZnts, zntsHeader(1, 1, 1, 60, 0, 1, ""), "header"},
        {"znts huge frame count", &W::readZnts, zntsHeader(1, 2, 8, 60, 44100, 0xffffffff, ""), "too long"},
        {"znts path past end", &W::readZnts, [] { Bytes b = zntsHeader(1, 1, 1, 60, 44100, 1, ""); b[20] = 100; return b; }(), "truncated"},
        {"znts path too long", &W::readZnts, [] { Bytes b = zntsHeader(1, 1, 1, 60, 44100, 1, ""); b[22] = 1; return b; }(), "header"},
        {"znts path with NUL", &W::readZnts, [] { Bytes b = zntsHeader(1, 1, 1, 60, 44100, 1, std::string("a\0b", 3)); put16(b, 0); return b; }(), "header"},
        {"znts truncated audio", &W::readZnts, truncated(goodZnts, goodZnts.size() - 1), "truncated"},
        {"znts trailing data", &W::readZnts, trailing, "after its audio"},
        {"znts flac frames differ", &W::readZnts, flacTail, "does not match"},
        {"znts flac damaged", &W::readZnts, [] { Bytes b = zntsHeader(1, 3, 1, 60, 44100, 1, ""); b.insert(b.end(), 50, 7); return b; }(), "damaged"},
    };
    for (const auto& c : cases)
    {
        WavetableSampleData d;
        d.channels = 3; // untouched on failure
        std::string error;
        EXPECT_FALSE(c.read(c.bytes, d, error, c.limits)) << c.name;
        EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.name << ": \"" << error << "\"";
        EXPECT_EQ(d.channels, 3) << c.name;
    }
}

TEST(WavetableAudioFile, EveryPrefixAndRandomDamageIsReadSafely)
{
    // Each prefix and each corrupted copy either reads as consistent audio or is refused;
    // the sanitizer pass checks that no read leaves the buffer.
    using W = WavetableAudioFile;
    const auto data = stereoRamp(300);
    const std::vector<std::pair<Reader, Bytes>> files = {
        {&W::readWav, W::writeWav(data, W::WavEncoding::pcm24)},
        {&W::readFlac, W::writeFlac(data, 16)},
        {&W::readFlac, W::writeFlac(data, 16, true)},
        {&W::readZnts, W::writeZnts(data, W::ZntsEncoding::float32)},
        {&W::readZnts, W::writeZnts(data, W::ZntsEncoding::flac)},
    };
    auto check = [](Reader read, const Bytes& bytes) {
        WavetableSampleData d;
        std::string error;
        if (read(bytes, d, error, {}))
        {
            ASSERT_GE(d.channels, 1);
            ASSERT_GE(d.frames, 1);
            ASSERT_EQ(d.samples.size(), static_cast<std::size_t>(d.channels * d.frames));
            for (float v : d.samples)
                ASSERT_TRUE(std::isfinite(v));
        }
        else
            ASSERT_FALSE(error.empty());
    };
    std::mt19937 rng(11);
    for (const auto& [read, bytes] : files)
    {
        for (std::size_t n = 0; n < bytes.size(); n += 1 + n / 64)
            check(read, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
        for (int i = 0; i < 300; ++i)
        {
            Bytes damaged = bytes;
            for (int k = 0; k < 3; ++k)
                damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
            check(read, damaged);
        }
    }
}

TEST(WavetableAudioFile, WritersRefuseInconsistentData)
{
    WavetableSampleData d = stereoRamp(10);
    d.samples.pop_back();
    EXPECT_TRUE(WavetableAudioFile::writeWav(d, WavetableAudioFile::WavEncoding::pcm16).empty());
    EXPECT_TRUE(WavetableAudioFile::writeZnts(d, WavetableAudioFile::ZntsEncoding::pcm16).empty());
    EXPECT_TRUE(WavetableAudioFile::writeFlac(stereoRamp(10), 12).empty());
}

TEST(WavetableAudioFile, WavImagesKeepTheirBytesOnTheSharedHeader)
{
    // FNV-1a hashes of the images the writer made with its own header, before it moved onto
    // the library's makeWavHeader: the move changed no byte (odd 24-bit data keeps its pad byte
    // counted in the RIFF size).
    using E = WavetableAudioFile::WavEncoding;
    struct Case
    {
        int channels;
        std::int64_t frames;
        double rate;
        E encoding;
        std::size_t size;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {1, 5, 44100, E::pcm16, 54, 0xbec51c5eb80cca73ull},   {1, 3, 44100, E::pcm24, 54, 0x3912099f2a731d7bull},
        {2, 4, 96000, E::pcm24, 68, 0xb1b43666a0ae4f0eull},   {2, 3, 48000, E::float32, 68, 0x9ab5a6b1d4198e05ull},
        {3, 7, 22050, E::pcm16, 86, 0x9f552e961cb549baull},
    };
    for (const Case& c : cases)
    {
        WavetableSampleData d;
        d.channels = c.channels;
        d.frames = c.frames;
        d.sampleRate = c.rate;
        d.samples.resize(static_cast<std::size_t>(c.channels * c.frames));
        for (std::size_t i = 0; i < d.samples.size(); ++i)
            d.samples[i] = static_cast<float>(std::sin(0.7 * static_cast<double>(i))) * 1.3f;
        d.samples[0] = std::numeric_limits<float>::quiet_NaN();
        d.samples.back() = -2.0f;
        const Bytes image = WavetableAudioFile::writeWav(d, c.encoding);
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint8_t b : image)
            h = (h ^ b) * 1099511628211ull;
        EXPECT_EQ(image.size(), c.size) << c.channels << " x " << c.frames;
        EXPECT_EQ(h, c.hash) << c.channels << " x " << c.frames;
    }
    // A rate that no header can hold is refused rather than converted out of range.
    WavetableSampleData bad = stereoRamp(4);
    for (double rate : {0.0, -44100.0, 3e9, std::numeric_limits<double>::quiet_NaN()})
    {
        bad.sampleRate = rate;
        EXPECT_TRUE(WavetableAudioFile::writeWav(bad, E::pcm16).empty()) << rate;
    }
}

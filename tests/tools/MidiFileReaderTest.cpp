#include "tools/common/MidiFileReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using ZntTools::MidiFileContent;
using ZntTools::MidiFileLimits;
using ZntTools::readMidiFile;
using Bytes = std::vector<std::uint8_t>;

namespace
{
void put32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes variableLength(std::uint32_t n)
{
    Bytes out{static_cast<std::uint8_t>(n & 0x7F)};
    while ((n >>= 7) != 0)
        out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (n & 0x7F)));
    return out;
}

Bytes chunk(const char* tag, const Bytes& body)
{
    Bytes out(tag, tag + 4);
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

/** A header announcing tracks tracks at 480 ticks per quarter, then the chunks as given. */
Bytes smf(std::uint16_t tracks, const std::vector<Bytes>& chunks, std::uint16_t format = 1)
{
    Bytes out = chunk("MThd", {0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks), 0x01, 0xE0});
    for (const Bytes& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

/** A track of (delta, bytes) events, ended by end-of-track. */
Bytes track(const std::vector<std::pair<std::uint32_t, Bytes>>& events)
{
    Bytes body;
    for (const auto& [delta, bytes] : events)
    {
        const Bytes d = variableLength(delta);
        body.insert(body.end(), d.begin(), d.end());
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    return chunk("MTrk", body);
}

const Bytes noteOn{0x90, 60, 100};
const Bytes noteOff{0x80, 60, 0};
const Bytes tempo60{0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}; // 1 000 000 µs per quarter
} // namespace

// Tempo changes of one track time the events of every track; chunks that are not tracks are
// skipped and never take a track's place.
TEST(MidiFileReader, MergesTracksWithTheTempoMapAndSkipsOtherChunks)
{
    const Bytes file = smf(2, {chunk("XFIH", {1, 2, 3}), track({{0, noteOn}, {960, tempo60}, {480, noteOff}}),
                               chunk("MTxx", {}), track({{1920, {0xC0, 5}}})});
    MidiFileContent content;
    std::string error;
    ASSERT_TRUE(readMidiFile(file, content, error)) << error;
    ASSERT_EQ(content.messages.size(), 3u);
    EXPECT_DOUBLE_EQ(content.messages[0].seconds, 0.0);
    EXPECT_DOUBLE_EQ(content.messages[1].seconds, 1.0 + 1.0); // 960 ticks at 120 BPM, 480 at 60 BPM
    EXPECT_EQ(content.messages[1].bytes[0], 0x80);
    EXPECT_DOUBLE_EQ(content.messages[2].seconds, 1.0 + 2.0);
    EXPECT_EQ(content.messages[2].size, 2);
    EXPECT_DOUBLE_EQ(content.lengthSeconds, 3.0);

    ASSERT_TRUE(readMidiFile(ZntTools::makeDemoMidiFile(), content, error)) << error;
    EXPECT_EQ(content.messages.size(), 18u);
}

TEST(MidiFileReader, RefusesBrokenFilesWithAReason)
{
    const Bytes good = smf(1, {track({{0, noteOn}, {480, noteOff}})});
    const struct
    {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"empty", {}, "not a Standard MIDI File"},
        {"no header", Bytes(good.begin() + 4, good.end()), "not a Standard MIDI File"},
        {"truncated header", Bytes(good.begin(), good.begin() + 12), "truncated MIDI file header"},
        {"format 3", smf(1, {track({})}, 3), "unsupported MIDI file format 3"},
        {"cut track", Bytes(good.begin(), good.end() - 3), "track 1 of 1 is missing or truncated"},
        // Once counted as the missing track, a foreign chunk made a silent render succeed.
        {"only a foreign chunk", smf(1, {chunk("XFIH", {1, 2, 3})}), "track 1 of 1 is missing or truncated"},
        {"second track missing", smf(2, {track({{0, noteOn}})}), "track 2 of 2 is missing or truncated"},
        {"running status first", smf(1, {track({{0, {60, 100}}})}), "running status without a status byte in track 1"},
        {"data byte with high bit", smf(1, {track({{0, {0x90, 0x80, 1}}})}), "bad channel message in track 1"},
        {"long variable length", smf(1, {chunk("MTrk", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F})}), "bad event in track 1"},
        {"meta past the track", smf(1, {chunk("MTrk", {0, 0xFF, 0x01, 0x10, 'a'})}), "truncated meta event in track 1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MidiFileContent content;
        content.messages.resize(3);
        std::string error;
        EXPECT_FALSE(readMidiFile(c.file, content, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(content.messages.empty());
    }
}

// A tiny file must not buy hours of rendering or gigabytes of events: its length and its event
// count (tempo events included) are bounded, and the caller can raise the bounds.
TEST(MidiFileReader, BoundsLengthAndEventsTempoEventsIncluded)
{
    // One note at 59 minutes: 3540 s at 120 BPM is 7080 quarters.
    const Bytes late = smf(1, {track({{7080u * 480u, noteOn}, {480, noteOff}})});
    EXPECT_LE(late.size(), 40u);
    MidiFileContent content;
    std::string error;
    EXPECT_FALSE(readMidiFile(late, content, error));
    EXPECT_EQ(error, "the file lasts 3540.5 s, longer than the limit of 600.0 s");
    MidiFileLimits hour;
    hour.maxSeconds = 3600.0;
    ASSERT_TRUE(readMidiFile(late, content, error, hour)) << error;
    EXPECT_DOUBLE_EQ(content.messages[0].seconds, 3540.0);

    std::vector<std::pair<std::uint32_t, Bytes>> tempos(50, {0, tempo60});
    MidiFileLimits few;
    few.maxEvents = 40;
    EXPECT_FALSE(readMidiFile(smf(1, {track(tempos)}), content, error, few));
    EXPECT_EQ(error, "the file holds more than 40 events");
    tempos.resize(40);
    EXPECT_TRUE(readMidiFile(smf(1, {track(tempos)}), content, error, few)) << error;
}

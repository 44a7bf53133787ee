#include "tools/common/MidiFileReader.h"

#include <algorithm>
#include <cstdio>

namespace ZntTools
{
namespace
{
/** A bounded cursor over the file's bytes; every read checks the end. */
class Cursor
{
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    [[nodiscard]] bool atEnd() const noexcept { return position >= size; }
    [[nodiscard]] std::size_t remaining() const noexcept { return size - position; }

    bool byte(std::uint8_t& out) noexcept
    {
        if (position >= size)
            return false;
        out = data[position++];
        return true;
    }
    bool bigEndian(int bytes, std::uint32_t& out) noexcept
    {
        out = 0;
        for (int i = 0; i < bytes; ++i)
        {
            std::uint8_t b = 0;
            if (!byte(b))
                return false;
            out = (out << 8) | b;
        }
        return true;
    }
    /** A variable-length quantity of at most four bytes. */
    bool variableLength(std::uint32_t& out) noexcept
    {
        out = 0;
        for (int i = 0; i < 4; ++i)
        {
            std::uint8_t b = 0;
            if (!byte(b))
                return false;
            out = (out << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0)
                return true;
        }
        return false;
    }
    bool skip(std::size_t n) noexcept
    {
        if (n > remaining())
            return false;
        position += n;
        return true;
    }
    [[nodiscard]] const std::uint8_t* here() const noexcept { return data + position; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

/** A channel message or, with tempo set, a tempo change, at its tick. */
struct TickEvent
{
    std::uint64_t tick = 0;
    std::uint32_t tempo = 0; ///< microseconds per quarter note; 0 for a channel message
    TimedMidiMessage message;
};

/** Channel messages are 3 bytes except program change and channel pressure (2). */
int channelMessageSize(std::uint8_t status) noexcept
{
    const std::uint8_t kind = status & 0xF0u;
    return (kind == 0xC0u || kind == 0xD0u) ? 2 : 3;
}

// Far beyond any tick a bounded length can reach; keeps the sums exact in doubles.
constexpr std::uint64_t maxTick = std::uint64_t{1} << 48;

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

bool readTrack(Cursor track, int number, std::vector<TickEvent>& events, std::uint64_t& lastTick, const MidiFileLimits& limits,
               std::string& error)
{
    const std::string where = " in track " + std::to_string(number);
    std::uint64_t tick = 0;
    std::uint8_t runningStatus = 0;
    auto add = [&](const TickEvent& e) {
        if (events.size() >= limits.maxEvents)
        {
            error = "the file holds more than " + std::to_string(limits.maxEvents) + " events";
            return false;
        }
        events.push_back(e);
        return true;
    };
    while (!track.atEnd())
    {
        std::uint32_t delta = 0;
        std::uint8_t first = 0;
        if (!track.variableLength(delta) || !track.byte(first))
        {
            error = "bad event" + where;
            return false;
        }
        tick += delta;
        if (tick > maxTick)
        {
            error = "track " + std::to_string(number) + " is too long";
            return false;
        }
        lastTick = std::max(lastTick, tick);
        if (first == 0xFFu)
        {
            std::uint8_t type = 0;
            std::uint32_t size = 0;
            if (!track.byte(type) || !track.variableLength(size) || size > track.remaining())
            {
                error = "truncated meta event" + where;
                return false;
            }
            if (type == 0x51u && size == 3)
            {
                const std::uint8_t* p = track.here();
                const std::uint32_t tempo = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
                if (tempo > 0 && !add(TickEvent{tick, tempo, {}}))
                    return false;
            }
            track.skip(size);
            if (type == 0x2Fu)
                break;
            continue;
        }
        if (first == 0xF0u || first == 0xF7u)
        {
            std::uint32_t size = 0;
            if (!track.variableLength(size) || !track.skip(size))
            {
                error = "truncated system-exclusive message" + where;
                return false;
            }
            runningStatus = 0;
            continue;
        }
        if (first > 0xF0u)
        {
            error = "unexpected system message" + where;
            return false;
        }

        TimedMidiMessage message;
        std::uint8_t status = first;
        int dataRead = 0;
        if ((first & 0x80u) == 0)
        {
            if (runningStatus == 0)
            {
                error = "running status without a status byte" + where;
                return false;
            }
            status = runningStatus;
            message.bytes[1] = first;
            dataRead = 1;
        }
        runningStatus = status;
        message.bytes[0] = status;
        message.size = channelMessageSize(status);
        for (int i = 1 + dataRead; i < message.size; ++i)
        {
            if (!track.byte(message.bytes[i]) || (message.bytes[i] & 0x80u) != 0)
            {
                error = "bad channel message" + where;
                return false;
            }
        }
        if (!add(TickEvent{tick, 0, message}))
            return false;
    }
    return true;
}
} // namespace

bool readMidiFile(const std::uint8_t* data, std::size_t size, MidiFileContent& out, std::string& error, const MidiFileLimits& limits)
{
    out = {};
    Cursor file(data, size);
    std::uint32_t headerTag = 0;
    std::uint32_t headerLength = 0;
    std::uint32_t format = 0;
    std::uint32_t trackCount = 0;
    std::uint32_t division = 0;
    if (!file.bigEndian(4, headerTag) || headerTag != 0x4D546864u /* MThd */ || !file.bigEndian(4, headerLength) || headerLength < 6)
    {
        error = "not a Standard MIDI File (no MThd header)";
        return false;
    }
    if (!file.bigEndian(2, format) || !file.bigEndian(2, trackCount) || !file.bigEndian(2, division) || !file.skip(headerLength - 6))
    {
        error = "truncated MIDI file header";
        return false;
    }
    if (format > 2)
    {
        error = "unsupported MIDI file format " + std::to_string(format);
        return false;
    }
    if (division == 0 || ((division & 0x8000u) != 0 && (division & 0xFFu) == 0))
    {
        error = "the MIDI file's time division is 0";
        return false;
    }

    std::vector<TickEvent> events;
    std::uint64_t lastTick = 0;
    std::uint32_t tracksRead = 0;
    while (tracksRead < trackCount)
    {
        std::uint32_t tag = 0;
        std::uint32_t length = 0;
        if (!file.bigEndian(4, tag) || !file.bigEndian(4, length) || length > file.remaining())
        {
            error = "track " + std::to_string(tracksRead + 1) + " of " + std::to_string(trackCount) + " is missing or truncated";
            return false;
        }
        const Cursor chunk(file.here(), length);
        file.skip(length);
        if (tag != 0x4D54726Bu) // only "MTrk" chunks are tracks; others are skipped, as the format asks
            continue;
        ++tracksRead;
        if (!readTrack(chunk, static_cast<int>(tracksRead), events, lastTick, limits, error))
            return false;
    }

    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });

    // Ticks to seconds; the tempo applies from its tick on, to every track.
    auto secondsPerTickAt = [&](std::uint32_t tempo) {
        if ((division & 0x8000u) != 0)
        {
            // SMPTE: frames per second (negative byte) × ticks per frame.
            const int fps = 256 - static_cast<int>((division >> 8) & 0xFFu);
            const int ticksPerFrame = static_cast<int>(division & 0xFFu);
            return 1.0 / (static_cast<double>(fps == 29 ? 29.97 : fps) * ticksPerFrame);
        }
        return static_cast<double>(tempo) * 1e-6 / static_cast<double>(division);
    };
    double secondsPerTick = secondsPerTickAt(500000); // 120 beats per minute until the first tempo event
    std::uint64_t mapTick = 0;
    double mapSeconds = 0.0;
    std::size_t channelMessages = 0;
    for (const TickEvent& e : events)
        channelMessages += e.tempo == 0 ? 1 : 0;
    out.messages.reserve(channelMessages);
    for (const TickEvent& e : events)
    {
        mapSeconds += static_cast<double>(e.tick - mapTick) * secondsPerTick;
        mapTick = e.tick;
        if (e.tempo != 0)
        {
            secondsPerTick = secondsPerTickAt(e.tempo);
            continue;
        }
        TimedMidiMessage m = e.message;
        m.seconds = mapSeconds;
        out.messages.push_back(m);
    }
    const double length = mapSeconds + static_cast<double>(lastTick - mapTick) * secondsPerTick;
    if (!(length <= limits.maxSeconds))
    {
        out = {};
        error = "the file lasts " + seconds(length) + " s, longer than the limit of " + seconds(limits.maxSeconds) + " s";
        return false;
    }
    out.lengthSeconds = length;
    return true;
}

std::vector<std::uint8_t> makeDemoMidiFile()
{
    std::vector<std::uint8_t> track;
    auto event = [&track](std::uint32_t delta, std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
        std::uint8_t buf[4];
        int n = 0;
        buf[n++] = static_cast<std::uint8_t>(delta & 0x7F);
        while ((delta >>= 7) != 0)
            buf[n++] = static_cast<std::uint8_t>(0x80 | (delta & 0x7F));
        while (n > 0)
            track.push_back(buf[--n]);
        track.push_back(s);
        track.push_back(d1);
        if ((s & 0xF0) != 0xC0 && (s & 0xF0) != 0xD0)
            track.push_back(d2);
    };
    // 480 ticks per quarter at 120 BPM: a quarter note is 0.5 s.
    for (std::uint8_t k : {48, 55, 60})
        event(0, 0x90, k, 90);
    const std::uint8_t melody[] = {67, 69, 71, 72};
    for (std::uint8_t k : melody)
    {
        event(0, 0x90, k, 100);
        event(240, 0x80, k, 0);
    }
    event(0, 0x90, 76, 110);
    event(240, 0xE0, 0x00, 0x60); // bend up
    event(240, 0xE0, 0x00, 0x40);
    event(240, 0x80, 76, 0);
    for (std::uint8_t k : {48, 55, 60})
        event(0, 0x80, k, 0);
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto length = static_cast<std::uint32_t>(track.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(static_cast<std::uint8_t>(length >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}
} // namespace ZntTools

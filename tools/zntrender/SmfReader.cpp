#include "SmfReader.h"

#include <algorithm>
#include <map>

namespace ZntRender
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
    bool skip(std::uint32_t n) noexcept
    {
        if (n > remaining())
            return false;
        position += n;
        return true;
    }
    bool tag(const char* expected) noexcept
    {
        if (remaining() < 4 || !std::equal(expected, expected + 4, data + position))
            return false;
        position += 4;
        return true;
    }
    [[nodiscard]] const std::uint8_t* here() const noexcept { return data + position; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

struct TickEvent
{
    std::uint64_t tick = 0;
    int track = 0;
    std::size_t order = 0;
    TimedMidiMessage message;
};

/** Channel messages are 3 bytes except program change and channel pressure (2). */
int channelMessageSize(std::uint8_t status) noexcept
{
    const std::uint8_t kind = status & 0xF0u;
    return (kind == 0xC0u || kind == 0xD0u) ? 2 : 3;
}

constexpr std::size_t maxEvents = 10'000'000;
constexpr std::uint64_t maxTick = std::uint64_t{1} << 48;
} // namespace

bool readMidiFile(const std::vector<std::uint8_t>& bytes, MidiFileContent& out, std::string& error)
{
    out = {};
    Cursor file(bytes.data(), bytes.size());
    std::uint32_t headerLength = 0;
    std::uint32_t format = 0;
    std::uint32_t trackCount = 0;
    std::uint32_t division = 0;
    if (!file.tag("MThd") || !file.bigEndian(4, headerLength) || headerLength < 6)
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
    if (division == 0)
    {
        error = "MIDI file division is 0";
        return false;
    }

    std::vector<TickEvent> events;
    std::map<std::uint64_t, std::uint32_t> tempos; // tick → microseconds per quarter note
    std::uint64_t lastTick = 0;
    std::size_t order = 0;

    for (std::uint32_t t = 0; t < trackCount; ++t)
    {
        std::uint32_t length = 0;
        // Chunks other than MTrk are skipped, as the format asks.
        while (!file.atEnd() && !file.tag("MTrk"))
        {
            std::uint32_t otherLength = 0;
            if (!file.skip(4) || !file.bigEndian(4, otherLength) || !file.skip(otherLength))
            {
                error = "truncated chunk before track " + std::to_string(t + 1);
                return false;
            }
        }
        if (!file.bigEndian(4, length) || length > file.remaining())
        {
            error = "track " + std::to_string(t + 1) + " is missing or truncated";
            return false;
        }
        Cursor track(file.here(), length);
        file.skip(length);

        std::uint64_t tick = 0;
        std::uint8_t runningStatus = 0;
        while (!track.atEnd())
        {
            std::uint32_t delta = 0;
            std::uint8_t first = 0;
            if (!track.variableLength(delta) || !track.byte(first))
            {
                error = "bad event in track " + std::to_string(t + 1);
                return false;
            }
            tick += delta;
            if (tick > maxTick)
            {
                error = "track " + std::to_string(t + 1) + " is too long";
                return false;
            }
            lastTick = std::max(lastTick, tick);
            if (first == 0xFFu)
            {
                std::uint8_t type = 0;
                std::uint32_t size = 0;
                if (!track.byte(type) || !track.variableLength(size) || size > track.remaining())
                {
                    error = "truncated meta event in track " + std::to_string(t + 1);
                    return false;
                }
                if (type == 0x51u && size == 3)
                {
                    const std::uint8_t* p = track.here();
                    const std::uint32_t tempo = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
                    if (tempo > 0)
                        tempos[tick] = tempo;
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
                    error = "truncated system-exclusive message in track " + std::to_string(t + 1);
                    return false;
                }
                runningStatus = 0;
                continue;
            }
            if (first > 0xF0u)
            {
                error = "unexpected system message in track " + std::to_string(t + 1);
                return false;
            }

            TimedMidiMessage message;
            std::uint8_t status = first;
            int dataRead = 0;
            if ((first & 0x80u) == 0)
            {
                if (runningStatus == 0)
                {
                    error = "running status without a status byte in track " + std::to_string(t + 1);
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
                    error = "bad channel message in track " + std::to_string(t + 1);
                    return false;
                }
            }
            if (events.size() >= maxEvents)
            {
                error = "too many events in the MIDI file";
                return false;
            }
            events.push_back({tick, static_cast<int>(t), order++, message});
        }
    }

    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });

    // Ticks to seconds.
    auto secondsPerTickAt = [&](std::uint32_t tempo) {
        if ((division & 0x8000u) != 0)
        {
            // SMPTE: frames per second (negative byte) × ticks per frame.
            const int fps = 256 - static_cast<int>((division >> 8) & 0xFFu);
            const int ticksPerFrame = static_cast<int>(division & 0xFFu);
            return 1.0 / (static_cast<double>(fps == 29 ? 29.97 : fps) * std::max(ticksPerFrame, 1));
        }
        return static_cast<double>(tempo) * 1e-6 / static_cast<double>(division);
    };
    std::uint32_t tempo = 500000; // 120 beats per minute until the first tempo event
    std::uint64_t mapTick = 0;
    double mapSeconds = 0.0;
    auto nextTempo = tempos.begin();
    auto timeOf = [&](std::uint64_t tick) {
        while (nextTempo != tempos.end() && nextTempo->first <= tick)
        {
            mapSeconds += static_cast<double>(nextTempo->first - mapTick) * secondsPerTickAt(tempo);
            mapTick = nextTempo->first;
            tempo = nextTempo->second;
            ++nextTempo;
        }
        return mapSeconds + static_cast<double>(tick - mapTick) * secondsPerTickAt(tempo);
    };
    out.messages.reserve(events.size());
    for (TickEvent& e : events)
    {
        e.message.seconds = timeOf(e.tick);
        out.messages.push_back(e.message);
    }
    out.lengthSeconds = timeOf(lastTick);
    return true;
}
} // namespace ZntRender

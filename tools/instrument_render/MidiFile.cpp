#include "MidiFile.h"

#include <algorithm>

namespace InstrumentRender
{
namespace
{
constexpr std::size_t kMaxEvents = 4'000'000;

struct Reader
{
    const std::vector<std::uint8_t>& d;
    std::size_t pos;
    std::size_t end;

    bool has(std::size_t n) const { return pos <= end && end - pos >= n; }
    bool byte(std::uint8_t& b)
    {
        if (!has(1))
            return false;
        b = d[pos++];
        return true;
    }
    bool be(int n, std::uint32_t& v)
    {
        if (!has(static_cast<std::size_t>(n)))
            return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | d[pos++];
        return true;
    }
    /** A variable-length quantity of at most 4 bytes. */
    bool vlq(std::uint32_t& v)
    {
        v = 0;
        for (int i = 0; i < 4; ++i)
        {
            std::uint8_t b = 0;
            if (!byte(b))
                return false;
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
};

struct TickEvent
{
    std::uint64_t tick;
    std::size_t order;
    bool tempo;
    std::uint32_t microsPerQuarter;
    std::array<std::uint8_t, 3> bytes;
};

bool readTrack(Reader r, std::vector<TickEvent>& events, std::string& error)
{
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (r.has(1))
    {
        std::uint32_t delta = 0;
        if (!r.vlq(delta))
            return error = "bad delta time in a track", false;
        tick += delta;
        std::uint8_t status = 0;
        if (!r.byte(status))
            return error = "truncated event", false;
        if (status == 0xFF)
        {
            std::uint8_t type = 0;
            std::uint32_t length = 0;
            if (!r.byte(type) || !r.vlq(length) || !r.has(length))
                return error = "truncated meta event", false;
            if (type == 0x51 && length == 3)
            {
                const std::uint32_t us = (std::uint32_t{r.d[r.pos]} << 16) | (std::uint32_t{r.d[r.pos + 1]} << 8) | r.d[r.pos + 2];
                if (us == 0)
                    return error = "tempo of 0 microseconds per quarter note", false;
                events.push_back({tick, events.size(), true, us, {}});
            }
            r.pos += length;
            if (type == 0x2F)
                return true;
            continue;
        }
        if (status == 0xF0 || status == 0xF7)
        {
            std::uint32_t length = 0;
            if (!r.vlq(length) || !r.has(length))
                return error = "truncated system-exclusive event", false;
            r.pos += length;
            continue;
        }
        std::uint8_t data1 = 0;
        if (status < 0x80)
        {
            if (running == 0)
                return error = "data byte without a running status", false;
            data1 = status;
            status = running;
        }
        else
        {
            if (status >= 0xF0)
                return error = "unsupported system message in a track", false;
            if (!r.byte(data1))
                return error = "truncated channel message", false;
            running = status;
        }
        std::uint8_t data2 = 0;
        const std::uint8_t kind = status & 0xF0;
        if (kind != 0xC0 && kind != 0xD0 && !r.byte(data2))
            return error = "truncated channel message", false;
        if (events.size() >= kMaxEvents)
            return error = "too many events", false;
        events.push_back({tick, events.size(), false, 0, {status, static_cast<std::uint8_t>(data1 & 0x7F), static_cast<std::uint8_t>(data2 & 0x7F)}});
    }
    return true;
}
} // namespace

bool readMidiFile(const std::vector<std::uint8_t>& data, std::vector<TimedMessage>& out, std::string& error)
{
    out.clear();
    Reader r{data, 0, data.size()};
    std::uint32_t magic = 0, headerLength = 0, format = 0, tracks = 0, division = 0;
    if (!r.be(4, magic) || magic != 0x4D546864) // "MThd"
        return error = "not a Standard MIDI File (no MThd header)", false;
    if (!r.be(4, headerLength) || headerLength < 6 || !r.has(headerLength))
        return error = "bad header length", false;
    const std::size_t afterHeader = r.pos + headerLength;
    r.be(2, format);
    r.be(2, tracks);
    r.be(2, division);
    r.pos = afterHeader;
    if (format > 1)
        return error = "MIDI file format " + std::to_string(format) + " is not supported (0 and 1 are)", false;
    if ((division & 0x8000) != 0 || division == 0)
        return error = "SMPTE or zero time division is not supported", false;

    std::vector<TickEvent> events;
    for (std::uint32_t t = 0; t < tracks; ++t)
    {
        std::uint32_t chunk = 0, length = 0;
        if (!r.be(4, chunk) || !r.be(4, length) || !r.has(length))
            return error = "track " + std::to_string(t) + " is truncated", false;
        if (chunk == 0x4D54726B) // "MTrk"
            if (!readTrack(Reader{data, r.pos, r.pos + length}, events, error))
                return error = "track " + std::to_string(t) + ": " + error, false;
        r.pos += length;
    }
    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });

    double seconds = 0.0;
    std::uint64_t lastTick = 0;
    double secondsPerTick = 0.5 / static_cast<double>(division);
    for (const TickEvent& e : events)
    {
        seconds += static_cast<double>(e.tick - lastTick) * secondsPerTick;
        lastTick = e.tick;
        if (e.tempo)
            secondsPerTick = static_cast<double>(e.microsPerQuarter) * 1e-6 / static_cast<double>(division);
        else
            out.push_back({seconds, e.bytes});
    }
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
} // namespace InstrumentRender

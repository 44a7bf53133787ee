#pragma once

#include <cstdint>
#include <cstring>

namespace Olvex::J5M
{
/** The 20-byte event record of processEvent: kind in the high four bits of byte 0 (the low four,
    the channel, are ignored), two data bytes, a spare byte, the frame offset within the block and
    12 bytes whose meaning depends on the kind. Library kinds: 0x10 note start (key, velocity;
    int32 semitone offset at 8, float fine offset in semitones at 12, float gain at 16), 0x20 note
    stop (key), 0x30 pitch (up range, down range; float position -1..1 at 8, float offset at 12),
    0x40 controller, 0x50 channel pressure, 0x60 key pressure. Raw MIDI statuses 0x80-0xEF travel
    in the same record with MIDI's data bytes. */
struct xvEvent
{
    std::uint8_t kind = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t spare = 0;
    std::int32_t frameOffset = 0;
    std::uint8_t payload[12] = {};

    /** The kind without its channel bits. */
    [[nodiscard]] int type() const noexcept { return kind & 0xF0; }

    /** The int32 or float at byte position 8, 12 or 16 of the record. */
    [[nodiscard]] std::int32_t intAt(int byte) const noexcept
    {
        std::int32_t v;
        std::memcpy(&v, payload + (byte - 8), 4);
        return v;
    }
    [[nodiscard]] float floatAt(int byte) const noexcept
    {
        float v;
        std::memcpy(&v, payload + (byte - 8), 4);
        return v;
    }
    /** A pitch event's (0x30) bend in semitones: the position times the up range (a position
        above 0) or the down range, plus the offset. */
    [[nodiscard]] float bendSemitones() const noexcept
    {
        const float position = floatAt(8);
        const float range = static_cast<float>(position > 0.0f ? data1 : data2);
        return range * position + floatAt(12);
    }
    void setInt(int byte, std::int32_t v) noexcept { std::memcpy(payload + (byte - 8), &v, 4); }
    void setFloat(int byte, float v) noexcept { std::memcpy(payload + (byte - 8), &v, 4); }
};
static_assert(sizeof(xvEvent) == 20, "the event record is 20 bytes");
} // namespace Olvex::J5M

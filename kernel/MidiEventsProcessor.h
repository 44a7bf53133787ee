#pragma once

#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cstdint>

namespace Tolvane
{
/** Receiver of decoded MIDI channel messages.

    processMidiMessage decodes one three-byte message into the typed operations below; every
    receiver does nothing here, subclasses override what they need. Channels are 0..15,
    keys, velocities and 7-bit values 0..127. Running status is not supported. */
class MidiEventsProcessor
{
public:
    virtual ~MidiEventsProcessor() = default;

    /** Decodes the first three bytes of a message (status, data 1, data 2). Data bytes are
        masked to 7 bits; data bytes in status position and system messages (0xF0..0xFF)
        are ignored. Audio thread. */
    virtual void processMidiMessage(const std::uint8_t* bytes) noexcept;

    /** Maps controller 1 to modWheel, 7 to volume, 10 to pan (value / 127), 64 to sustain
        (pressed above 63), 120 and 123 to allNotesOff; every other controller is ignored. */
    virtual void controlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) noexcept;

    /** A note starts; velocity 1..127. */
    virtual void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept {}
    /** A note ends; velocity 0..127 (0 when it came as a note-on with velocity 0). */
    virtual void noteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept {}
    /** Every note of a channel ends; receivers that support it treat -1 as every channel. */
    virtual void allNotesOff(int channel) noexcept {}
    virtual void programChange(std::uint8_t channel, std::uint8_t program) noexcept {}
    /** Modulation wheel, 0..1. */
    virtual void modWheel(std::uint8_t channel, float value) noexcept {}
    /** Sustain pedal: true while pressed. */
    virtual void sustain(std::uint8_t channel, bool down) noexcept {}
    /** Channel volume, 0..1. */
    virtual void volume(std::uint8_t channel, float value) noexcept {}
    /** Pan, 0..1, 0.5 is centre. */
    virtual void pan(std::uint8_t channel, float value) noexcept {}
    /** Pitch bend, 0..1, 0.5 is no bend. */
    virtual void pitchBend(std::uint8_t channel, float value) noexcept {}
    virtual void polyPressure(std::uint8_t channel, std::uint8_t key, std::uint8_t pressure) noexcept {}
    virtual void channelPressure(std::uint8_t channel, std::uint8_t pressure) noexcept {}

    /** A 7-bit data value 0..127 as 0..1 (value / 127): the controllers, channel and poly
        pressure. Bits above the seventh are dropped. */
    [[nodiscard]] static float dataValue(int sevenBits) noexcept { return unitOfSevenBits(sevenBits & 0x7F); }

    /** The bend value of a 14-bit wheel position 0..16383: 0 gives 0, 8192 exactly 0.5 and
        16383 exactly 1 (divided by 16384 up to the centre, by 16383 above it). */
    [[nodiscard]] static float pitchBendValue(int fourteenBits) noexcept
    {
        return fourteenBits <= 8192 ? static_cast<float>(fourteenBits) / 16384.0f
                                    : static_cast<float>(fourteenBits) / 16383.0f;
    }
    /** The 14-bit wheel position 0..16383 a bend value 0..1 sends: bend × 16384 cut to a whole
        step and kept below 16384 (0.5 gives 8192, 1 gives 16383); below 0 gives 0 and a NaN
        the centre. The editor's wheel to the host and the standalone front end's MIDI log. */
    [[nodiscard]] static int pitchBendBits(float bend) noexcept
    {
        if (!(bend >= 0.0f))
            bend = bend != bend ? 0.5f : 0.0f;
        return std::min(static_cast<int>(std::min(bend, 1.0f) * 16384.0f), 16383);
    }
};
} // namespace Tolvane

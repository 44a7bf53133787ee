#pragma once

#include "tools/common/MidiFileReader.h"

#include <cstdint>

namespace V3Test
{
/** A three-byte channel message at a time in seconds, as a MIDI file gives it to the renderer. */
inline ZntTools::TimedMidiMessage timedMessage(double seconds, std::uint8_t status, std::uint8_t a, std::uint8_t b)
{
    ZntTools::TimedMidiMessage m;
    m.seconds = seconds;
    m.bytes[0] = status;
    m.bytes[1] = a;
    m.bytes[2] = b;
    m.size = 3;
    return m;
}
} // namespace V3Test

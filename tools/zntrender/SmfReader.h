#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZntRender
{
/** One channel message of a MIDI file at its time in seconds. */
struct TimedMidiMessage
{
    double seconds = 0.0;
    std::uint8_t bytes[3] = {0, 0, 0};
    int size = 0;
};

/** The channel messages of a Standard MIDI File, all tracks merged in time order (ties keep
    track order, then file order). Tempo changes of any track apply to all tracks; a format 2
    file is merged like format 1. Other meta events and system-exclusive messages are skipped. */
struct MidiFileContent
{
    std::vector<TimedMidiMessage> messages;
    /** Time of the last event of any track (end-of-track included), in seconds. */
    double lengthSeconds = 0.0;
};

/** Parses the bytes of a Standard MIDI File. On failure returns false and sets error to a
    sentence that says what is wrong (not a MIDI file, truncated chunk, bad variable-length
    number, running status without a status, unsupported division, too many events). */
bool readMidiFile(const std::vector<std::uint8_t>& bytes, MidiFileContent& out, std::string& error);
} // namespace ZntRender

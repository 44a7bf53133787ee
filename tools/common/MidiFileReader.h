#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZntTools
{
/** One channel message of a MIDI file at its time in seconds. */
struct TimedMidiMessage
{
    double seconds = 0.0;
    std::uint8_t bytes[3] = {0, 0, 0};
    int size = 0; ///< 2 (program change, channel pressure) or 3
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

/** What a file may hold before it is refused: a small file must not make a reader or a
    renderer spend hours or gigabytes. */
struct MidiFileLimits
{
    /** Channel messages and tempo events together, over all tracks. */
    std::size_t maxEvents = 1'000'000;
    /** Length of the file (its last event), in seconds. */
    double maxSeconds = 600.0;
};

/** Parses the bytes of a Standard MIDI File. Only "MTrk" chunks are tracks: the header's track
    count must be met by them, and chunks of other types are skipped. On failure returns false,
    leaves out empty and sets error to a sentence that says what is wrong (not a MIDI file,
    truncated chunk, bad variable-length number, running status without a status, too many
    events, longer than the limit). Never throws for any input but an allocation failure. */
bool readMidiFile(const std::uint8_t* data, std::size_t size, MidiFileContent& out, std::string& error,
                  const MidiFileLimits& limits = {});
inline bool readMidiFile(const std::vector<std::uint8_t>& bytes, MidiFileContent& out, std::string& error,
                         const MidiFileLimits& limits = {})
{
    return readMidiFile(bytes.data(), bytes.size(), out, error, limits);
}

/** A small format-0 file: a chord and a melody with a pitch bend, for demonstrations and tests. */
std::vector<std::uint8_t> makeDemoMidiFile();
} // namespace ZntTools

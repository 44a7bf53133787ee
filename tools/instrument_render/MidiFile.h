#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace InstrumentRender
{
/** One channel message at a time in seconds. */
struct TimedMessage
{
    double seconds = 0.0;
    std::array<std::uint8_t, 3> bytes{};
};

/** Reads a Standard MIDI File (format 0 or 1, ticks-per-quarter division) into its channel
    messages, merged over the tracks and timed with the file's tempo map. Returns false with a
    message in error for anything it cannot read (the output is then empty). */
bool readMidiFile(const std::vector<std::uint8_t>& data, std::vector<TimedMessage>& out, std::string& error);

/** A small format-0 file: a chord and a melody with a pitch bend, for demonstrations and tests. */
std::vector<std::uint8_t> makeDemoMidiFile();
} // namespace InstrumentRender

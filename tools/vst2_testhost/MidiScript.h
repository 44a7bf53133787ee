#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace V3TestHost
{
/** One MIDI message at an absolute time in host frames. */
struct TimedMidi
{
    std::int64_t frame = 0;
    std::uint8_t bytes[3] = {0, 0, 0};
};

/** Reads a text list of MIDI events, one per line, '#' starts a comment:

        <time> on   <channel 0-15> <key 0-127> <velocity 0-127>
        <time> off  <channel> <key> [<velocity>]
        <time> cc   <channel> <controller> <value>
        <time> bend <channel> <value 0-16383, 8192 = centre>
        <time> pc   <channel> <program>
        <time> raw  <status hex> <data1 hex> <data2 hex>

    <time> is a frame number, or seconds with an "s" suffix ("0.5s"). The result is sorted by
    time (stable). Returns false with error set to "line N: reason" on the first bad line. */
bool parseMidiScript(const std::string& text, double sampleRate, std::vector<TimedMidi>& events, std::string& error);
} // namespace V3TestHost

// Reads arbitrary bytes as a Standard MIDI File with the tools' limits and with small ones, and
// checks what a renderer relies on: messages in time order, finite times within the length,
// channel messages of two or three bytes.

#include "tools/common/MidiFileReader.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace
{
void check(const ZntTools::MidiFileContent& content, const ZntTools::MidiFileLimits& limits)
{
    if (!(content.lengthSeconds >= 0.0 && content.lengthSeconds <= limits.maxSeconds))
        __builtin_trap();
    if (content.messages.size() > limits.maxEvents)
        __builtin_trap();
    double previous = 0.0;
    for (const ZntTools::TimedMidiMessage& m : content.messages)
    {
        if (!std::isfinite(m.seconds) || m.seconds < previous || m.seconds > content.lengthSeconds)
            __builtin_trap();
        if ((m.size != 2 && m.size != 3) || (m.bytes[0] & 0x80u) == 0 || m.bytes[0] >= 0xF0u)
            __builtin_trap();
        previous = m.seconds;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    ZntTools::MidiFileLimits small;
    small.maxEvents = 64;
    small.maxSeconds = 30.0;
    for (const ZntTools::MidiFileLimits& limits : {ZntTools::MidiFileLimits{}, small})
    {
        ZntTools::MidiFileContent content;
        std::string error;
        if (ZntTools::readMidiFile(bytes, size, content, error, limits))
            check(content, limits);
        else if (error.empty() || !content.messages.empty())
            __builtin_trap();
    }
    return 0;
}

#include "kernel/MidiEventsProcessor.h"

namespace Tolvane
{
void MidiEventsProcessor::processMidiMessage(const std::uint8_t* bytes) noexcept
{
    const std::uint8_t status = bytes[0];
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    const auto data1 = static_cast<std::uint8_t>(bytes[1] & 0x7F);
    const auto data2 = static_cast<std::uint8_t>(bytes[2] & 0x7F);

    switch (status >> 4)
    {
    case 0x8: noteOff(channel, data1, data2); break;
    case 0x9:
        if (data2 != 0)
            noteOn(channel, data1, data2);
        else
            noteOff(channel, data1, 0);
        break;
    case 0xA: polyPressure(channel, data1, data2); break;
    case 0xB: controlChange(channel, data1, data2); break;
    case 0xC: programChange(channel, data1); break;
    case 0xD: channelPressure(channel, data1); break;
    case 0xE: pitchBend(channel, pitchBendValue((data2 << 7) | data1)); break;
    default: break; // data byte as status, or a system message
    }
}

void MidiEventsProcessor::controlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) noexcept
{
    const float normalised = dataValue(value);
    switch (controller)
    {
    case 1: modWheel(channel, normalised); break;
    case 7: volume(channel, normalised); break;
    case 10: pan(channel, normalised); break;
    case 64: sustain(channel, value > 63); break;
    case 120:
    case 123: allNotesOff(channel); break;
    default: break;
    }
}
} // namespace Tolvane

#include "kernel/MidiEventsScheduler.h"

#include <bit>

namespace Tolvane
{
MidiEventsScheduler::MidiEventsScheduler(int capacity)
    : storage(std::bit_ceil(static_cast<std::uint32_t>(capacity > 1 ? capacity : 1))),
      mask(static_cast<std::uint32_t>(storage.size()) - 1)
{
}

bool MidiEventsScheduler::addMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                       std::uint8_t data3, int deltaFrames) noexcept
{
    if (count == mask + 1)
        return false;
    VstMidiEvent event;
    makeVstMidiEvent(event, status, data1, data2, data3, deltaFrames);

    if (count == 0 || at(count - 1).deltaFrames <= deltaFrames)
    {
        at(count) = event;
    }
    else
    {
        std::uint32_t insert = 0;
        while (at(insert).deltaFrames <= deltaFrames)
            ++insert;
        for (std::uint32_t i = count; i > insert; --i)
            at(i) = at(i - 1);
        at(insert) = event;
    }
    ++count;
    return true;
}

bool MidiEventsScheduler::peekEvent(VstMidiEvent** event) noexcept
{
    if (count == 0)
        return false;
    *event = &at(0);
    return true;
}

void MidiEventsScheduler::popEvent() noexcept
{
    if (count == 0)
        return;
    head = (head + 1) & mask;
    --count;
}

void MidiEventsScheduler::advanceTime(int frames) noexcept
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        VstMidiEvent& event = at(i);
        event.deltaFrames = event.deltaFrames < frames ? 0 : event.deltaFrames - frames;
    }
}
} // namespace Tolvane

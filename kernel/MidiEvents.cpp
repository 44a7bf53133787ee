#include "kernel/MidiEvents.h"

#include <utility>

namespace Tolvane
{
void makeVstMidiEvent(VstMidiEvent& event, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                      std::uint8_t data3, int deltaFrames) noexcept
{
    event.type = kVstMidiType;
    event.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
    event.deltaFrames = deltaFrames;
    event.flags = kVstMidiEventIsRealtime;
    event.noteLength = 0;
    event.noteOffset = 0;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    event.midiData[3] = static_cast<char>(data3);
    event.detune = 0;
    event.noteOffVelocity = 0;
    event.reserved1 = 0;
    event.reserved2 = 0;
}

void makeVstMidiEvent(VstMidiEvent& event, const std::uint8_t* bytes) noexcept
{
    makeVstMidiEvent(event, bytes[0], bytes[1], bytes[2], bytes[3], 0);
}

std::string getMidiControllerName(int number)
{
    switch (number)
    {
    case 1: return "1 - Mod Wheel";
    case 2: return "2 - Breath Control";
    case 4: return "4 - Foot Control";
    case 5: return "5 - Porta Time";
    case 7: return "7 - Volume";
    case 8: return "8 - Balance";
    case 10: return "10 - Pan";
    case 11: return "11 - Expression";
    case 12: return "12 - FX1";
    case 13: return "13 - FX2";
    case 64: return "64 - Sustain";
    case 96: return "96 - Data+";
    case 97: return "97 - Data-";
    default: return {};
    }
}

MidiEventsSource::MidiEventsSource(MidiEventsSource&& other) noexcept
    : ownsItems(std::exchange(other.ownsItems, false)),
      count(std::exchange(other.count, 0)),
      position(std::exchange(other.position, 0)),
      items(std::exchange(other.items, nullptr))
{
}

MidiEventsSource& MidiEventsSource::operator=(MidiEventsSource&& other) noexcept
{
    if (this != &other)
    {
        freeItems();
        ownsItems = std::exchange(other.ownsItems, false);
        count = std::exchange(other.count, 0);
        position = std::exchange(other.position, 0);
        items = std::exchange(other.items, nullptr);
    }
    return *this;
}

void MidiEventsSource::setEvents(const VstEvents* block) noexcept
{
    freeItems();
    if (block == nullptr || block->numEvents <= 0)
    {
        clear();
        return;
    }
    count = block->numEvents;
    position = 0;
    items = block->events;
}

void MidiEventsSource::setOwnedItems(std::unique_ptr<VstEvent*[]> array, std::int64_t numItems) noexcept
{
    clear();
    if (array == nullptr || numItems <= 0)
        return;
    items = array.release();
    ownsItems = true;
    count = numItems;
}

void MidiEventsSource::clear() noexcept
{
    freeItems();
    count = 0;
    position = 0;
    items = nullptr;
}

void MidiEventsSource::freeItems() noexcept
{
    if (ownsItems)
        delete[] items;
    ownsItems = false;
    items = nullptr;
}
} // namespace Tolvane

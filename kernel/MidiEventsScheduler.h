#pragma once

#include "kernel/MidiEvents.h"

#include <cstdint>
#include <vector>

namespace Tolvane
{
/** A small time-sorted ring of pending events, stored by value.

    Events stay sorted by deltaFrames; equal times keep the order they were scheduled in.
    Allocated once at construction; audio thread only, no lock. */
class MidiEventsScheduler : public IMidiEventsGenerator
{
public:
    /** Room for capacity events, rounded up to a power of two (at least 1). */
    explicit MidiEventsScheduler(int capacity);

    /** Schedules an event at deltaFrames; false (dropped) when the ring is full. */
    bool addMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint8_t data3,
                      int deltaFrames) noexcept override;
    [[nodiscard]] virtual bool hasEvents() const noexcept { return count != 0; }

    /** The earliest queued event, if any (valid until the ring changes). */
    bool peekEvent(VstMidiEvent** event) noexcept;
    /** Drops the earliest event, if any. */
    void popEvent() noexcept;
    /** Moves every queued event frames samples earlier, never below 0. */
    void advanceTime(int frames) noexcept;

    [[nodiscard]] int getCapacity() const noexcept { return static_cast<int>(mask + 1); }
    [[nodiscard]] int getNumEvents() const noexcept { return static_cast<int>(count); }

private:
    VstMidiEvent& at(std::uint32_t i) noexcept { return storage[(head + i) & mask]; }

    std::vector<VstMidiEvent> storage;
    std::uint32_t mask;
    std::uint32_t head = 0;
    std::uint32_t count = 0;
};
} // namespace Tolvane

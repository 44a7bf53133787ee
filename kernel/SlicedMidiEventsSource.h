#pragma once

#include "kernel/MidiEvents.h"

#include <array>
#include <cstdint>

namespace Tolvane
{
/** Hands the events of one host block to a renderer that sees the block as slices at an
    oversampled rate.

    The block's events (from an inner source, in time order) are read once per block. Each slice
    [start, end) of host frames gets the events timed before end: their times become
    (time - start) × factor, so they fall at the same instant of the oversampled slice (events
    timed before start, late ones, come at 0). An event at or after end waits for the next slice.
    Only MIDI events (type kVstMidiType) are passed on; other event types are skipped, since
    their records have other layouts. The renderer receives copies, never the host's records.

    Audio thread: no allocation, no lock. */
class SlicedMidiEventsSource final : public IMidiEventsSource
{
public:
    /** Starts a host block: rewinds inner (kept by reference until the next beginBlock). */
    void beginBlock(IMidiEventsSource& inner) noexcept;

    /** Selects the slice [start, end) of host frames and the rate factor (1 or more). */
    void setSlice(int start, int end, int factor) noexcept;

    /** Does nothing: the block is read once, slice after slice (beginBlock rewinds it). */
    void rewind() noexcept override {}

    /** The next event of the slice, retimed, or null. */
    VstEvent* next() noexcept override;

    /** The inner source's count. */
    [[nodiscard]] std::int64_t getNumEvents() const noexcept override;

private:
    IMidiEventsSource* inner = nullptr;
    VstEvent* pending = nullptr; // read from inner, due in a later slice
    int sliceStart = 0;
    int sliceEnd = 0;
    int factor = 1;
    std::array<VstMidiEvent, 2> copies{}; // the renderer may hold the previous event while asking
    std::size_t nextCopy = 0;
};
} // namespace Tolvane

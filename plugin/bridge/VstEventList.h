#pragma once

#include "platform/vst2/VstInterface.h"

namespace ZntBridge
{
/** The VST 2.4 event block handed to the engine each block. Records are allocated once, with
    room for the larger sysex record, and reused from block to block; a record that carries
    sysex owns a copy of its bytes until it is reused or freed.

    Capacity grows in steps of 32: making room for n events when fewer are allocated sets the
    capacity to (n + 32) rounded down to a multiple of 32, so 256 gives 288 and 1 gives 32. */
class VstEventList
{
public:
    VstEventList() = default;
    ~VstEventList();

    VstEventList(const VstEventList&) = delete;
    VstEventList& operator=(const VstEventList&) = delete;

    /** Empties the block; records and capacity stay. */
    void clear() noexcept;

    /** Makes room for n events (allocates when the capacity is below n). Throws std::bad_alloc. */
    void ensureSize(int n);

    /** Appends one message at the given frame. Up to 4 bytes become a MIDI event, longer ones
        a sysex event with a copy of the bytes. Allocates only to grow or to copy sysex. */
    void addEvent(const void* data, int numBytes, int frameOffset);

    /** Frees the block, every record and their sysex bytes. */
    void freeEvents() noexcept;

    /** The block for effProcessEvents; null before the first ensureSize. */
    [[nodiscard]] VstEvents* getEvents() const noexcept { return block.get(); }
    [[nodiscard]] int getNumUsed() const noexcept { return numUsed; }
    [[nodiscard]] int getNumAllocated() const noexcept { return numAllocated; }

private:
    VstEventsPtr block;
    int numUsed = 0;
    int numAllocated = 0;
};
} // namespace ZntBridge

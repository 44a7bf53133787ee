#include "plugin/bridge/VstEventList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ZntBridge
{
namespace
{
bool holdsSysex(const VstEvent* e) noexcept
{
    return e->type == kVstSysExType;
}

void freeSysex(VstEvent* e) noexcept
{
    auto* sysex = reinterpret_cast<VstMidiSysexEvent*>(e);
    std::free(sysex->sysexDump);
    sysex->sysexDump = nullptr;
}

// Every record is as large as the sysex record, so one record can carry either kind.
VstEvent* newRecord()
{
    void* memory = std::calloc(1, sizeof(VstMidiSysexEvent));
    if (memory == nullptr)
        throw std::bad_alloc();
    auto* e = static_cast<VstMidiEvent*>(memory);
    e->type = kVstMidiType;
    e->byteSize = sizeof(VstMidiEvent);
    return reinterpret_cast<VstEvent*>(e);
}
} // namespace

VstEventList::~VstEventList()
{
    freeEvents();
}

void VstEventList::clear() noexcept
{
    numUsed = 0;
    if (block != nullptr)
        block->numEvents = 0;
}

void VstEventList::ensureSize(int n)
{
    if (n <= numAllocated)
        return;
    const int newSize = (n + 32) & ~31;
    auto grown = allocateVstEvents(newSize);
    if (block != nullptr)
        std::copy(block->events, block->events + numAllocated, grown->events);
    // Fill the new slots before taking the block over, so a failed allocation leaves the old one.
    int filled = numAllocated;
    try
    {
        for (; filled < newSize; ++filled)
            grown->events[filled] = newRecord();
    }
    catch (...)
    {
        for (int i = numAllocated; i < filled; ++i)
            std::free(grown->events[i]);
        throw;
    }
    grown->numEvents = numUsed;
    block = std::move(grown);
    numAllocated = newSize;
}

void VstEventList::addEvent(const void* data, int numBytes, int frameOffset)
{
    if (numUsed == numAllocated)
        ensureSize(numUsed + 1);

    VstEvent* e = block->events[numUsed];
    numBytes = std::max(0, numBytes);

    if (numBytes <= 4)
    {
        if (holdsSysex(e))
            freeSysex(e);
        auto* midi = reinterpret_cast<VstMidiEvent*>(e);
        *midi = VstMidiEvent{};
        midi->deltaFrames = frameOffset;
        std::memcpy(midi->midiData, data, static_cast<std::size_t>(numBytes));
    }
    else
    {
        auto* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(numBytes)));
        if (copy == nullptr)
            throw std::bad_alloc();
        std::memcpy(copy, data, static_cast<std::size_t>(numBytes));
        if (holdsSysex(e))
            freeSysex(e);
        auto* sysex = reinterpret_cast<VstMidiSysexEvent*>(e);
        *sysex = VstMidiSysexEvent{};
        sysex->deltaFrames = frameOffset;
        sysex->dumpBytes = numBytes;
        sysex->sysexDump = copy;
    }

    ++numUsed;
    block->numEvents = numUsed;
}

void VstEventList::freeEvents() noexcept
{
    if (block != nullptr)
    {
        for (int i = 0; i < numAllocated; ++i)
        {
            if (holdsSysex(block->events[i]))
                freeSysex(block->events[i]);
            std::free(block->events[i]);
        }
        block.reset();
    }
    numUsed = 0;
    numAllocated = 0;
}
} // namespace ZntBridge

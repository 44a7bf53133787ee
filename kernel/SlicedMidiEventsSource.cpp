#include "kernel/SlicedMidiEventsSource.h"

namespace Tolvane
{
void SlicedMidiEventsSource::beginBlock(IMidiEventsSource& source) noexcept
{
    inner = &source;
    inner->rewind();
    pending = nullptr;
    sliceStart = sliceEnd = 0;
}

void SlicedMidiEventsSource::setSlice(int start, int end, int rateFactor) noexcept
{
    sliceStart = start;
    sliceEnd = end;
    factor = rateFactor < 1 ? 1 : rateFactor;
}

VstEvent* SlicedMidiEventsSource::next() noexcept
{
    if (inner == nullptr)
        return nullptr;
    VstEvent* e = pending;
    pending = nullptr;
    while (e == nullptr || e->type != kVstMidiType)
    {
        e = inner->next();
        if (e == nullptr)
            return nullptr;
    }
    if (e->deltaFrames >= sliceEnd)
    {
        pending = e;
        return nullptr;
    }
    auto& copy = copies[nextCopy];
    nextCopy ^= 1u;
    copy = *reinterpret_cast<const VstMidiEvent*>(e);
    const std::int64_t offset = e->deltaFrames > sliceStart ? std::int64_t{e->deltaFrames} - sliceStart : 0;
    copy.deltaFrames = static_cast<VstInt32>(offset * factor);
    return reinterpret_cast<VstEvent*>(&copy);
}

std::int64_t SlicedMidiEventsSource::getNumEvents() const noexcept
{
    return inner != nullptr ? inner->getNumEvents() : 0;
}
} // namespace Tolvane

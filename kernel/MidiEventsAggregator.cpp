#include "kernel/MidiEventsAggregator.h"

namespace Tolvane
{
namespace
{
// Events later than this are never delivered.
constexpr VstInt32 kNeverTime = 1000000000;
} // namespace

MidiEventsAggregator::MidiEventsAggregator(int maxSources)
{
    sources.reserve(static_cast<std::size_t>(maxSources > 0 ? maxSources : 1));
}

void MidiEventsAggregator::rewind() noexcept
{
    for (auto& source : sources)
        source.rewind();
}

VstEvent* MidiEventsAggregator::next() noexcept
{
    VstInt32 bestTime = kNeverTime;
    MidiEventsSource* chosen = nullptr;
    for (auto& source : sources)
    {
        const VstEvent* event = source.peek();
        if (event == nullptr)
            continue;
        if (event->deltaFrames <= bestTime)
        {
            bestTime = event->deltaFrames;
            chosen = &source;
        }
    }
    if (chosen == nullptr)
        return nullptr;
    VstEvent* event = chosen->peek();
    chosen->advance();
    return event;
}

std::int64_t MidiEventsAggregator::getNumEvents() const noexcept
{
    std::int64_t total = 0;
    for (const auto& source : sources)
        total += source.getNumEvents();
    return total;
}

int MidiEventsAggregator::addSource() noexcept
{
    if (sources.size() >= sources.capacity())
        return -1;
    sources.emplace_back();
    return static_cast<int>(sources.size()) - 1;
}

void MidiEventsAggregator::setSource(int index, const VstEvents* block) noexcept
{
    if (auto* source = getSource(index))
        source->setEvents(block);
}

void MidiEventsAggregator::clearSource(int index) noexcept
{
    if (auto* source = getSource(index))
        source->clear();
}

MidiEventsSource* MidiEventsAggregator::getSource(int index) noexcept
{
    return (index >= 0 && index < getNumSources()) ? &sources[static_cast<std::size_t>(index)] : nullptr;
}
} // namespace Tolvane

#pragma once

#include "kernel/MidiEvents.h"

#include <vector>

namespace Tolvane
{
/** Merges the events of several sources of one block in time order.

    A source's place in the list is its priority at equal times: a later source wins, so the
    events of source 2 come before those of source 1 and those before the host's (source 0).
    Within one source the order is kept. Events later than 1,000,000,000 frames are never
    delivered. Sources are added at construction of the owner; reading runs on the audio
    thread without allocation. */
class MidiEventsAggregator : public IMidiEventsSource
{
public:
    /** Room for up to maxSources sources (allocates). */
    explicit MidiEventsAggregator(int maxSources = 4);

    void rewind() noexcept override;
    VstEvent* next() noexcept override;
    /** Sum of the sources' counts. */
    [[nodiscard]] std::int64_t getNumEvents() const noexcept override;

    /** Appends an empty source and returns its index, or -1 when the list is full. */
    int addSource() noexcept;
    [[nodiscard]] int getNumSources() const noexcept { return static_cast<int>(sources.size()); }
    /** Points source index at block (not owned); an index out of range is ignored. */
    void setSource(int index, const VstEvents* block) noexcept;
    /** Empties source index. */
    void clearSource(int index) noexcept;
    [[nodiscard]] MidiEventsSource* getSource(int index) noexcept;

private:
    std::vector<MidiEventsSource> sources;
};
} // namespace Tolvane

#pragma once

#include "kernel/PeriodicNotifier.h"

#include <cstdint>
#include <utility>

namespace Tolvane
{
/** What a stereo visualizer view reads: a notifier whose tick publishes a frame of stereo pairs
    (left, right), captured on the audio thread. The engine's 2-D visualizer effect is one;
    views draw only what the last tick published. Main thread. */
class TwoDVisualizerSource : public PeriodicNotifier
{
public:
    using PeriodicNotifier::PeriodicNotifier;

    /** Pairs in the frame the last tick published. */
    [[nodiscard]] virtual std::uint64_t getNumPublishedPairs() const noexcept = 0;
    /** Pair i of that frame (0 <= i < getNumPublishedPairs()); (0, 0) outside it. */
    [[nodiscard]] virtual std::pair<float, float> getPublishedPair(std::uint64_t i) const noexcept = 0;
};
} // namespace Tolvane

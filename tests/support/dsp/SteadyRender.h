#pragma once

// A steady render for the allocation checks of the engine tests: notes starting, stealing and
// releasing, block after block, with the allocations of the counted blocks.

#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/TestPatch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace J5Test
{
struct SteadyRender
{
    std::uint64_t allocations = 0;
    std::size_t delivered = 0; ///< events handed to the engine
    float firstLeft = 0.0f;    ///< the first sample of the last block
};

/** Sorts events by frame, renders warmUp blocks of 256 frames, then counted blocks under the
    allocation counter. */
inline SteadyRender renderSteadily(BlockDriver& driver, std::vector<TimedEvent> events, int warmUp, int counted)
{
    std::sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    std::vector<float> left(256), right(256);
    std::size_t next = 0;
    for (int b = 0; b < warmUp; ++b)
        driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
    SteadyRender r;
    {
        V3Test::AllocationCounter counter;
        for (int b = 0; b < counted; ++b)
            driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
        r.allocations = counter.count();
    }
    r.delivered = next;
    r.firstLeft = left[0];
    return r;
}
} // namespace J5Test

#pragma once

// A steady render for the allocation checks of the engine tests: notes starting, stealing and
// releasing, block after block, with the allocations of the counted blocks.

#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/TestPatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace J5Test
{
struct SteadyRender
{
    std::uint64_t allocations = 0;
    std::size_t delivered = 0; ///< events handed to the engine
    float firstLeft = 0.0f;    ///< the first sample of the last block
    float peak = 0.0f;         ///< the largest magnitude of the counted blocks
    bool finite = true;        ///< every counted sample finite
};

/** Sorts events by frame, renders warmUp blocks of 256 frames, then counted blocks under the
    allocation counter; beforeBlock (if any) runs before each counted block with its number. */
inline SteadyRender renderSteadily(BlockDriver& driver, std::vector<TimedEvent> events, int warmUp, int counted,
                                   const std::function<void(int)>& beforeBlock = {})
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
        {
            if (beforeBlock)
                beforeBlock(b);
            driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
            for (std::size_t i = 0; i < left.size(); ++i)
            {
                r.finite = r.finite && std::isfinite(left[i]) && std::isfinite(right[i]);
                r.peak = std::max({r.peak, std::fabs(left[i]), std::fabs(right[i])});
            }
        }
        r.allocations = counter.count();
    }
    r.delivered = next;
    r.firstLeft = left[0];
    return r;
}
} // namespace J5Test

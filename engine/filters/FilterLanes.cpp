// The limiter the filter voices' lane kernels call for the rare frame beyond the knee, compiled
// for the baseline.
#include "engine/filters/FilterLanes.h"
#include "engine/filters/dsp/SoftCeiling.h"

namespace Znt::Filter
{
void limitLaneValues(float* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        values[i] = Tolvane::Dsp::limitFilterOutput(values[i]);
}
} // namespace Znt::Filter

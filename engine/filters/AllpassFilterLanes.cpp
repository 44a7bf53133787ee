// The allpass voices' lane kernels for the SSE2 baseline (four rows a vector), and the loop's
// ceiling their rare lanes beyond its knee take.
#include "engine/filters/AllpassFilterLanesKernels.h"

namespace Znt::Filter::AllpassLanes
{
void ceilLaneValues(float* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        values[i] = Tolvane::Dsp::softCeiling(values[i], loopKnee);
}

Kernel kernelSse2() noexcept
{
    return &renderRows;
}

ChannelKernel channelKernelSse2() noexcept
{
    return &renderChannel;
}
} // namespace Znt::Filter::AllpassLanes

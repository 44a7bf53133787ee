// The allpass voices' lane kernels in AVX (eight rows a vector); compiled for AVX without FMA or
// contraction, so each lane gives the baseline's samples.
#define FILTER_LANES_AVX 1
#include "engine/filters/AllpassFilterLanesKernels.h"

namespace Znt::Filter::AllpassLanes
{
Kernel kernelAvx() noexcept
{
    return &renderRows;
}

ChannelKernel channelKernelAvx() noexcept
{
    return &renderChannel;
}

KeptKernels keptKernelsAvx() noexcept
{
    return {&keepRows, &frameOfKept, &spanOfKept, &leaveRows};
}
} // namespace Znt::Filter::AllpassLanes

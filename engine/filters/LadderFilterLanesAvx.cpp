// The Darnex Moog ladder voices' lane kernels in AVX (eight voices a vector); compiled for AVX
// without FMA or contraction, so each lane gives the baseline's samples.
#define FILTER_LANES_AVX 1
#include "engine/filters/LadderFilterLanesKernels.h"

namespace Znt::Filter::LadderLanes
{
Kernel kernelAvx(int mode) noexcept
{
    return kernelFor(mode);
}

KeptKernels keptKernelsAvx(int mode) noexcept
{
    return keptKernelsFor(mode);
}
} // namespace Znt::Filter::LadderLanes

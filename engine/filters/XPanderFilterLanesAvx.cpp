// The XPander voices' lane kernels in AVX (eight voices a vector); compiled for AVX without FMA
// or contraction, so each lane gives the baseline's samples.
#define FILTER_LANES_AVX 1
#include "engine/filters/XPanderFilterLanesKernels.h"

namespace Znt::Filter::XPanderLanes
{
Kernel kernelAvx(int oversampling, int saturator, int first) noexcept { return kernelFor(oversampling, saturator, first); }
KeptKernels keptKernelsAvx(int oversampling, int saturator, int first) noexcept { return keptKernelsFor(oversampling, saturator, first); }
} // namespace Znt::Filter::XPanderLanes

// The SH101 voices' lane kernels in AVX (eight voices a vector); compiled for AVX without FMA or
// contraction, so each lane gives the baseline's samples.
#define FILTER_LANES_AVX 1
#include "engine/filters/Sh101FilterLanesKernels.h"

namespace Znt::Filter::Sh101Lanes
{
Kernel kernelAvx(int oversampling, Tolvane::Dsp::RateBand band) noexcept
{
    return kernelFor(oversampling, band);
}

KeptKernels keptKernelsAvx(int oversampling, Tolvane::Dsp::RateBand band) noexcept
{
    return keptKernelsFor(oversampling, band);
}
} // namespace Znt::Filter::Sh101Lanes

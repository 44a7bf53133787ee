// The OTA voices' lane kernels in AVX (eight voices a vector); compiled for AVX without FMA or
// contraction, so each lane gives the baseline's samples.
#define FILTER_LANES_AVX 1
#include "engine/filters/OtaFilterLanesKernels.h"

namespace Znt::Filter::OtaLanes
{
Kernel kernelAvx(int oversampling, Tolvane::Dsp::SvfMode mode, bool slope24, bool mono, Tolvane::Dsp::RateBand band) noexcept
{
    return kernelFor(oversampling, mode, slope24, mono, band);
}

KeptKernels keptKernelsAvx(int oversampling, Tolvane::Dsp::SvfMode mode, bool slope24, bool mono, Tolvane::Dsp::RateBand band) noexcept
{
    return keptKernelsFor(oversampling, mode, slope24, mono, band);
}
} // namespace Znt::Filter::OtaLanes

// The SH101 voices' lane kernels for the SSE2 baseline (four voices a vector).
#include "engine/filters/Sh101FilterLanesKernels.h"

namespace Znt::Filter::Sh101Lanes
{
Kernel kernelSse2(int oversampling, Tolvane::Dsp::RateBand band) noexcept
{
    return kernelFor(oversampling, band);
}
} // namespace Znt::Filter::Sh101Lanes

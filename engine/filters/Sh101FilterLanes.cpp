// The SH101 voices' lane kernels for the SSE2 baseline (four voices a vector), and the limiter the
// AVX ones call.
#include "engine/filters/Sh101FilterLanesKernels.h"

namespace Znt::Filter::Sh101Lanes
{
Kernel kernelSse2(int oversampling, Tolvane::Dsp::RateBand band) noexcept
{
    return kernelFor(oversampling, band);
}

void limitValues(float* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        values[i] = Tolvane::Dsp::limitFilterOutput(values[i]);
}
} // namespace Znt::Filter::Sh101Lanes

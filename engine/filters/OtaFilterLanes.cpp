// The OTA voices' lane kernels for the SSE2 baseline (four voices a vector), and the limiter the
// AVX ones call.
#include "engine/filters/OtaFilterLanesKernels.h"

namespace Znt::Filter::OtaLanes
{
Kernel kernelSse2(int oversampling, Tolvane::Dsp::SvfMode mode, bool slope24, bool mono, Tolvane::Dsp::RateBand band) noexcept
{
    return kernelFor(oversampling, mode, slope24, mono, band);
}

void limitValues(float* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        values[i] = Tolvane::Dsp::limitFilterOutput(values[i]);
}
} // namespace Znt::Filter::OtaLanes

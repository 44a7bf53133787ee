// The OTA voices' lane kernels for the SSE2 baseline (four voices a vector).
#include "engine/filters/OtaFilterLanesKernels.h"

namespace Znt::Filter::OtaLanes
{
Kernel kernelSse2(int oversampling, Tolvane::Dsp::SvfMode mode, bool slope24, bool mono, Tolvane::Dsp::RateBand band) noexcept
{
    return kernelFor(oversampling, mode, slope24, mono, band);
}
} // namespace Znt::Filter::OtaLanes

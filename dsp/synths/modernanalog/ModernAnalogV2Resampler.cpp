#include "dsp/synths/modernanalog/ModernAnalogV2Resampler.h"

#include <cmath>

namespace Olvex::J5M
{
float ModernAnalogV2Resampler::internalRate(float hostRate, bool& halfRate) noexcept
{
    halfRate = true;
    if (std::fabs(hostRate - 88200.0f) < 0.1f || std::fabs(hostRate - 176400.0f) < 0.1f)
        return 44100.0f;
    if (std::fabs(hostRate - 96000.0f) < 0.1f)
        return 48000.0f;
    halfRate = false;
    return hostRate;
}

ModernAnalogV2Resampler::ModernAnalogV2Resampler()
    : bufL(std::make_unique<float[]>(bufferLength)), bufR(std::make_unique<float[]>(bufferLength))
{
    reset();
}

void ModernAnalogV2Resampler::setRates(float hostRate, float internal) noexcept
{
    // Only downward ratios keep a span's internal samples inside the buffers.
    ratio = hostRate > 0.0f ? static_cast<double>(internal) / hostRate : 1.0;
    ratio = ratio > 0.0 && ratio <= 1.0 ? ratio : 1.0;
    reset();
}

void ModernAnalogV2Resampler::reset() noexcept
{
    for (int k = 0; k < bufferLength; ++k)
        bufL[k] = bufR[k] = 0.0f;
    position = 0.0;
    filled = 3;
}
} // namespace Olvex::J5M

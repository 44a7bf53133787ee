#include "engine/darnex/DarnexVASVFilter.h"

namespace Darnex
{
bool VASVFilter::reset(double sampleRate) noexcept
{
    storeRate(sampleRate);
    setSaturationRate();
    outputs.clear();
    s1 = 0.0;
    s2 = 0.0;
    return true;
}

void VASVFilter::setSaturationRate() noexcept
{
    // Rates below 8000 Hz (or none) count as 8000 Hz: at most five whole steps per sample.
    const double k = saturationReferenceRate / (fs > 8000.0 ? fs : 8000.0);
    saturationSteps = static_cast<int>(k);
    saturationFraction = k - saturationSteps;
}

bool VASVFilter::updateCoefficients() noexcept
{
    const double fc = usableCutoff(cutoff, fs);
    g = prewarpedGain(cutoff, fs, halfPeriod);
    const double r2 = 1.0 / q;
    alpha0 = 1.0 / (1.0 + r2 * g + g * g);
    rho = q > undampedQ ? g : r2 + g;
    const double r = (0.5 * fs) / fc;
    sigma = 1.0 / (g * r * r);
    coefficientRate = fs;
    return true;
}

void VASVFilter::setParameters(const FilterParameters& p) noexcept
{
    const double mapped = (p.q - 1.0) * 2.7555555555555555 + 0.707;
    const bool changed = needsUpdate(p.cutoff, q, mapped);
    cutoff = p.cutoff;
    q = mapped;
    saturate = p.saturate;
    if (changed)
        updateCoefficients();
}
} // namespace Darnex

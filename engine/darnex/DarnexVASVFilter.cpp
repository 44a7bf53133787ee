#include "engine/darnex/DarnexVASVFilter.h"

namespace Darnex
{
bool VASVFilter::reset(double sampleRate) noexcept
{
    storeRate(sampleRate);
    saturationSteps = SaturationSteps<double>::forRate(fs);
    outputs.clear();
    s1 = 0.0;
    s2 = 0.0;
    return true;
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
    saturate = p.saturate;
    takeCutoff(p.cutoff, q, (p.q - 1.0) * 2.7555555555555555 + 0.707);
}
} // namespace Darnex

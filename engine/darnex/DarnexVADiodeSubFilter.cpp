#include "engine/darnex/DarnexVADiodeSubFilter.h"

namespace Darnex
{
bool VADiodeSubFilter::reset(double sampleRate) noexcept
{
    storeRate(sampleRate);
    outputs.clear();
    z = 0.0;
    feedbackInput = 0.0;
    return true;
}

bool VADiodeSubFilter::updateCoefficients() noexcept
{
    const double g = prewarpedGain(cutoff, fs, halfPeriod);
    coefficients.alpha = g / (1.0 + g);
    coefficientRate = fs;
    return true;
}

void VADiodeSubFilter::setParameters(const FilterParameters& p) noexcept
{
    takeCutoff(p.cutoff);
}
} // namespace Darnex

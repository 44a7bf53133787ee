#include "engine/darnex/DarnexVA1Filter.h"

namespace Darnex
{
bool VA1Filter::reset(double sampleRate) noexcept
{
    storeRate(sampleRate);
    outputs.clear();
    z = 0.0;
    return true;
}

bool VA1Filter::updateCoefficients() noexcept
{
    g = prewarpedGain(cutoff, fs, halfPeriod);
    alpha = g / (1.0 + g);
    coefficientRate = fs;
    return true;
}

void VA1Filter::setParameters(const FilterParameters& p) noexcept
{
    takeCutoff(p.cutoff);
}
} // namespace Darnex

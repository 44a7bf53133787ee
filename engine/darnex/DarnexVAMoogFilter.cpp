#include "engine/darnex/DarnexVAMoogFilter.h"

namespace Darnex
{
bool VAMoogFilter::reset(double sampleRate) noexcept
{
    return resetStages(sampleRate, ladder, matched);
}

bool VAMoogFilter::updateCoefficients() noexcept
{
    g = prewarpedGain(cutoff, fs, halfPeriod);
    G = g / (1.0 + g);
    const double b = 1.0 / (1.0 + g);
    G4 = G * G * G * G;
    alpha0 = 1.0 / (1.0 + K * G4);
    // stage i feeds back through the gains of the stages after it
    const double betas[4] = {b * G * G * G, b * G * G, b * G, b};
    for (int i = 0; i < 4; ++i)
    {
        ladder[i].alpha = G;
        matched[i].alpha = G;
        ladder[i].beta = betas[i];
        matched[i].beta = betas[i];
    }
    coefficientRate = fs;
    return true;
}

void VAMoogFilter::setParameters(const FilterParameters& p) noexcept
{
    matchedOutputs = p.matchedOutputs;
    gainCompensation = p.gainCompensation;
    takeCutoff(p.cutoff, K, (p.q - 1.0) * 0.4444444444444444);
}
} // namespace Darnex

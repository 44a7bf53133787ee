#include "engine/darnex/DarnexVADiodeFilter.h"

namespace Darnex
{
VADiodeFilter::VADiodeFilter() noexcept
{
    // input scale of the four positions; position 4 has no coupling to a next stage
    const double a0[4] = {1.0, 0.5, 0.5, 0.5};
    for (int i = 0; i < 4; ++i)
    {
        blocks[i].a0 = a0[i];
        ladder[i].setCoefficients(blocks[i]);
        matched[i].setCoefficients(blocks[i]);
    }
}

bool VADiodeFilter::reset(double sampleRate) noexcept
{
    return resetStages(sampleRate, ladder, matched);
}

bool VADiodeFilter::updateCoefficients() noexcept
{
    const double g = prewarpedGain(cutoff, fs, halfPeriod);
    const double h = 0.5 * g;
    const double d = 1.0 + g;
    const double G4 = h / d;
    const double den3 = d - h * G4;
    const double G3 = h / den3;
    const double den2 = d - h * G3;
    const double G2 = h / den2;
    const double den1 = d - g * G2;
    const double G1 = g / den1;

    loopGain = G4 * G3 * G2 * G1;
    alpha0 = 1.0 / (1.0 + K * loopGain);
    SG1 = G4 * G3 * G2;
    SG2 = G4 * G3;
    SG3 = G4;

    const double wc = 2.0 * 3.141592653589793 * usableCutoff(cutoff, fs) / fs;
    outputGain = 1.2164154 / (std::pow(wc / 1.113067, 0.8783896) + 1.0) - 0.2110344;

    const double G = g / (1.0 + g);
    const double beta[4] = {1.0 / den1, 1.0 / den2, 1.0 / den3, 1.0 / (1.0 + g)};
    const double gamma[4] = {1.0 + G1 * G2, 1.0 + G2 * G3, 1.0 + G3 * G4, 1.0};
    const double delta[4] = {g, h, h, 0.0};
    const double epsilon[4] = {G2, G3, G4, 0.0};
    for (int i = 0; i < 4; ++i)
    {
        blocks[i].alpha = G;
        blocks[i].beta = beta[i];
        blocks[i].gamma = gamma[i];
        blocks[i].delta = delta[i];
        blocks[i].epsilon = epsilon[i];
        ladder[i].setCoefficients(blocks[i]);
        matched[i].setCoefficients(blocks[i]);
    }
    coefficientRate = fs;
    return true;
}

void VADiodeFilter::setParameters(const FilterParameters& p) noexcept
{
    matchedOutputs = p.matchedOutputs;
    gainCompensation = p.gainCompensation;
    takeCutoff(p.cutoff, K, (p.q - 1.0) * 1.8888888888888888);
}
} // namespace Darnex

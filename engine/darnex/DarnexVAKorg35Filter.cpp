#include "engine/darnex/DarnexVAKorg35Filter.h"

namespace Darnex
{
bool VAKorg35Filter::reset(double sampleRate) noexcept
{
    storeRate(sampleRate);
    outputs.clear();
    for (VA1Filter* stage : {&lowpassInput, &lowpass, &lowpassFeedback, &highpassInput, &highpass, &highpassFeedback})
        stage->reset(sampleRate);
    return true;
}

bool VAKorg35Filter::updateCoefficients() noexcept
{
    g = prewarpedGain(cutoff, fs, halfPeriod);
    G = g / (1.0 + g);
    alpha0 = 1.0 / (1.0 - K * G + K * G * G);
    for (VA1Filter* stage : {&lowpassInput, &lowpass, &lowpassFeedback, &highpassInput, &highpass, &highpassFeedback})
        stage->alpha = G;
    lowpass.beta = K * (1.0 - G) / (1.0 + g);
    lowpassFeedback.beta = -1.0 / (1.0 + g);
    highpass.beta = -G / (1.0 + g);
    highpassFeedback.beta = 1.0 / (1.0 + g);
    coefficientRate = fs;
    return true;
}

void VAKorg35Filter::setParameters(const FilterParameters& p) noexcept
{
    takeCutoff(p.cutoff, K, (p.q - 1.0) * 0.1436666666666667 + 0.707);
}
} // namespace Darnex

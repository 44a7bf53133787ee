#include "dsp/blocks/filters/TptFilters.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float twoPi = 6.28318530717958647692f;
}

float tptPrewarp(float cutoff, float halfPeriod) noexcept { return std::tan(twoPi * cutoff * halfPeriod); }

// One-pole ----

bool TptOnePole::init(float fs) noexcept
{
    sampleRate = fs;
    halfPeriod = 1.0f / (fs + fs);
    state = 0.0f;
    outputs.clear();
    return true;
}

void TptOnePole::setCutoff(float fc) noexcept
{
    if (fc == cutoff)
        return;
    cutoff = fc;
    updateCoefficients();
}

bool TptOnePole::updateCoefficients() noexcept
{
    const float g = tptPrewarp(cutoff, halfPeriod);
    G = g / (1.0f + g);
    return true;
}

// Feedback one-pole ----

bool TptFeedbackOnePole::init(float fs) noexcept
{
    sampleRate = fs;
    halfPeriod = 1.0f / (fs + fs);
    state = 0.0f;
    feedback = 0.0f;
    outputs.clear();
    return true;
}

void TptFeedbackOnePole::setCutoff(float fc) noexcept
{
    if (fc == cutoff)
        return;
    cutoff = fc;
    updateCoefficients();
}

bool TptFeedbackOnePole::updateCoefficients() noexcept
{
    const float g = tptPrewarp(cutoff, halfPeriod);
    G = g / (1.0f + g);
    return true;
}

// State-variable ----

bool TptStateVariable::init(float fs) noexcept
{
    sampleRate = fs;
    halfPeriod = 1.0f / (fs + fs);
    state1 = state2 = 0.0f;
    outputs.clear();
    return true;
}

void TptStateVariable::setParameters(float fc, float r) noexcept
{
    const float q = (r - 1.0f) * 24.293f + 0.707f;
    if (fc == cutoff && q == Q)
        return;
    cutoff = fc;
    Q = q;
    updateCoefficients();
}

bool TptStateVariable::updateCoefficients() noexcept
{
    g = tptPrewarp(cutoff, halfPeriod);
    const float d = 1.0f / Q; // twice the damping 1 / (2Q)
    alpha0 = 1.0f / (1.0f + d * g + g * g);
    // Above Q 24.9 the damping leaves the feedback path (self-oscillation); alpha0 keeps it.
    rho = Q > 24.9f ? g : d + g;
    const float ratio = (0.5f * sampleRate) / cutoff;
    sigma = 1.0f / (g * ratio * ratio);
    return true;
}
} // namespace Olvex::J5M

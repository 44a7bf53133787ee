#include "dsp/synths/modernanalog/LadderFilter.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
const ModernLadderFilter::ModeValues ModernLadderFilter::modes[modeCount] = {
    //  in    m0..m4                       mode gain    comp   h     res   sat
    {0.7f, {0, 0, 0, 0, 1}, 1.6f, 0.7f, 1.5f, 4.1f, true},          // LP24
    {0.7f, {0, 0, 0, 1, 0}, 1.3142858f, 0.65f, 1.5f, 4.1f, true},   // LP18
    {0.7f, {0, 0, 1, 0, 0}, 1.0857143f, 0.6f, 1.5f, 4.0f, true},    // LP12
    {0.7f, {0, 1, 0, 0, 0}, 0.9142858f, 0.5f, 1.5f, 3.7f, false},   // LP6
    {0.3f, {1, -4, 6, -4, 1}, 2.1333334f, 0.0f, 3.0f, 3.5f, false}, // HP24
    {0.3f, {1, -2, 1, 0, 0}, 2.1333334f, 0.0f, 3.0f, 3.5f, false},  // HP12
    {0.5f, {0, 0, 4, -8, 4}, 1.2f, 0.0f, 3.0f, 3.5f, false},        // BP24
    {0.5f, {0, 2, -2, 0, 0}, 1.2f, 0.0f, 3.0f, 3.5f, false},        // BP12
};

void ModernLadderFilter::setMode(int m) noexcept
{
    mode = std::clamp(m, 0, modeCount - 1);
    reset();
}

void ModernLadderFilter::setCoefficients(float cutoff, float resonance) noexcept
{
    const float G = std::isfinite(cutoff) ? std::clamp(cutoff, 0.0f, 0.49f) : 0.0f;
    const float r = std::isfinite(resonance) ? std::clamp(resonance, 0.0f, 1.0f) : 0.0f;
    const float g = std::tan(3.14159265f * G);
    const float d = 1.0f / (1.0f + g);
    K = g * d;
    weights[0] = K * K * K * d;
    weights[1] = K * K * d;
    weights[2] = K * d;
    weights[3] = d;
    const ModeValues& m = modes[mode];
    k = m.resonanceRange * r;
    inputScale = 1.0f / (k * K * K * K * K + 1.0f);
    outputGain = k * m.compensation + 1.0f;
}
} // namespace Olvex::J5M

#include "dsp/core/TimeConstants.h"
#include "dsp/synths/drumsynth/DrumLadderFilter.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
void DrumLadderFilter::setup(int m, bool isMono, float r, float cutoff, float res, float envDecay, float depth,
                             float wet) noexcept
{
    mode = std::clamp(m, 0, 5);
    mono = isMono;
    dither = 1e-8f;
    attackFlag = 1;
    inputGain = 0.3166368f;
    rate = r > 0.0f ? r : 44100.0f;
    inverseRate = 1.0f / rate;
    logInverseRate = std::log(inverseRate);
    channels[0] = Channel();
    channels[1] = Channel();
    env = 1.0f;
    spare = 0.0f;
    baseExponent = 8.0f * cutoff + 3.1514f + logInverseRate;
    resonance = res * 1.06f;
    mix = wet;
    envRate = coefficientOfRate(std::exp(6.0f - 8.0f * envDecay), rate);
    envDepth = depth;
}

void DrumLadderFilter::updateCoefficients(float& pOut, float& kOut) noexcept
{
    const float a = std::min(0.5f, std::exp(envDepth * env + baseExponent));
    p = a + 0.8f * a * (1.0f - a);
    const float d = a - 0.366f;
    const float d2 = d * d;
    k = ((20.0f * d2 + 7.0f) * d2 + 2.5f) * (1.0f - a) * resonance;
    pOut = p;
    kOut = k;
}

float DrumLadderFilter::runChannel(Channel& c, float x) noexcept
{
    float u = inputGain * x + dither + 1e-8f - k * c.stage4;
    if (std::fabs(u) >= 2.0f)
        u = u > 0.0f ? 2.0f : -2.0f;
    else if (!(u == u))
        u = 0.0f; // a NaN input must not poison the stages
    u = u - u * u * u / 12.0f;
    const float s1 = c.stage1 + p * (c.previousInput + u - 2.0f * c.stage1);
    c.previousInput = u;
    const float s2 = c.stage2 + p * (c.stage1 + s1 - 2.0f * c.stage2);
    const float s3 = c.stage3 + p * (c.stage2 + s2 - 2.0f * c.stage3);
    const float s4 = c.stage4 + p * (c.stage3 + s3 - 2.0f * c.stage4);
    c.stage1 = s1;
    c.stage2 = s2;
    c.stage3 = s3;
    c.stage4 = s4;
    c.band = s4 - s2;
    c.high = s1 - u;
    float selected;
    switch (mode)
    {
    case 0: selected = s4; break;
    case 1: selected = s3; break;
    case 2: selected = s2; break;
    case 3: selected = s1; break;
    case 4: selected = c.band; break;
    default: selected = c.high; break;
    }
    return (1.0f - mix) * x + mix * selected;
}

void DrumLadderFilter::process(float& left, float& right, bool advanceEnvelope) noexcept
{
    float target = attackFlag ? 0.5f : 0.0f;
    if (attackFlag && env > 0.2f)
        attackFlag = 0; // this sample still aims at 0.5
    if (advanceEnvelope)
        env += (target - env) * envRate;
    left = runChannel(channels[0], left);
    if (mono)
        right = left;
    else
        right = runChannel(channels[1], right);
    dither = -dither;
    if (env < 1e-8f)
        env = 0.0f;
}
} // namespace Olvex::J5M

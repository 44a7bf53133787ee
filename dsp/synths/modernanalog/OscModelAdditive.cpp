#include "dsp/synths/modernanalog/OscModelAdditive.h"

#include <cmath>

namespace Olvex::J5M
{
void SinePartials::advance() noexcept
{
    for (int k = 0; k < count; ++k)
    {
        float p = phase[k] + increment[k];
        // A silent partial far above the rate may step by more than a cycle: the floor keeps
        // its phase from growing without end.
        if (p > 1.0f)
            p = p < 2.0f ? p - 1.0f : p - std::floor(p);
        phase[k] = p;
    }
}

void AdditiveOscModel::start(float newRate, float startPhase) noexcept
{
    (void)startPhase;
    rate = newRate;
    period = 8;
    countdown = 1;
    firstTick = true;
}

void AdditiveOscModel::controls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept
{
    (void)p7;
    firstPartial = static_cast<std::int32_t>(16.0f * p1);
    if (p2 <= 0.5f)
        spacing = 2.0f * p2;
    else
    {
        const float s = 2.0f * p2 - 1.0f;
        spacing = 8.0f * s * s + 1.0f;
    }
    intSpacing = static_cast<std::int32_t>(spacing + 0.5f);
    integerBlend = p3;
    if (p4 <= 0.5f)
        rolloff = 2.0f * p4;
    else
    {
        const float s = 2.0f * p4 - 1.0f;
        rolloff = 50.0f * s * s * s + 1.0f;
    }
    spread = 0.1f * p5 * p5;
    // Glide at 0.25..20 Hz, exponential, slower as p6 rises; below 0.01 the partials jump.
    glideK = p6 < 0.01f ? 1.0f : smoothingCoefficient(0.25f * std::pow(80.0f, 1.0f - p6), rate / 8.0f);
    if (reset)
    {
        partials.resetPhases();
        firstTick = true;
    }
}

void AdditiveOscModel::controlStep(float frequencyHz) noexcept
{
    const float x = frequencyHz / rate;
    for (int k = 0; k < SinePartials::count; ++k)
    {
        const auto n = static_cast<float>(firstPartial + k);
        const float ratio = ((n * spacing + 1.0f) * (1.0f - integerBlend) + (static_cast<float>(intSpacing) * n + 1.0f) * integerBlend)
                            * (1.0f + spread * detunePattern[k]);
        const float target = ratio * x;
        float& inc = partials.increment[k];
        inc = firstTick ? target : inc + (target - inc) * glideK;
        partials.level[k] = inc >= 0.49f ? 0.0f : 1.0f / (1.0f + rolloff * static_cast<float>(k));
    }
}

float AdditiveOscModel::render(float frequencyHz, float* left, float* right) noexcept
{
    if (--countdown <= 0)
    {
        countdown = period;
        controlStep(frequencyHz);
    }
    partials.advance();
    firstTick = false;
    float p[SinePartials::count];
    for (int k = 0; k < SinePartials::count; ++k)
        p[k] = partials.value(k);
    if (left != nullptr)
        *left = 0.7f * (p[0] + p[2] + p[3] + p[6] + p[7]);
    if (right != nullptr)
        *right = 0.7f * (p[0] + p[1] + p[4] + p[5]);
    return 0.35f * (p[0] + p[1] + p[2] + p[3] + p[4] + p[5] + p[6] + p[7]);
}
} // namespace Olvex::J5M

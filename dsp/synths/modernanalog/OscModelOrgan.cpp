#include "dsp/synths/modernanalog/OscModelOrgan.h"

#include "dsp/core/TimeConstants.h"
#include "dsp/core/UnitInterval.h"

#include <cmath>

namespace Olvex::J5M
{
void OrganOscModel::start(float newRate, float startPhase) noexcept
{
    (void)startPhase;
    rate = newRate;
    period = 8;
    countdown = 1;
    firstTick = true;
    smoothK = smoothingCoefficient(10.0f, rate / 8.0f);
    percDecay = decayOfRate(20.085537f, rate / 8.0f);
}

void OrganOscModel::controls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept
{
    (void)p7;
    fundLevel = p1 * p1;
    drawLevels[0] = p2;
    drawLevels[1] = p3;
    drawLevels[2] = p4;
    lowCountTarget = p5 < 0.5f ? 15.0f * p5 : 7.5f;
    highCountTarget = p5 > 0.5f ? 15.0f * (1.0f - p5) : 7.5f;
    percAmount = p6 < 0.5f ? 1.0f - 2.0f * p6 : 2.0f * p6 - 1.0f;
    percThird = p6 >= 0.5f;
    othersGain = 1.0f - 0.4f * percAmount;
    if (reset)
    {
        partials.resetPhases();
        lowCount = lowCountTarget;
        highCount = highCountTarget;
        firstTick = true;
        percEnv = 1.0f;
    }
}

void OrganOscModel::controlStep(float frequencyHz) noexcept
{
    lowCount += (lowCountTarget - lowCount) * smoothK;
    highCount += (highCountTarget - highCount) * smoothK;
    const float x = frequencyHz / rate;
    const int percussive = percThird ? 3 : 2;
    float target[SinePartials::count];
    target[0] = fundLevel * othersGain;
    partials.increment[0] = x;
    for (int i = 1; i < SinePartials::count; ++i)
    {
        const auto j = static_cast<float>(i - 1);
        partials.increment[i] = x * ratios[i];
        const float up = unitClamped(highCount - 5.0f + j);
        const float down = unitClamped(lowCount - j);
        float g = up * up * down * down * drawLevels[drawbarOf[i]];
        if (i == percussive)
            g = g * (1.0f - percAmount) + 1.5f * percAmount * percEnv;
        else
            g *= othersGain;
        target[i] = g;
    }
    for (int i = 0; i < SinePartials::count; ++i)
        partials.level[i] = firstTick ? target[i] : partials.level[i] + (target[i] - partials.level[i]) * smoothK;
    percEnv *= percDecay;
}

float OrganOscModel::render(float frequencyHz) noexcept
{
    if (--countdown <= 0)
    {
        countdown = period;
        controlStep(frequencyHz);
    }
    partials.advance();
    firstTick = false;
    float sum = 0.0f;
    for (int i = 0; i < SinePartials::count; ++i)
        sum += partials.value(i);
    return 0.2f * sum;
}
} // namespace Olvex::J5M

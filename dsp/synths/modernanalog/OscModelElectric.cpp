#include "dsp/synths/modernanalog/OscModelElectric.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
/** Back into (-1, 1] by steps of 2. One step covers every increment below 2; a modulator far
    above the rate (ratio 16 at a high note) takes the floor, so its phase never runs away. */
inline float wrapByTwo(float phase) noexcept
{
    if (phase > 1.0f)
    {
        phase -= 2.0f;
        if (phase > 1.0f)
            phase -= 2.0f * std::ceil((phase - 1.0f) * 0.5f);
    }
    return phase;
}
} // namespace

void ElectricOscModel::start(float newRate, float startPhase) noexcept
{
    (void)startPhase;
    rate = newRate;
    smoothK = smoothingCoefficient(40.0f, rate / 4.0f);
    hpK = smoothingCoefficient(20.0f, rate);
    countdown = 1;
    period = 4;
}

void ElectricOscModel::controls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept
{
    driveTarget = 2.0f * p1;
    gapTarget = 0.1f * p3 * p3 * p3 + 0.002f;
    quarterGapTarget = gapTarget / 4.0f;
    offsetTarget = 0.07f * p4 * p4;
    offset7Target = 0.7f * offsetTarget;
    pickupBalance = p2;
    modRatio = semitoneRatio(48.0f * p5);
    // The modulation fades out as the modulator's start frequency goes from 6 to 20 kHz.
    const float modStart = modRatio * p7;
    const float q = modStart > 6000.0f ? (20000.0f - modStart) / 14000.0f : 1.0f;
    indexTarget = p6 * p6 * std::fmax(0.0f, q);
    if (reset)
    {
        drive = driveTarget;
        gap = gapTarget;
        quarterGap = quarterGapTarget;
        offset = offsetTarget;
        offset7 = offset7Target;
        index = indexTarget;
        carrierPhase = 0.5f;
        modPhase = 0.0f;
        updatePickupMix();
        // The output of a resting tine, so the note starts without a step.
        hpState = -mixA / (offset * offset + gap);
    }
    updatePickupMix();
    countdown = 1;
    period = 4;
}

void ElectricOscModel::updatePickupMix() noexcept
{
    mixA = pickupBalance * gap;
    mixB = (1.0f - pickupBalance) * 0.2f * (0.01f + gap);
}

float ElectricOscModel::render(float frequencyHz) noexcept
{
    carrierInc = 2.0f * frequencyHz / rate;
    modInc = modRatio * carrierInc;
    if (--countdown <= 0)
    {
        countdown = period;
        drive += (driveTarget - drive) * smoothK;
        gap += (gapTarget - gap) * smoothK;
        quarterGap += (quarterGapTarget - quarterGap) * smoothK;
        offset += (offsetTarget - offset) * smoothK;
        offset7 += (offset7Target - offset7) * smoothK;
        index += (indexTarget - index) * smoothK;
        updatePickupMix();
    }
    modPhase = wrapByTwo(modPhase + modInc);
    carrierPhase = wrapByTwo(carrierPhase + carrierInc);

    const float m = tine(modPhase) * index;
    const float a = (tine(carrierPhase) + m) * drive;
    float u = carrierPhase + 0.5f;
    if (u > 1.0f)
        u -= 2.0f;
    const float b = (tine(u) + m) * drive;
    const float v = mixB * b / ((a + offset7) * (a + offset7) + quarterGap) - mixA / ((b + offset) * (b + offset) + gap);

    const float out = v - hpState;
    hpState += (v - hpState) * hpK;
    return out;
}
} // namespace Olvex::J5M

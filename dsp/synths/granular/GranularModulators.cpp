#include "dsp/synths/granular/GranularModulators.h"

#include "dsp/core/J5Random.h"

#include <algorithm>
#include <cstdlib>

namespace Olvex::J5M::Granular
{
// Envelope ----

void VoiceEnvelope::apply(const EnvelopeSettings& s, float rate) noexcept
{
    const auto steps = [&](float seconds) { return static_cast<std::int64_t>(seconds * s.scale * rate); };
    const std::int64_t newLengths[4] = {steps(s.delay), steps(s.attack), steps(s.decay), steps(s.release)};
    std::int64_t* lengths[4] = {&delayLength, &attackLength, &decayLength, &releaseLength};
    const int timed = stage == delayStage ? 0 : stage == attackStage ? 1 : stage == decayStage ? 2 : stage == releaseStage ? 3 : -1;
    if (timed >= 0 && !finished && newLengths[timed] != *lengths[timed] && remaining >= 0)
    {
        // A changed length bends the running stage; an unchanged one leaves it exactly as it is.
        remaining = std::max<std::int64_t>(1, remaining + newLengths[timed] - *lengths[timed]);
        step = (target - value) / static_cast<float>(remaining);
    }
    for (int i = 0; i < 4; ++i)
        *lengths[i] = newLengths[i];
    sustain = s.sustain;
    attackCurve = s.attackCurve;
    decayCurve = s.decayCurve;
    releaseCurve = s.releaseCurve;
    mode = s.mode;
}

void VoiceEnvelope::startAttack() noexcept
{
    stage = attackStage;
    target = 1.0f;
    if (attackLength > 0)
    {
        step = (1.0f - value) / static_cast<float>(attackLength);
        remaining = attackLength;
    }
    else
    {
        value = 1.0f;
        step = 0.0f;
        remaining = 0;
    }
}

void VoiceEnvelope::start(const EnvelopeSettings& s, float rate) noexcept
{
    finished = false;
    stage = sustainStage; // no timed stage to bend while applying
    apply(s, rate);
    gate = true;
    value = target = step = 0.0f;
    remaining = 0;
    output = 0.0f;
    if (delayLength > 0)
    {
        stage = delayStage;
        remaining = delayLength;
    }
    else
        startAttack();
}

void VoiceEnvelope::startRelease() noexcept
{
    stage = releaseStage;
    value = 1.0f;
    target = 0.0f;
    if (releaseLength > 0)
    {
        step = -1.0f / static_cast<float>(releaseLength);
        remaining = releaseLength;
    }
    else
    {
        value = 0.0f;
        step = 0.0f;
        remaining = 0;
    }
}

void VoiceEnvelope::noteOff() noexcept
{
    if (mode == 2 || finished)
        return;
    startRelease();
    gate = false;
}

void VoiceEnvelope::fadeOut(std::int64_t n) noexcept
{
    if (finished)
        return;
    stage = releaseStage;
    releaseCurve = 1.0f;
    target = 0.0f;
    if (n > 0)
    {
        step = -value / static_cast<float>(n);
        remaining = n;
    }
    else
    {
        value = 0.0f;
        step = 0.0f;
        remaining = 0;
    }
    gate = false;
}

void VoiceEnvelope::advance() noexcept
{
    switch (stage)
    {
    case delayStage:
        startAttack();
        break;
    case attackStage:
        stage = decayStage;
        target = 0.0f;
        if (decayLength > 0)
        {
            step = -value / static_cast<float>(decayLength);
            remaining = decayLength;
        }
        else
        {
            value = 0.0f;
            step = 0.0f;
            remaining = 0;
        }
        break;
    case decayStage:
        if (mode == 1 || mode == 2)
            startRelease();
        else
        {
            stage = sustainStage;
            value = target = sustain;
            step = 0.0f;
            remaining = 128;
        }
        break;
    case sustainStage:
        // A changed sustain level is reached over 128 steps.
        target = sustain;
        step = (sustain - value) / 128.0f;
        remaining = 128;
        break;
    default:
        if (mode == 1 && gate)
        {
            value = 0.0f;
            if (delayLength > 0)
            {
                stage = delayStage;
                target = 0.0f;
                step = 0.0f;
                remaining = delayLength;
            }
            else
                startAttack();
        }
        else
        {
            if (value < 0.0001f)
                finished = true;
            target = 0.0f;
            step = -value / 64.0f;
            remaining = 64;
        }
        break;
    }
}

float VoiceEnvelope::tick() noexcept
{
    if (finished)
        return 0.0f;
    if (remaining < 0)
    {
        advance();
        if (finished)
            return 0.0f;
    }
    value = target - static_cast<float>(remaining) * step;
    --remaining;
    float out;
    switch (stage)
    {
    case delayStage:
        out = 0.0f;
        break;
    case attackStage:
    {
        const float k = 2.0f * attackCurve;
        out = curveQ(curveQ(value, k), k);
        break;
    }
    case decayStage:
    {
        const float k = 2.0f * decayCurve;
        out = sustain + (1.0f - sustain) * curveQ(curveQ(value, k), k);
        break;
    }
    case sustainStage:
        out = value;
        break;
    default:
    {
        const float k = 2.0f * releaseCurve;
        return curveQ(curveQ(value, k), k) * output;
    }
    }
    output = out;
    return out;
}

void VoiceEnvelope::renderSamples(float* buffer, std::int64_t n) noexcept
{
    for (std::int64_t i = 0; i < n; ++i)
        buffer[i] = tick();
}

// LFO ----

void VoiceLfo::drawRandom() noexcept
{
    previousRandom = randomValue;
    randomValue = random ? random->unipolar() : static_cast<float>(std::rand()) * 4.656612873077393e-10f; // 2^-31
}

void VoiceLfo::start(const LfoStart& s) noexcept
{
    phase = -1.0f;
    finished = false;
    ramp = 0.0f;
    gain = 1.0f;
    shape = s.shape;
    if (shape == rnd1 || shape == rnd2)
        drawRandom();
    oneShot = s.oneShot;
    increment = s.increment;
    delaySteps = s.delaySteps;
    if (s.rampSteps > 0)
        rampIncrement = 1.0f / static_cast<float>(s.rampSteps);
    else
    {
        ramp = 1.0f;
        rampIncrement = 0.0f;
    }
    stepCount = s.stepCount;
    std::copy(s.steps, s.steps + 16, steps);
}

float VoiceLfo::tick() noexcept
{
    if (delaySteps > 0)
    {
        --delaySteps;
        return 0.0f;
    }
    float p = phase;
    if (p >= 1.0f)
    {
        if (oneShot)
            finished = true;
        p -= 2.0f;
        if (shape == rnd1 || shape == rnd2)
            drawRandom();
    }
    phase = p + increment;
    if (finished)
        return output;
    float v;
    switch (shape)
    {
    case sine:
        v = 0.5f - 2.0f * p * (1.0f - std::abs(p));
        break;
    case triangle:
        v = 1.0f - std::abs(p);
        break;
    case rampUp:
        v = (p + 1.0f) * 0.5f;
        break;
    case rampDown:
        v = 1.0f - (p + 1.0f) * 0.5f;
        break;
    case square:
        v = p < 0.0f ? 0.0f : 1.0f;
        break;
    case rnd1:
        v = randomValue;
        break;
    case rnd2:
        v = randomValue + (previousRandom - randomValue) * (1.0f - p) * 0.5f;
        break;
    default:
    {
        const int i = std::clamp(static_cast<int>((p + 1.0f) * stepCount * 0.5f), 0, 15);
        v = steps[i];
        break;
    }
    }
    output = v * gain * ramp;
    ramp += rampIncrement;
    if (ramp > 1.0f)
    {
        ramp = 1.0f;
        rampIncrement = 0.0f;
    }
    return output;
}

// Random source ----

float drawRandomSource(float skew, bool booleanMode, RandomStream& random) noexcept
{
    const float e = skew < 0.0f ? -1.0f : 2.0f * std::min(1.0f, skew) - 1.0f;
    const float u = random.unipolar();
    float f;
    if (e > 0.0f)
    {
        const float w = 1.0f - u;
        f = u * (1.0f - e) + e * (1.0f - w * w * w * w);
    }
    else
        f = (1.0f + e) * u - e * u * u * u * u;
    if (booleanMode)
        f = f < 0.5f ? 0.0f : 1.0f;
    return f;
}
} // namespace Olvex::J5M::Granular

#include "dsp/synths/patch/EnvelopeGenerator.h"

#include "dsp/synths/patch/J5EnvelopeTime.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
float clampedSquare(float q) noexcept { return q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q * q); }
} // namespace

float EnvelopeGenerator::start(const EnvelopeParams* p, float velocity, float keyOffsetIn) noexcept
{
    if (!p)
    {
        stage = finished;
        enterStage(finished);
        return 0.0f;
    }
    params = p;
    snapshot = p->changeCounter;
    velocityMinusOne = velocity - 1.0f;

    const float v = velocity;
    const float f = p->velocityFloor;
    float a = -1.0f;
    switch (p->velocityCurve)
    {
    case 0: a = 1.0f - v * v; break;
    case 1: a = v; break;
    case 2: a = (v + v * v) * 0.5f; break;
    case 3: a = v * v; break;
    case 4: a = v * v * v; break;
    case 5: velocityFactor = std::exp((1.0f - v) * p->velocityExponent); break;
    default: break; // the previous note's factor stays
    }
    if (a >= -0.5f)
        velocityFactor = (1.0f - a) * f + a;

    keyFactor = std::exp(p->keyTrackAmount * keyOffsetIn);
    keyOffset = keyOffsetIn;
    delayTicks = p->delay;
    delayCounter = 0.0f;
    oneShot = false;
    gate = 1.0f;
    target = velocityFactor * p->initialLevel;
    enterStage(attack);
    return position * span + target;
}

float EnvelopeGenerator::segmentLength(int recordIndex, int offsetStage, bool allowSync) const noexcept
{
    const EnvelopeParams::StageRecord& r = params->stages[recordIndex];
    const float t = r.time + r.velocityAmount * velocityMinusOne + stageTimeOffsets[offsetStage];
    const float u = params->consumeMinimumTime(t);
    const float seconds = J5EnvelopeTime::stageTime(u, envelopeStageTimeType().getMax());
    float length = keyFactor * params->controlRate * seconds;
    if (allowSync && params->sync)
        length *= params->tempoFactor;
    return length;
}

void EnvelopeGenerator::setShape(float curve, float length) noexcept
{
    const float a = (0.5f - curve) * 2.0f;
    if (a >= -0.05f && a <= 0.05f)
    {
        multiplier = 1.0f;
        increment = -1.0f / length;
        return;
    }
    // b = -a ln(10^4): the fastest and slowest rates of a segment differ by up to 10^4.
    const float b = -9.2103405f * a;
    multiplier = std::exp(b / length);
    increment = (multiplier - 1.0f) / (std::exp(-b) - 1.0f);
}

float EnvelopeGenerator::sustainTarget() const noexcept
{
    return clampedSquare(params->sustainVelocityAmount * velocityMinusOne + params->sustainLevel) * velocityFactor;
}

void EnvelopeGenerator::enterStage(int s) noexcept
{
    if (!params)
        s = finished;
    stage = s;
    if (s <= decay && s >= attack)
    {
        if (s == hold)
        {
            const EnvelopeParams::StageRecord& r = params->stages[hold];
            if (r.time + r.velocityAmount * velocityMinusOne + stageTimeOffsets[hold] <= 0.0f)
                stage = s = decay;
        }
        float newTarget;
        if (s == attack)
            newTarget = params->stages[attack].level * velocityFactor;
        else if (s == hold)
            newTarget = params->stages[hold].level * velocityFactor;
        else
            newTarget = sustainTarget();
        float startLevel = target;
        float length = segmentLength(s, s, true);
        if (length < 1.0f)
        {
            // A segment shorter than one tick: the attack first jumps most of the way.
            if (s == attack)
                startLevel += (1.0f - length) * (1.0f - length) * (newTarget - startLevel);
            length = 0.999f;
        }
        target = newTarget;
        span = startLevel - newTarget;
        position = 1.0f;
        setShape(params->stages[s].curve, length);
        return;
    }
    if (s == sustain)
    {
        const bool slopeOn = params->sustainSlopeOn();
        if (oneShot || (target <= 0.0f && !slopeOn))
        {
            enterStage(release);
            return;
        }
        if (!slopeOn)
        {
            span = 0.0f;
            position = 1.0f;
            multiplier = 1.0f;
            increment = 0.0f;
            return;
        }
        const float newTarget = params->stages[EnvelopeParams::sustainSlope].level;
        span = target - newTarget;
        target = newTarget;
        position = 1.0f;
        const float length = std::max(1.0f, segmentLength(EnvelopeParams::sustainSlope, decay, false));
        setShape(params->stages[EnvelopeParams::sustainSlope].curve, length);
        return;
    }
    if (s == release || s == fadeOut)
    {
        gate = 0.0f;
        if (position < 0.0f)
            position = 0.0f;
        const float level = position * span + target;
        if (!(level > 0.0f))
        {
            enterStage(finished);
            return;
        }
        target = 0.0f;
        span = level;
        position = 1.0f;
        keyFactor = std::exp(keyOffset * params->releaseKeyTrackAmount);
        const float length = std::max(1.0f, segmentLength(s, s, true));
        setShape(params->stages[s].curve, length);
        return;
    }
    stage = finished;
    target = 0.0f;
    span = 0.0f;
    position = 1.0f;
    multiplier = 1.0f;
    increment = 0.0f;
}

void EnvelopeGenerator::noteOff(bool force) noexcept
{
    if (oneShot && !force)
        return;
    stageTimeOffsets[fadeOut] = 0.0f;
    enterStage(force ? fadeOut : release);
}

float EnvelopeGenerator::advance() noexcept
{
    if (delayCounter < delayTicks)
    {
        delayCounter += 1.0f;
        return 0.0f;
    }
    position = position * multiplier + increment;
    if (position < 0.0f)
    {
        if (stage == sustain)
            position = 0.0f;
        else
            enterStage(stage + 1);
    }
    return position * span + target;
}

void EnvelopeGenerator::update() noexcept
{
    if (!params || snapshot == params->changeCounter)
        return;
    if (stage == sustain)
    {
        if (params->sustainSlopeOn())
            return; // the snapshot stays old until the slope is off again
        snapshot = params->changeCounter;
        const float newTarget = sustainTarget();
        if (newTarget != target)
        {
            const float current = output();
            stage = decay;
            span = current - newTarget;
            target = newTarget;
            position = 1.0f;
            setShape(params->stages[decay].curve, std::max(1.0f, segmentLength(decay, decay, true)));
        }
        return;
    }
    snapshot = params->changeCounter;
    if (stage == hold || stage == decay)
    {
        const float newTarget = stage == hold ? params->stages[hold].level * velocityFactor : sustainTarget();
        if (newTarget != target)
        {
            const float current = output();
            span = current - newTarget;
            target = newTarget;
            position = 1.0f;
        }
    }
    if (stage <= release)
        setShape(params->stages[stage].curve, std::max(1.0f, segmentLength(stage, stage, true)));
}
} // namespace Olvex::J5M

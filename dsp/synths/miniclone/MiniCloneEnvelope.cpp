#include "MiniCloneEnvelope.h"

#include <algorithm>

namespace Olvex::J5M
{
float MiniCloneEnvelope::curveFactor(std::int64_t length, float shape) noexcept
{
    if (length <= 100)
        return shape;
    return 1.0f - (100.0f / static_cast<float>(length)) * (1.0f - shape);
}

void MiniCloneEnvelope::rampTo(float newTarget, std::int64_t frames, float newCurve) noexcept
{
    target = newTarget;
    if (frames != 0)
        slope = (newTarget - value) / static_cast<float>(frames);
    else
    {
        value = newTarget;
        slope = 0.0f;
    }
    framesLeft = frames;
    curve = newCurve;
}

void MiniCloneEnvelope::start(const MiniCloneEnvelopeSettings& s, float fs) noexcept
{
    attackLength = std::max<std::int64_t>(0, static_cast<std::int64_t>(s.attack * fs));
    decayLength = std::max<std::int64_t>(0, static_cast<std::int64_t>(s.decay * fs));
    releaseLength = std::max<std::int64_t>(0, static_cast<std::int64_t>(s.release * fs));
    sustain = s.sustain;
    attackCurve = curveFactor(attackLength, s.attackShape);
    decayCurve = curveFactor(decayLength, s.decayShape);
    releaseCurve = curveFactor(releaseLength, s.releaseShape);
    finished = 0;
    stage = attackStage;
    value = 0.0f;
    rampTo(1.0f, attackLength, attackCurve);
}

void MiniCloneEnvelope::setSegmentLength(int stageIndex, std::int64_t length) noexcept
{
    std::int64_t* stored = stageIndex == attackStage ? &attackLength
                           : stageIndex == decayStage ? &decayLength
                           : stageIndex == releaseStage ? &releaseLength
                                                        : nullptr;
    if (!stored)
        return;
    length = std::max<std::int64_t>(0, length);
    if (stage == stageIndex)
    {
        const std::int64_t n = std::max<std::int64_t>(1, framesLeft + length - *stored);
        slope = (target - value) / static_cast<float>(n);
        curve = curveFactor(n, 0.95f);
        framesLeft = n;
    }
    *stored = length;
}

void MiniCloneEnvelope::setSustain(float level) noexcept
{
    sustain = level;
    if (stage == decayStage)
    {
        target = level;
        if (framesLeft > 0)
            slope = (level - value) / static_cast<float>(framesLeft);
        else
        {
            value = level;
            slope = 0.0f;
        }
        curve = curveFactor(framesLeft, 0.95f);
    }
    else if (stage == sustainStage)
        rampTo(level, 64, 1.0f);
}

void MiniCloneEnvelope::release() noexcept
{
    stage = releaseStage;
    rampTo(0.0f, releaseLength, releaseCurve);
}

void MiniCloneEnvelope::fadeOut(std::int64_t frames) noexcept
{
    stage = releaseStage;
    rampTo(0.0f, std::max<std::int64_t>(0, frames), 0.995f);
}

void MiniCloneEnvelope::nextSegment() noexcept
{
    switch (stage)
    {
    case attackStage:
        stage = decayStage;
        target = sustain;
        framesLeft = decayLength;
        curve = decayCurve;
        if (decayLength != 0)
            slope = (sustain - value) / static_cast<float>(decayLength);
        else
        {
            value = sustain;
            slope = 0.0f;
        }
        break;
    case decayStage:
    case sustainStage:
        // The sustain level is held for 1e9 frames, then renewed.
        stage = sustainStage;
        target = sustain;
        framesLeft = 1000000000;
        slope = (sustain - value) / 1e9f;
        curve = 1.0f;
        break;
    default:
        if (value < 1e-4f)
            finished = 1;
        target = 0.0f;
        framesLeft = 64;
        slope = (0.0f - value) * 0.015625f;
        curve = 1.0f;
        break;
    }
}

void MiniCloneEnvelope::render(float* out, std::int64_t frames) noexcept
{
    std::int64_t i = 0;
    while (i < frames)
    {
        if (finished)
        {
            std::fill(out + i, out + frames, 0.0f);
            return;
        }
        const std::int64_t m = std::min(framesLeft + 1, frames - i);
        float k = slope;
        std::int64_t n = framesLeft;
        for (std::int64_t j = 0; j < m; ++j)
        {
            out[i + j] = target - k * static_cast<float>(n);
            k *= curve;
            --n;
        }
        if (m > 0)
            value = out[i + m - 1];
        slope = k;
        framesLeft = n;
        i += m;
        if (framesLeft < 0)
        {
            nextSegment();
            if (finished)
            {
                std::fill(out + i, out + frames, 0.0f);
                return;
            }
        }
    }
}
} // namespace Olvex::J5M

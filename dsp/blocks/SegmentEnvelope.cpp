#include "dsp/blocks/SegmentEnvelope.h"

namespace Olvex::J5M
{
void SegmentEnvelope::segment(float newTarget, std::int64_t steps, float newCurve) noexcept
{
    target = newTarget;
    curve = newCurve;
    remaining = steps;
    if (steps != 0)
        increment = (newTarget - level) / static_cast<float>(steps);
    else
    {
        level = newTarget;
        increment = 0.0f;
    }
}

void SegmentEnvelope::rampTo(float newTarget, std::int64_t steps, float newCurve) noexcept
{
    segment(newTarget, steps, newCurve);
}

void SegmentEnvelope::releaseOver(std::int32_t frames) noexcept
{
    stage = kRelease;
    target = 0.0f;
    curve = 1.0f;
    if (frames > 0)
    {
        remaining = frames;
        increment = (0.0f - level) / static_cast<float>(frames);
    }
    else
    {
        level = 0.0f;
        increment = 0.0f;
        remaining = 0;
    }
    gate = false;
}

void SegmentEnvelope::enterFirstStage() noexcept
{
    if (lengths[kDelay] != 0)
    {
        stage = kDelay;
        target = 0.0f;
        increment = 0.0f;
        curve = 1.0f;
        remaining = lengths[kDelay];
        return;
    }
    stage = kAttack;
    segment(1.0f, lengths[kAttack], attackCurve);
}

void SegmentEnvelope::start() noexcept
{
    gate = true;
    restart();
}

void SegmentEnvelope::restart() noexcept
{
    level = 0.0f;
    target = 0.0f;
    increment = 0.0f;
    remaining = 0;
    enterFirstStage();
}

void SegmentEnvelope::noteOff() noexcept
{
    if (mode != kModeOneShot)
    {
        stage = kRelease;
        segment(0.0f, lengths[kRelease], releaseCurve);
    }
    gate = false;
}

// From -> to:
//   delay -> attack (to 1); attack -> decay 1 (to decay1Level); decay 1 -> decay 2 (to
//   sustainLevel); decay 2 -> sustain (sustaining mode; the level stays where decay 2 ended)
//   or release (loop, one-shot); sustain stays; release -> first stage (loop with the gate
//   held), else the 64-step glide to 0 again, which is how the envelope rests.
void SegmentEnvelope::advanceStage() noexcept
{
    switch (stage)
    {
    case kDelay:
        stage = kAttack;
        segment(1.0f, lengths[kAttack], attackCurve);
        break;
    case kAttack:
        stage = kDecay1;
        segment(decay1Level, lengths[kDecay1], decay1Curve);
        break;
    case kDecay1:
        stage = kDecay2;
        segment(sustainLevel, lengths[kDecay2], decay2Curve);
        break;
    case kDecay2:
        if (mode == kModeSustaining)
        {
            stage = kSustain;
            target = sustainLevel;
        }
        else
        {
            stage = kRelease;
            segment(0.0f, lengths[kRelease], releaseCurve);
        }
        break;
    case kSustain: break;
    default:
        if (mode == kModeLoop && gate)
        {
            level = 0.0f;
            target = 0.0f;
            increment = 0.0f;
            remaining = 0;
            enterFirstStage();
        }
        else
        {
            stage = kRelease;
            target = 0.0f;
            curve = 1.0f;
            remaining = kRestSteps;
            increment = (0.0f - level) * 0.015625f;
        }
        break;
    }
}
} // namespace Olvex::J5M

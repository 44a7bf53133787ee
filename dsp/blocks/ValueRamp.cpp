#include "ValueRamp.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
void ValueRamp::init(float v) noexcept
{
    tolerance = 0.0f;
    timeMs = 30.0f;
    sampleRate = 44100.0f;
    updateStep();
    reset(v);
}

void ValueRamp::reset(float v) noexcept
{
    current = goal = v;
    settled = true;
    gliding = false;
}

void ValueRamp::setSampleRate(float fs) noexcept
{
    sampleRate = fs;
    updateStep();
}

void ValueRamp::setTimeMs(float ms) noexcept
{
    timeMs = ms;
    updateStep();
}

void ValueRamp::updateStep() noexcept
{
    const float ticks = timeMs / 1000.0f * sampleRate;
    stepSize = ticks > 1.0f ? 1.0f / ticks : 1.0f; // also catches NaN
}

float ValueRamp::toleranceFor(float v) const noexcept
{
    const float u = std::nextafter(v, 2.0f * v);
    return std::max(2.0f * std::fabs(u - v), 0.01f * std::fabs(v - current));
}

void ValueRamp::setTarget(float v) noexcept
{
    if (v == goal || !std::isfinite(v))
        return;
    goal = v;
    tolerance = toleranceFor(v);
    settled = tolerance >= std::fabs(v - current);
    gliding = !settled;
    if (settled)
        current = v;
}

void ValueRamp::glideStep() noexcept
{
    current += (goal - current) * stepSize;
    settled = tolerance >= std::fabs(goal - current);
    if (settled)
    {
        current = goal;
        gliding = false;
    }
}

void ValueRamp::updateTolerance() noexcept { tolerance = toleranceFor(goal); }

bool ValueRamp::updateSettled() noexcept
{
    settled = tolerance >= std::fabs(goal - current);
    return settled;
}
} // namespace Olvex::J5M

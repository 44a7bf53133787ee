#include "dsp/synths/patch/StepModulator.h"

#include "dsp/core/J5Random.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
// Enough passes to cross every point of the shape twice; a loop of zero total width (or a rate
// above a whole shape per tick) would otherwise never find a segment with phase left.
constexpr int maxSegmentSteps = 2 * ModulatorShape::maxPoints + 2;
} // namespace

void StepModulator::setSegment(int k) noexcept
{
    const ModulatorShape::Point* pt = params->shape.points;
    if (params->stepMode)
    {
        value = depthFactor * pt[k].y;
        slope = 0.0f;
        return;
    }
    value = depthFactor * pt[k + 1].y;
    const float width = pt[k + 1].x - pt[k].x;
    slope = width > 0.0f ? -(depthFactor * (pt[k + 1].y - pt[k].y) / width) : 0.0f;
}

void StepModulator::hold(int k) noexcept
{
    point = k - 1;
    value = depthFactor * params->shape.points[k].y;
    slope = 0.0f;
    remaining = rate * 100.0f;
}

void StepModulator::start(ModulatorParams* p, bool firstNote) noexcept
{
    params = p;
    if (!p)
    {
        value = slope = remaining = level = levelIncrement = 0.0f;
        return;
    }
    snapshot = p->changeCounter;
    randomRateFactor = p->randomRate > 0.0f ? std::exp(static_cast<double>(randomBipolar() * p->randomRate)) : 1.0;
    depthFactor = p->randomDepth > 0.0f ? 1.0f - randomUnipolar() * p->randomDepth : 1.0f;
    rate = static_cast<float>(randomRateFactor * p->cyclesPerTick);

    double phase = p->initialPhase(firstNote);
    if (p->randomStart > 0.0f)
    {
        double r = static_cast<double>(randomUnipolar() * p->randomStart);
        const int q = p->shape.startSteps;
        if (p->stepMode && q > 1)
            r = std::floor(r * q) / q;
        phase += r;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    const float x = static_cast<float>(phase);
    const int i = p->segmentAt(x);
    point = i;
    // A start before the first point (a shape whose first x is above 0) begins at the segment's
    // start: the walk never reads the line beyond its two points.
    const float length = p->shape.points[i + 1].x - p->shape.points[i].x;
    remaining = std::clamp(p->shape.points[i + 1].x - x, 0.0f, std::max(0.0f, length));
    setSegment(i);

    if (p->on)
    {
        if (p->delay > 0.0f || p->fadeIncrement < 1.0f)
        {
            // Climbs through the delay, crosses 0 when it is over and reaches 1 after the fade.
            levelIncrement = p->fadeIncrement;
            level = -p->delay * p->fadeIncrement;
        }
        else
        {
            levelIncrement = 0.0f;
            level = 1.0f;
        }
    }
    else
        level = levelIncrement = 0.0f;
}

void StepModulator::nextSegment() noexcept
{
    if (!params)
        return;
    const ModulatorShape& s = params->shape;
    for (int pass = 0; pass < maxSegmentSteps; ++pass)
    {
        const int k = point + 1;
        point = k;
        if (k < s.loopEnd)
        {
            remaining += s.points[k + 1].x - s.points[k].x;
            if (remaining > 0.0f)
            {
                setSegment(k);
                return;
            }
            continue;
        }
        if (k == s.loopEnd && s.loopStart < s.loopEnd)
        {
            point = s.loopStart;
            if (params->randomDepth > 0.0f)
                depthFactor = 1.0f - randomUnipolar() * params->randomDepth;
            if (params->randomRate > 0.0f)
                randomRateFactor = std::exp(static_cast<double>(randomBipolar() * params->randomRate));
            rate = static_cast<float>(randomRateFactor * params->cyclesPerTick);
            remaining += s.points[point + 1].x - s.points[point].x;
            if (remaining > 0.0f)
            {
                setSegment(point);
                return;
            }
            continue;
        }
        hold(k < s.count ? k : s.count - 1);
        return;
    }
    hold(point + 1 < s.count ? point + 1 : s.count - 1);
}

void StepModulator::release() noexcept
{
    if (!params || params->shape.loopEnd >= params->shape.count - 1)
        return;
    point = params->shape.loopEnd;
    nextSegment();
}

void StepModulator::update() noexcept
{
    if (!params || snapshot == params->changeCounter)
        return;
    snapshot = params->changeCounter;
    rate = static_cast<float>(params->cyclesPerTick * randomRateFactor);
    if (params->on)
    {
        // A modulator switched on while its voices run.
        if (level == 0.0f && levelIncrement == 0.0f)
            level = 1.0f;
    }
    else
        level = levelIncrement = 0.0f;
}

void StepModulator::holdCurrent() noexcept
{
    if (!params)
        return;
    const int k = point >= 0 && point < params->shape.count ? point : 0;
    value = depthFactor * params->shape.points[k].y;
    slope = 0.0f;
    remaining = rate * 100.0f;
    point = k - 1;
}

float StepModulator::advance() noexcept
{
    if (level < 1.0f)
    {
        level += levelIncrement;
        if (level > 1.0f)
            level = 1.0f;
        if (level < 0.0f)
            return 0.0f;
    }
    remaining -= rate;
    if (remaining < 0.0f)
        nextSegment();
    return (value + slope * remaining) * level;
}
} // namespace Olvex::J5M

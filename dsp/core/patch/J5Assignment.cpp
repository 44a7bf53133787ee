#include "dsp/core/patch/J5Assignment.h"

namespace Olvex::J5M
{
J5Assignment::~J5Assignment()
{
    // Free the rest of the chain one by one, so a long chain read from a state cannot recurse deeply.
    std::unique_ptr<J5Assignment> next = std::move(chainNext);
    while (next)
        next = std::move(next->chainNext);
}

void J5Assignment::append(J5Assignment* other)
{
    if (!other || other == this)
        return;
    J5Assignment* last = this;
    while (last->chainNext)
        last = last->chainNext.get();
    last->chainNext.reset(other);
}

float J5Assignment::apply(float x) noexcept
{
    if (!active)
        return -1.0f;
    replaceable = false;
    const bool release = x < 0.0f;
    switch (mode)
    {
        case switched: value = x; return x >= 0.5f ? maximum : minimum;
        case raw: value = x; return x;
        case passThrough:
        case modeG:
        case modeD: return x;
        case momentaryOn:
            if (release)
                return -1.0f;
            value = 1.0f;
            return maximum;
        case trigger:
            value = release ? 0.0f : 1.0f;
            return release ? -1.0f : maximum;
        case toggle:
            if (release)
                return -1.0f;
            if (value == 1.0f)
            {
                value = 0.0f;
                return minimum;
            }
            value = 1.0f;
            return maximum;
        case hold:
            value = release ? 0.0f : 1.0f;
            return release ? minimum : maximum;
        case velocity:
            if (release)
            {
                value = 0.0f;
                return -1.0f;
            }
            value = 1.0f;
            return minimum + (maximum - minimum) * x;
        case scaled:
        default: value = x; return minimum + (maximum - minimum) * x;
    }
}

float J5Assignment::restart() noexcept
{
    if (!active)
        return -1.0f;
    value = 0.0f;
    return minimum;
}
} // namespace Olvex::J5M

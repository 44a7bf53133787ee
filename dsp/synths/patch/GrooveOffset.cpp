#include "dsp/synths/patch/GrooveOffset.h"

#include <cmath>

namespace Olvex::J5M
{
void GrooveOffset::setBeatsPerBar(double beats) noexcept
{
    const double steps = beats * 4.0 + 0.1;
    // A zero step count would divide by zero in getOffset; bars below a sixteenth keep one step.
    stepCount = steps >= 1.0 ? (steps < 1.0e6 ? static_cast<std::int32_t>(steps) : 1000000) : 1;
}

void GrooveOffset::setOffsets(const float* groove) noexcept
{
    if (!groove)
        return;
    for (int i = 0; i < 16; ++i)
        offsets[i] = groove[i];
    offsets[16] = offsets[0];
}

double GrooveOffset::getOffset(double beatPosition) const noexcept
{
    const double p = beatPosition * 4.0;
    if (!(std::fabs(p) < 2.0e9))
        return offsets[0];
    const auto step = static_cast<std::int64_t>(p);
    // Only the low four bits: a bar of more than 16 steps wraps within the 16 offsets.
    const int index = static_cast<int>((step % stepCount) & 15);
    const double frac = p - static_cast<double>(step);
    return offsets[index] + frac * (static_cast<double>(offsets[index + 1]) - offsets[index]);
}
} // namespace Olvex::J5M

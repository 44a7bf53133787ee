#include "GrooveOffset.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
void GrooveOffset::setBeatsPerBar(double beats) noexcept
{
    if (!std::isfinite(beats) || beats <= 0.0)
        return;
    stepCount = static_cast<std::int32_t>(std::clamp(beats * 4.0 + 0.1, 1.0, 16.0));
}

void GrooveOffset::setOffsets(const float* record) noexcept
{
    if (record == nullptr)
        return;
    for (int i = 0; i < 16; ++i)
        offsets[i] = std::isfinite(record[i]) ? record[i] : 0.0f;
    offsets[16] = offsets[0];
}

float GrooveOffset::getOffset(double position) const noexcept
{
    if (!std::isfinite(position))
        return 0.0f;
    const double quarter = std::clamp(4.0 * position, -1e15, 1e15);
    const double k = std::floor(quarter);
    const auto count = static_cast<std::int64_t>(std::max(1, stepCount));
    std::int64_t index = static_cast<std::int64_t>(k) % count;
    index = std::clamp<std::int64_t>(index, 0, 15);
    const auto f = static_cast<float>(quarter - k);
    return offsets[index] + f * (offsets[index + 1] - offsets[index]);
}
} // namespace Olvex::J5M

#include "ui/panels/WaveformItemProvider.h"

#include <algorithm>

namespace Znt
{
WaveformItemProvider::WaveformItemProvider(int length)
{
    const auto n = std::max(length, 0);
    positive.resize(static_cast<std::size_t>(n));
    negative.resize(static_cast<std::size_t>(n));
    const auto n2 = static_cast<std::int64_t>(n) * n;
    for (std::int64_t i = 0; i < n; ++i)
    {
        const float v = static_cast<float>(i * i) / static_cast<float>(n2);
        positive[static_cast<std::size_t>(i)] = v;
        negative[static_cast<std::size_t>(i)] = -v;
    }
}

float WaveformItemProvider::getSample(std::uint64_t index)
{
    const std::uint64_t n = positive.size();
    if (index >= n)
        return 0.0f; // out of range reads 0 rather than raising through the script engine
    std::uint64_t j = index + static_cast<std::uint64_t>(rotation);
    if (j >= n)
        j -= n;
    return peakMode == 1 ? negative[j] : positive[j];
}

void WaveformItemProvider::setSample(std::int32_t, std::uint64_t index, float value)
{
    if (index >= positive.size())
        return;
    if (value == 0.0f)
    {
        positive[index] = 0.0f;
        negative[index] = 0.0f;
    }
    else if (value > 0.0f)
        positive[index] = value;
    else
        negative[index] = value;
}

int WaveformItemProvider::shiftSamples()
{
    const int before = rotation;
    if (++rotation >= static_cast<std::int32_t>(positive.size()))
        rotation = 0;
    return before;
}
} // namespace Znt

#include "dsp/blocks/reverb/GlidingAllpassChainLine.h"

#include "dsp/blocks/BlockLimits.h"

#include <algorithm>

namespace Olvex::J5M
{
void GlidingAllpassChainLine::setLength(std::int32_t n)
{
    n = std::max<std::int32_t>(n, 2);
    length = n;
    maxIndex = n - 1;
    maxDelay = static_cast<float>(n - 1);
    reset();
}

void GlidingAllpassChainLine::reset()
{
    write = 0;
    const auto size = static_cast<std::size_t>(length) + 1;
    for (int j = 0; j < stages; ++j)
    {
        if (store[j].size() != size)
            std::vector<float>(size).swap(store[j]);
        else
            std::fill(store[j].begin(), store[j].end(), 0.0f);
        view[j] = store[j].data();
    }
}

void GlidingAllpassChainLine::clear() noexcept
{
    for (auto& s : store)
        std::fill(s.begin(), s.end(), 0.0f);
    write = 0;
}

void GlidingAllpassChainLine::setDelay(int j, bool immediate, float x) noexcept
{
    const float target = limitTo(x + 1.0f, 1.0f, maxDelay);
    if (immediate)
    {
        delay[j] = target;
        step[j] = 0.0f;
        if (j == 0)
            glideCount = 0;
        return;
    }
    step[j] = (target - delay[j]) / static_cast<float>(glideSamples);
    if (j == 0)
        glideCount = glideSamples;
}
} // namespace Olvex::J5M

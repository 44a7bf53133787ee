#include "dsp/blocks/reverb/AllpassChainLine.h"

#include "dsp/blocks/BlockLimits.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
template <typename Line>
void allocateLine(Line& line, std::int32_t n)
{
    n = std::max<std::int32_t>(n, 1);
    line.length = n;
    line.maxIndex = n - 1;
    line.write = 0;
    const auto size = static_cast<std::size_t>(n) + 1;
    for (int j = 0; j < Line::stages; ++j)
    {
        if (line.store[j].size() != size)
            std::vector<float>(size).swap(line.store[j]);
        else
            std::fill(line.store[j].begin(), line.store[j].end(), 0.0f);
        line.view[j] = line.store[j].data();
    }
}

template <typename Line>
void clearLine(Line& line) noexcept
{
    for (auto& s : line.store)
        std::fill(s.begin(), s.end(), 0.0f);
    line.write = 0;
}

/** trunc(x) + 1, 1 when the truncation is negative, capped at maxIndex. NaN counts as negative. */
std::int32_t wholeDelay(float x, std::int32_t maxIndex) noexcept
{
    const float limited = limitTo(x, -1.0f, static_cast<float>(maxIndex));
    const auto n = static_cast<std::int32_t>(limited);
    return std::min(n < 0 ? 1 : n + 1, std::max(maxIndex, 1));
}
} // namespace

void AllpassChainLine::setLength(std::int32_t n) { allocateLine(*this, n); }
void AllpassChainLine::reset() { allocateLine(*this, length); }
void AllpassChainLine::clear() noexcept { clearLine(*this); }
void AllpassChainLine::setDelay(int j, float x) noexcept { delay[j] = wholeDelay(x, maxIndex); }

void ModulatedAllpassChainLine::setLength(std::int32_t n) { allocateLine(*this, n); }
void ModulatedAllpassChainLine::reset() { allocateLine(*this, length); }
void ModulatedAllpassChainLine::clear() noexcept { clearLine(*this); }
void ModulatedAllpassChainLine::setDelay(int j, float x) noexcept { delay[j] = wholeDelay(x, maxIndex); }

float dampingCoefficient(float x) noexcept
{
    const float xc = limitTo(x, 0.0004f, 1.0f);
    const float theta = xc > 0.999f ? 1.5692255f : xc * 1.5707964f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    return (c - s) / (c + s);
}
} // namespace Olvex::J5M

#include "kernel/Decimator.h"

namespace Tolvane
{
namespace
{
// Side tap met by even input 2(m - j) in output m: the tap of offset |17 - 2j|.
constexpr std::array<float, 18> makeSideTaps() noexcept
{
    std::array<float, 18> g{};
    for (int j = 0; j < 18; ++j)
    {
        const int offset = j < 9 ? 17 - 2 * j : 2 * j - 17;
        g[static_cast<std::size_t>(j)] = Decimator::taps[static_cast<std::size_t>((offset + 1) / 2)];
    }
    return g;
}
constexpr std::array<float, 18> sideTaps = makeSideTaps();

// The odd input of pair m meets the centre tap in output m + 9.
constexpr int centreDelay = 9;
} // namespace

void Decimator::process(const float* input, float* output, int outFrames) noexcept
{
    auto s = state;
    for (int m = 0; m < outFrames; ++m)
    {
        const float even = input[2 * m];
        const float odd = input[2 * m + 1];
        const float y = sideTaps[0] * even + s[0];
        for (std::size_t k = 0; k + 1 < s.size(); ++k)
            s[k] = s[k + 1] + sideTaps[k + 1] * even;
        s[s.size() - 1] = sideTaps[17] * even;
        s[centreDelay - 1] += taps[0] * odd;
        output[m] = y;
    }
    state = s;
}
} // namespace Tolvane

#include "dsp/blocks/reverb/HouseholderNetwork.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
bool HouseholderNetwork::setLengths(float a, float b, float c)
{
    std::int32_t next[lines];
    float scale = a * b;
    for (int k = 0; k < lines; ++k)
    {
        const float v = scale + 0.5f;
        if (!(v >= 1.0f && v < static_cast<float>(maxLength) + 1.0f))
            return false;
        next[k] = static_cast<std::int32_t>(v);
        scale *= c;
    }
    for (int k = 0; k < lines; ++k)
    {
        length[k] = next[k];
        const auto size = static_cast<std::size_t>(next[k]);
        if (store[k].size() != size)
            std::vector<float>(size).swap(store[k]);
        else
            std::fill(store[k].begin(), store[k].end(), 0.0f);
        index[k] = 0;
        for (int j = 0; j < lines; ++j)
            matrix[k][j] = j == k ? 1.0f : -1.0f;
    }
    return true;
}

void HouseholderNetwork::setDecay(float x) noexcept
{
    if (!(x >= 0.0f))
        x = 0.0f;
    feedback = 1.0f - std::exp(-8.5f * x);
}
} // namespace Olvex::J5M

#pragma once

#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** Four plain delay lines whose outputs are mixed through the scaled Householder matrix
    I - J/2 (orthogonal, so the loop gain is the feedback) and fed back with the mono input.
    Line lengths follow a geometric series. setLengths allocates; process never does. */
struct HouseholderNetwork
{
    static constexpr int lines = 4;
    /** Longest line accepted, in samples (over a minute at 192 kHz). */
    static constexpr std::int32_t maxLength = 1 << 24;

    /** length[k] = trunc(a b c^k + 0.5). Every length must come out 1 .. maxLength: otherwise
        nothing changes and the result is false (a line of length 0 would have no storage). */
    bool setLengths(float a, float b, float c);
    /** feedback = 1 - exp(-8.5 x), x of 0 or more (a negative x would give a growing loop). */
    void setDecay(float x) noexcept;

    /** One mono sample; returns the sum of the four line outputs. Silent before setLengths. */
    float process(float x) noexcept
    {
        if (length[0] == 0)
            return 0.0f;
        float y[lines];
        for (int k = 0; k < lines; ++k)
            y[k] = store[k][static_cast<std::size_t>(index[k])];
        for (int k = 0; k < lines; ++k)
        {
            float sum = 0.0f;
            for (int j = 0; j < lines; ++j)
                sum += matrix[k][j] * y[j];
            store[k][static_cast<std::size_t>(index[k])] = x + 0.5f * feedback * sum;
            if (++index[k] >= length[k])
                index[k] = 0;
        }
        return y[0] + y[1] + y[2] + y[3];
    }

    std::vector<float> store[lines];
    std::int32_t index[lines] = {};
    std::int32_t length[lines] = {};
    float matrix[lines][lines] = {};
    float feedback = 0.0f;
};
} // namespace Olvex::J5M

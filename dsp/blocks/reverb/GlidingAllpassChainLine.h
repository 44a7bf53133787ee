#pragma once

#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** The allpass chain line whose six stage delays are fractional and glide to new values over
    8000 samples (at every sample rate), so a tank can change its size while sound is in it.
    Only stage 0's setter starts or stops a glide; the owner sets stage 0 first. */
struct GlidingAllpassChainLine
{
    static constexpr int stages = 6;
    static constexpr std::int32_t glideSamples = 8000;

    void setLength(std::int32_t n);
    /** setLength with the current length. */
    void reset();
    void clear() noexcept;

    void setCoefficient(int j, float g) noexcept { coefficient[j] = g; }
    [[nodiscard]] float getCoefficient(int j) const noexcept { return coefficient[j]; }
    /** Target min(maxDelay, max(1, x + 1)) for stage j, reached at once or over 8000 samples. */
    void setDelay(int j, bool immediate, float x) noexcept;

    float process(float x) noexcept
    {
        if (glideCount > 0)
        {
            for (int j = 0; j < stages; ++j)
                delay[j] += step[j];
            --glideCount;
        }
        float u = x + bias;
        for (int j = 0; j < stages; ++j)
        {
            std::int32_t r = write + static_cast<std::int32_t>(delay[j]);
            if (r > maxIndex)
                r -= length;
            float* s = view[j];
            const float t = s[r] - coefficient[j] * u;
            s[write] = coefficient[j] * t + u;
            u = t;
            if (j == 2)
                tap = t;
        }
        write = write < 1 ? maxIndex : write - 1;
        return u;
    }

    float coefficient[stages] = {};
    float delay[stages] = {}; ///< samples, 1 .. length - 1
    float step[stages] = {};  ///< per-sample change while the glide runs
    std::int32_t glideCount = 0;
    float tap = 0.0f;
    float bias = 1e-18f;
    float* view[stages] = {};
    std::int32_t length = 0;
    std::int32_t maxIndex = 0;
    float maxDelay = 0.0f;
    std::int32_t write = 0;
    std::vector<float> store[stages];
};
} // namespace Olvex::J5M

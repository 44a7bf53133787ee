#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Olvex::J5M
{
/** Octave-up shifter of the plate reverb: four read heads a quarter buffer apart replay the
    buffer at twice the speed under triangular windows that are 0 where a head passes the writer.
    The feedback sends the shifted signal back in, so it climbs further octaves. */
struct OctaveShifter
{
    std::uint64_t write = 0;
    std::vector<float> buffer;
    std::uint64_t heads[4] = {1, 0, 0, 0};
    float windowScale = 0.0f;

    /** Length trunc(0.75 fs); only a changed length resizes, restarts the writer and re-places
        the heads. Allocates. */
    void prepare(float fs)
    {
        const auto m = static_cast<std::uint64_t>(static_cast<std::int32_t>(0.75f * fs));
        if (m == 0 || buffer.size() == m)
            return;
        buffer.assign(m, 0.0f);
        write = 0;
        heads[0] = 1 % m;
        heads[1] = m / 4;
        heads[2] = m / 2;
        heads[3] = 3 * m / 4;
        windowScale = 2.0f / static_cast<float>(m);
    }
    void clear() noexcept { std::fill(buffer.begin(), buffer.end(), 0.0f); }

    /** One sample: returns the shifted output y and writes x + fb y. */
    float shift(float x, float fb) noexcept
    {
        const std::uint64_t m = buffer.size();
        if (m == 0)
            return 0.0f;
        float sum = 0.0f;
        for (std::uint64_t& h : heads)
        {
            const float u = buffer[h] + buffer[(h + 1) % m];
            h = (h + 2) % m;
            const std::int32_t d = std::abs(static_cast<std::int32_t>(h) - static_cast<std::int32_t>(write));
            const std::int32_t half = static_cast<std::int32_t>(m / 2);
            const std::int32_t tri = d < half ? d : static_cast<std::int32_t>(m) - d;
            sum += static_cast<float>(tri) * windowScale * u;
        }
        const float y = 0.25f * sum;
        buffer[write] = x + fb * y;
        if (++write >= m)
            write = 0;
        return y;
    }
};
} // namespace Olvex::J5M

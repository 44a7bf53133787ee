#include "dsp/core/J5SampleConversion.h"

#include "dsp/core/J5Random.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float int16Scale = 1.0f / 32768.0f;
constexpr float int24Scale = 1.0f / 8388608.0f;

inline std::int32_t readInt24(const std::uint8_t* p, bool bigEndian) noexcept
{
    const std::uint32_t u = bigEndian ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8)
                                      : (std::uint32_t{p[2]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[0]} << 8);
    return static_cast<std::int32_t>(u) >> 8; // sign from the top byte
}
} // namespace

void int16ToFloat(float* out, const std::int16_t* in, std::int64_t count, std::int64_t stride) noexcept
{
    for (std::int64_t i = 0; i < count; ++i)
        out[i * stride] = static_cast<float>(in[i]) * int16Scale;
}

void addInt16ToFloat(float* out, const std::int16_t* in, std::int64_t count, std::int64_t stride) noexcept
{
    for (std::int64_t i = 0; i < count; ++i)
        out[i * stride] += static_cast<float>(in[i]) * int16Scale;
}

void int24ToFloat(float* out, const std::uint8_t* in, std::int64_t count, bool bigEndian, std::int64_t stride) noexcept
{
    for (std::int64_t i = 0; i < count; ++i)
        out[i * stride] = static_cast<float>(readInt24(in + 3 * i, bigEndian)) * int24Scale;
}

void addInt24ToFloat(float* out, const std::uint8_t* in, std::int64_t count, bool bigEndian, std::int64_t stride) noexcept
{
    for (std::int64_t i = 0; i < count; ++i)
        out[i * stride] += static_cast<float>(readInt24(in + 3 * i, bigEndian)) * int24Scale;
}

void floatToInt24(std::uint8_t* out, const float* in, std::int64_t count, bool dither) noexcept
{
    float previous = 0.0f;
    for (std::int64_t i = 0; i < count; ++i)
    {
        float s = in[i] * 8388608.0f;
        if (dither)
        {
            const float d = randomUnipolar();
            s += d - previous;
            previous = d;
        }
        std::int32_t stored = 0;
        if (!(s == s)) // NaN stores 0
            stored = 0;
        else if (s < 0.0f)
            stored = s < -8388607.0f ? -8388608 : static_cast<std::int32_t>(s) - 1;
        else
            stored = s >= 8388608.0f ? 8388607 : static_cast<std::int32_t>(s);
        out[3 * i] = static_cast<std::uint8_t>(stored);
        out[3 * i + 1] = static_cast<std::uint8_t>(stored >> 8);
        out[3 * i + 2] = static_cast<std::uint8_t>(stored >> 16);
    }
}

bool hasNoTinyValues(const float* values, std::int64_t count) noexcept
{
    for (std::int64_t i = 0; i < count; ++i)
        if (values[i] != 0.0f && std::fabs(values[i]) < 1e-7f)
            return false;
    return true;
}
} // namespace Olvex::J5M

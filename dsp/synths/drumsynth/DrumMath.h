#pragma once

// Small float helpers of the drum models: fast base-2 logarithm and power for pitch sweeps,
// the kick models' level-by-frequency curve and a sine-cosine pair.

#include <cstdint>
#include <cstring>

namespace Olvex::J5M
{
/** Base-2 logarithm from the float's bit pattern and a rational correction (x > 0). */
inline float fastLog2(float x) noexcept
{
    std::uint32_t n;
    std::memcpy(&n, &x, 4);
    const std::uint32_t mBits = (n & 0x007FFFFFu) | 0x3F000000u;
    float m;
    std::memcpy(&m, &mBits, 4);
    return static_cast<float>(n) * 1.1920928955078125e-7f - 124.22552f - 1.4980303f * m - 1.72588f / (0.35208872f + m);
}

/** 2^p built in the bit pattern; p below -126 counts as -126. */
inline float fastPow2(float p) noexcept
{
    const float q = p < -126.0f ? -126.0f : (p > 127.0f ? 127.0f : p);
    const float z = q - static_cast<float>(static_cast<std::int32_t>(q)) + (p < 0.0f ? 1.0f : 0.0f);
    const float bitsAsFloat = 8388608.0f * (q + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z);
    const std::uint32_t bits = bitsAsFloat > 0.0f ? static_cast<std::uint32_t>(bitsAsFloat) : 0u;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

/** d^k through fastPow2(k fastLog2(d)); 0 for d <= 0. */
inline float fastPower(float d, float k) noexcept { return d > 0.0f ? fastPow2(k * fastLog2(d)) : 0.0f; }

/** The kick models' level over a sweep's frequency (Hz). Above 375 Hz the level moves to
    highLevel (fully at 750 Hz) unless highOff; between 60 and 1125 Hz midLevel weighs in
    (fully 100..750 Hz). below60 is set when f < 60; the caller then stops using the curve. */
float levelByFrequency(float frequency, float highLevel, float midLevel, bool highOff, bool& below60) noexcept;

struct SinCos
{
    float sin;
    float cos;
};
/** Sine and cosine of one angle (radians), for building the drum tables. */
SinCos sincosPair(float angle) noexcept;
} // namespace Olvex::J5M

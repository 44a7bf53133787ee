#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** A key or velocity range with linear fades at both ends: getGain is 0 outside low..high,
    rises over the low fade, falls over the high fade and is 1 between. A fade of width w covers
    w + 1 steps. */
struct KeyVelocityZone
{
    void setLow(std::int32_t n) noexcept { low = n; }
    void setHigh(std::int32_t n) noexcept { high = n; }
    /** Fade width in keys or velocity steps (0 = no fade; negative widths count as 0). */
    void setLowFade(float width) noexcept { lowFade = 1.0f / (widthOrZero(width) + 1.0f); }
    void setHighFade(float width) noexcept { highFade = 1.0f / (widthOrZero(width) + 1.0f); }

    /** 0..1 for key (or velocity) k. Where the fades overlap, a rising fade still below 1 wins. */
    [[nodiscard]] float getGain(std::int32_t k) const noexcept
    {
        if (k < low || k > high)
            return 0.0f;
        const float g = static_cast<float>(k - low + 1) * lowFade;
        if (g < 1.0f)
            return g;
        const float h = static_cast<float>(high - k + 1) * highFade;
        return h < 1.0f ? h : 1.0f;
    }

    std::int32_t low = 0;
    std::int32_t high = 127;
    float lowFade = 1.0f;  ///< 1 / (width + 1)
    float highFade = 1.0f;

private:
    /** A width of -1 would divide by zero; NaN and negative widths mean no fade. */
    static float widthOrZero(float width) noexcept { return width > 0.0f ? width : 0.0f; }
};
} // namespace Olvex::J5M

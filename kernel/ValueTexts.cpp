#include "kernel/ValueTexts.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace Tolvane
{
namespace
{
// Integer part of a float without undefined behaviour for NaN or huge values: a host may
// send anything, and a display text must never crash.
std::int64_t integerPart(float v) noexcept
{
    if (!(v == v))
        return 0;
    constexpr float limit = 9.0e18f;
    if (v >= limit)
        return static_cast<std::int64_t>(limit);
    if (v <= -limit)
        return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(v);
}
} // namespace

std::string formatOnOff(float v)
{
    return v <= 0.5f ? "OFF" : "ON";
}

std::string formatPan(float v)
{
    // nearbyint rounds ties to even in the default rounding mode.
    const std::int64_t p = integerPart(std::nearbyint(v * 100.0f));
    if (p == 0)
        return "L";
    if (p == 100)
        return "R";
    if (p == 50)
        return "C";
    return fmt::format("{:02d}:{:02d}", 100 - p, p);
}

std::string formatTime(float seconds)
{
    if (seconds < 0.02f)
        return fmt::format("{:.1f} ms", seconds * 1000.0f);
    if (seconds < 1.0f)
        return fmt::format("{:.0f} ms", seconds * 1000.0f);
    return fmt::format("{:.2f} s", seconds);
}

std::string formatFrequency(float hertz)
{
    if (hertz >= 1000.0f)
        return fmt::format("{:.2f} kHz", hertz * 0.001f);
    return fmt::format("{} Hz", integerPart(hertz + 0.5f));
}

std::string formatDecibels(float decibels)
{
    return fmt::format("{:.1f} dB", decibels);
}

std::string formatTwoDecimals(float v)
{
    return fmt::format("{:.2f}", v);
}

std::string formatIntRange(float v, float min, float max)
{
    const float steps = static_cast<float>(integerPart((max - min) * v + 0.5f));
    return fmt::format("{}", steps + min);
}
} // namespace Tolvane

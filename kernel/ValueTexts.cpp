#include "kernel/ValueTexts.h"

#include "kernel/NumberText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string_view>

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

namespace
{
/** The pan text of a whole percent to the right. */
std::string panOfPercent(std::int64_t p)
{
    if (p == 0)
        return "L";
    if (p == 100)
        return "R";
    if (p == 50)
        return "C";
    return fmt::format("{:02d}:{:02d}", 100 - p, p);
}
} // namespace

std::string formatPan(float v)
{
    // nearbyint rounds ties to even in the default rounding mode.
    return panOfPercent(integerPart(std::nearbyint(v * 100.0f)));
}

std::string formatPanRoundedHalfAway(float v)
{
    return panOfPercent(integerPart(std::round(v * 100.0f)));
}

std::string formatPercent(float percent)
{
    return fmt::format("{} %", std::isfinite(percent) ? integerPart(percent) : 0);
}

bool parsePan(const std::string& text, float& value)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])) != 0)
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0)
        --end;
    const std::string_view t(text.data() + begin, end - begin);
    if (t.size() == 1)
    {
        switch (std::toupper(static_cast<unsigned char>(t[0])))
        {
        case 'L': value = 0.0f; return true;
        case 'C': value = 0.5f; return true;
        case 'R': value = 1.0f; return true;
        default: break;
        }
    }
    double number = 0.0;
    const std::size_t used = parseDoublePrefix(t, number);
    if (used == 0 || !std::isfinite(number))
        return false;
    // "75:25": the right share follows the colon.
    double right = number;
    if (used < t.size() && t[used] == ':' && parseDoublePrefix(t.substr(used + 1), right) == 0)
        return false;
    value = static_cast<float>(std::clamp(right, 0.0, 100.0) / 100.0);
    return true;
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
    return formatFixed(decibels, 1) + " dB";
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

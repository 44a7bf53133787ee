#include "kernel/NumberText.h"

#include "platform/base/TextBlanks.h"

#include <charconv>
#include <cmath>

namespace Tolvane
{
void appendFixed(std::string& text, double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0.0;
    char buffer[400]; // "%.8f" of the largest double needs 309 digits + decimals
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
    {
        text += '0';
        return;
    }
    text.append(buffer, result.ptr);
}

std::string formatFixed(double value, int decimals)
{
    std::string s;
    appendFixed(s, value, decimals);
    return s;
}

std::string formatInt(std::int64_t value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::size_t parseDoublePrefix(std::string_view text, double& result) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    std::size_t start = i;
    if (i < text.size() && text[i] == '+')
        ++i;
    // from_chars refuses a leading '+': skip it, but not "+-".
    if (i > start && i < text.size() && text[i] == '-')
        return 0;
    double v = 0.0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(v))
        return 0;
    result = v;
    return static_cast<std::size_t>(r.ptr - text.data());
}

bool parseDouble(std::string_view text, double& result) noexcept
{
    double v = 0.0;
    std::size_t used = parseDoublePrefix(text, v);
    if (used == 0)
        return false;
    while (used < text.size() && isBlank(text[used]))
        ++used;
    if (used != text.size())
        return false;
    result = v;
    return true;
}

bool parseInt(std::string_view text, std::int64_t& result) noexcept
{
    std::size_t i = 0;
    if (!text.empty() && text[0] == '+')
        i = 1;
    std::int64_t v = 0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.size() == i)
        return false;
    result = v;
    return true;
}
} // namespace Tolvane

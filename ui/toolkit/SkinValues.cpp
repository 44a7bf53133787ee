#include "ui/toolkit/SkinValues.h"

#include "platform/base/TextBlanks.h"
#include "ui/toolkit/PropertiesLoader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace Tolvane::SkinValues
{
namespace
{
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A "%d" at pos: blanks, sign, digits; saturates at the 32-bit limits. Moves pos past it.
bool scanInt(std::string_view s, std::size_t& pos, std::int32_t& out)
{
    std::size_t i = pos;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const std::size_t digits = i;
    std::int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
    {
        v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), std::int64_t{1} << 40);
        ++i;
    }
    if (i == digits)
        return false;
    v = negative ? -v : v;
    out = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
    pos = i;
    return true;
}

// Leading hexadecimal digits (an optional "0x" after blanks, as "%x" reads); low 32 bits kept.
bool scanHex(std::string_view s, std::uint32_t& out)
{
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() && hexDigit(s[i + 2]) >= 0)
        i += 2;
    const std::size_t start = i;
    std::uint32_t v = 0;
    while (i < s.size() && hexDigit(s[i]) >= 0)
        v = (v << 4) | static_cast<std::uint32_t>(hexDigit(s[i++]));
    if (i == start)
        return false;
    out = v;
    return true;
}

// sscanf-like matching of a pattern made of 'D' (an integer), ' ' (any run of blanks, including
// none) and literal characters. True when both integers were read.
bool scanPair(std::string_view s, std::string_view pattern, std::int32_t& a, std::int32_t& b)
{
    std::size_t pos = 0;
    int read = 0;
    for (char p : pattern)
    {
        if (p == 'D')
        {
            if (!scanInt(s, pos, read == 0 ? a : b))
                return false;
            if (++read == 2)
                return true;
        }
        else if (p == ' ')
        {
            while (pos < s.size() && isSpace(s[pos]))
                ++pos;
        }
        else if (pos < s.size() && s[pos] == p)
            ++pos;
        else
            return false;
    }
    return read == 2;
}

Vgui::CColor colorFromHex(std::string_view rest, bool& ok)
{
    std::uint32_t v = 0;
    ok = scanHex(rest, v);
    if (!ok)
        return Vgui::kMagentaCColor;
    if (rest.size() > 6)
        return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v)};
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
}

} // namespace

std::optional<bool> parseBool(std::string_view v)
{
    if (v == "true" || v == "TRUE")
        return true;
    if (v == "false" || v == "FALSE")
        return false;
    return std::nullopt;
}

std::int32_t parseInt(std::string_view v)
{
    if (v.size() > 2 && v[0] == '0' && v[1] == 'x')
    {
        std::uint32_t h = 0;
        if (scanHex(v.substr(2), h))
            return static_cast<std::int32_t>(h);
    }
    std::size_t pos = 0;
    std::int32_t out = 0;
    return scanInt(v, pos, out) ? out : 0;
}

float parseFloat(std::string_view v)
{
    std::size_t i = 0;
    while (i < v.size() && isSpace(v[i]))
        ++i;
    if (i < v.size() && v[i] == '+')
        ++i;
    float out = 0;
    const auto r = std::from_chars(v.data() + i, v.data() + v.size(), out);
    if (r.ec != std::errc() || !std::isfinite(out))
        return 0.f;
    return out;
}

Vgui::CHoriTxtAlign parseAlignment(std::string_view v)
{
    if (v == "center")
        return Vgui::kCenterText;
    if (v == "right")
        return Vgui::kRightText;
    return Vgui::kLeftText;
}

Vgui::CColor parseColor(std::string_view value, const PropertiesLoader* colours)
{
    const std::string_view v = trimmedSpace(value);
    bool ok = false;
    if (!v.empty() && v.front() == '#')
        return colorFromHex(v.substr(1), ok);
    std::string upper(v);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "NONE")
        return Vgui::kTransparentCColor;
    if (colours == nullptr)
        return Vgui::kMagentaCColor;
    const auto it = colours->getTable().find(upper);
    if (it == colours->getTable().end() || it->second.empty() || it->second.front() != '#')
        return Vgui::kMagentaCColor;
    return colorFromHex(std::string_view(it->second).substr(1), ok);
}

Vgui::CPoint parsePoint(std::string_view v, float scale)
{
    std::int32_t a = 0, b = 0;
    for (std::string_view pattern : {std::string_view("DxD"), std::string_view("(D, D)"), std::string_view("D*D")})
        if (scanPair(v, pattern, a, b))
            return {static_cast<double>(static_cast<float>(a) * scale), static_cast<double>(static_cast<float>(b) * scale)};
    if (scanPair(v, "[D, D]", a, b))
        return {static_cast<double>(a), static_cast<double>(b)};
    return {0, 0};
}

Vgui::CPoint clampToScreen(const Vgui::CPoint& point)
{
    return {std::clamp(point.x, -kMaxScreenExtent, kMaxScreenExtent), std::clamp(point.y, -kMaxScreenExtent, kMaxScreenExtent)};
}

FontSpec parseFontSpec(std::string_view spec, float scale)
{
    FontSpec out;
    std::size_t start = 0;
    bool first = true;
    for (std::size_t i = 1; i <= spec.size(); ++i)
    {
        if (i < spec.size() && spec[i] != '-')
            continue;
        const std::string_view part = spec.substr(start, i - start);
        start = i + 1;
        if (first)
        {
            out.name = std::string(part);
            first = false;
            continue;
        }
        std::size_t pos = 0;
        std::int32_t n = 0;
        if (scanInt(part, pos, n))
            out.size = std::trunc(static_cast<double>(static_cast<float>(n) * scale));
        else if (part == "bold")
            out.style += Vgui::kBoldFace;
        else if (part == "italic")
            out.style += Vgui::kItalicFace;
        else if (part == "underline")
            out.style += Vgui::kUnderlineFace;
        else if (part == "strikeout")
            out.style += Vgui::kStrikethroughFace;
    }
    if (spec.empty())
        out.name.clear();
    return out;
}
} // namespace Tolvane::SkinValues

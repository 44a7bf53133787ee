#include "ScratchCurve.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
bool scratchSeparator(char c) noexcept { return c == '\n' || c == '\r' || c == ' ' || c == ',' || c == '\t'; }

/** Reads tokens off a text: each at most 31 characters, ending at ',', a newline or the end. */
class ScratchTokens
{
public:
    ScratchTokens(const char* text, std::size_t length) noexcept : at(text), end(text + length) { skip(); }

    float next() noexcept
    {
        char token[32];
        std::size_t n = 0;
        while (at < end && *at != ',' && *at != '\n')
        {
            if (n < 31)
                token[n++] = *at;
            ++at;
        }
        token[n] = 0;
        skip();
        // Like "%f": leading blanks and a plus sign are allowed; unreadable text gives 0.
        const char* p = token;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '+')
            ++p;
        float value = 0.0f;
        const auto result = std::from_chars(p, token + n, value);
        return result.ec == std::errc() && std::isfinite(value) ? value : 0.0f;
    }

private:
    void skip() noexcept
    {
        while (at < end && scratchSeparator(*at))
            ++at;
    }
    const char* at;
    const char* end;
};

void appendScratchNumber(std::string& out, float value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 4);
    std::size_t n = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text) : 0;
    if (n == 0)
    {
        std::memcpy(text, "0.0000", 6);
        n = 6;
    }
    for (int removed = 0; removed < 3 && n > 0 && text[n - 1] == '0'; ++removed)
        --n;
    out.append(text, n);
}
} // namespace

ScratchCurve::ScratchCurve(std::int32_t n) : points(n), block(new float[1 + 3 * static_cast<std::size_t>(n)]())
{
    std::memcpy(block.get(), &points, 4);
}

std::unique_ptr<ScratchCurve> ScratchCurve::fromArray(const void* source)
{
    if (!source)
        return nullptr;
    std::int32_t n = 0;
    std::memcpy(&n, source, 4);
    if (n < 1 || n > maxPoints)
        return nullptr;
    std::unique_ptr<ScratchCurve> curve(new ScratchCurve(n));
    std::memcpy(curve->block.get() + 1, static_cast<const std::uint8_t*>(source) + 4, 12 * static_cast<std::size_t>(n));
    for (std::size_t i = 1; i <= 3 * static_cast<std::size_t>(n); ++i)
        if (!std::isfinite(curve->block[i]))
            curve->block[i] = 0.0f;
    return curve;
}

std::unique_ptr<ScratchCurve> ScratchCurve::fromText(const char* text, std::size_t length)
{
    if (!text)
        return nullptr;
    ScratchTokens tokens(text, length);
    const float count = tokens.next();
    if (!(count >= 0.5f && count < static_cast<float>(maxPoints) + 0.5f))
        return nullptr;
    const auto n = static_cast<std::int32_t>(std::lround(count));
    std::unique_ptr<ScratchCurve> curve(new ScratchCurve(n));
    for (std::size_t i = 1; i <= 3 * static_cast<std::size_t>(n); ++i)
        curve->block[i] = tokens.next();
    return curve;
}

std::string ScratchCurve::toText() const
{
    std::string out = std::to_string(points) + "\n";
    for (std::int32_t i = 0; i < points; ++i)
    {
        appendScratchNumber(out, t(i));
        out += ", ";
        appendScratchNumber(out, v(i));
        out += ", ";
        appendScratchNumber(out, s(i));
        if (i + 1 < points)
            out += "\r\n";
    }
    return out;
}

bool ScratchCurve::evaluate(float time, std::int32_t& m, float& value) const noexcept
{
    const std::int32_t n = points;
    value = v(n - 1);
    if (n < 2)
        return false; // a single point: constant, no movement
    if (m < 0 || m > n - 2)
        m = 0;
    while (m < n - 2 && time > t(m + 1))
        ++m;
    const float t0 = t(m), t1 = t(m + 1);
    if (!(t0 <= time && time < t1 && t1 > t0))
        return false;
    const float u = (time - t0) / (t1 - t0);
    value = v(m) + u * (v(m + 1) - v(m)) + u * (1.0f - u) * s(m + 1);
    return true;
}
} // namespace Olvex::J5M

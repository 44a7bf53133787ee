#include "dsp/blocks/content/TuningTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace Olvex::J5M
{
namespace
{
bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skipBlanks(std::string_view& s) noexcept
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
}

/** "%f" without the locale: blanks, an optional sign, then a decimal number. */
bool readFloat(std::string_view& s, float& value) noexcept
{
    skipBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
    {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)
        return false;
    s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()));
    if (negative)
        value = -value;
    return true;
}

/** "%d": blanks, an optional sign, digits. */
bool readInt(std::string_view& s, long long& value) noexcept
{
    skipBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
    {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (r.ec == std::errc::result_out_of_range)
        value = negative ? -0x7fffffffLL : 0x7fffffffLL;
    else if (r.ec != std::errc())
        return false;
    else if (negative)
        value = -value;
    s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()));
    return true;
}

bool readLiteral(std::string_view& s, std::string_view literal) noexcept
{
    if (!s.starts_with(literal))
        return false;
    s.remove_prefix(literal.size());
    return true;
}

/** Calls f for each line; lines end at line feeds only (a carriage return stays). f answers false
    to stop. */
template <typename F>
void forEachLine(const char* text, F&& f)
{
    if (!text)
        return;
    std::string_view rest(text);
    while (!rest.empty())
    {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!f(line))
            return;
        if (end == std::string_view::npos)
            return;
        rest.remove_prefix(end + 1);
    }
}

void setName(TuningTable& table, std::string_view text, std::size_t limit) noexcept
{
    const std::size_t n = std::min(text.size(), limit);
    std::memcpy(table.name, text.data(), n);
    table.name[n] = '\0';
}

std::unique_ptr<std::uint8_t[]> toBytes(const TuningTable& table, std::int32_t& size)
{
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[sizeof(TuningTable)]);
    std::memcpy(bytes.get(), &table, sizeof(TuningTable));
    size = static_cast<std::int32_t>(sizeof(TuningTable));
    return bytes;
}

constexpr float lowestNoteHz = 8.175799f; // MIDI note 0
constexpr float ln2 = 0.6931472f;
} // namespace

std::unique_ptr<std::uint8_t[]> convertTun(const char* text, std::int32_t& size)
{
    TuningTable table;
    table.count = 128;
    float baseOffset = 0.0f;
    int highest = 0;
    // 0 no name, 1 named, 2 named and a separator seen since, 3 the name is final.
    int nameState = 0;
    forEachLine(text, [&](std::string_view line) {
        if (line.starts_with('b'))
        {
            float f = 0.0f;
            if (readLiteral(line, "basefreq=") && readFloat(line, f) && f > 0.0f && std::isfinite(f))
                baseOffset = 12.0f * std::log(f / lowestNoteHz) / ln2;
            return true;
        }
        if (line.starts_with(';'))
        {
            if (line.size() < 4)
            {
                if (nameState == 1)
                    nameState = 2;
            }
            else if (nameState == 0 || nameState == 2)
            {
                setName(table, line.substr(1), 126);
                nameState = nameState == 0 ? 1 : 3;
            }
            return true;
        }
        long long note = 0;
        float cents = 0.0f;
        std::string_view s = line;
        if (!readLiteral(s, "note") || !readInt(s, note))
            return true;
        skipBlanks(s);
        if (!readLiteral(s, "=") || !readFloat(s, cents))
            return true;
        const float x = cents * 0.01f - static_cast<float>(note);
        if (note >= 0 && note < 128 && x > -100.0f && x < 100.0f)
        {
            table.offsets[note] = x + baseOffset;
            highest = std::max(highest, static_cast<int>(note));
        }
        return true;
    });
    // A file that ends on its octave note repeats upward: entry h + k = entry k.
    if (highest > 0 && highest <= 126)
        for (int n = highest; n < 128; ++n)
            table.offsets[n] = table.offsets[n - highest];
    table.count = highest;
    return toBytes(table, size);
}

std::unique_ptr<std::uint8_t[]> convertScl(const char* text, std::int32_t& size)
{
    TuningTable table;
    int degree = 1;
    bool counted = false;
    forEachLine(text, [&](std::string_view line) {
        if (line.starts_with('!'))
            return true;
        if (table.name[0] == '\0')
        {
            setName(table, line, 127);
            return true;
        }
        if (!counted)
        {
            long long count = 0;
            std::string_view s = line;
            if (!readInt(s, count) || count == 0)
                return true;
            counted = true;
            // The table holds degrees 1..127; a negative count reads none.
            table.count = static_cast<std::int32_t>(std::clamp(count, 0LL, 127LL));
            return table.count > 0;
        }
        std::string_view s = line;
        float a = 0.0f;
        if (readFloat(s, a))
        {
            float value = a * 0.01f;
            float b = 0.0f;
            if (readLiteral(s, "/") && readFloat(s, b))
                value = 12.0f * std::log(a / b) / ln2;
            // A zero or negative ratio has no pitch; its entry stays 0.
            if (std::isfinite(value))
                table.offsets[degree] = value - static_cast<float>(degree);
        }
        if (degree >= table.count)
            return false;
        ++degree;
        return true;
    });
    return toBytes(table, size);
}
} // namespace Olvex::J5M

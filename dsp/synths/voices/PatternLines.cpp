#include "dsp/synths/voices/PatternLines.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/RegularFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace Olvex::J5M::PatternLines
{
namespace
{
const char* skipBlanks(const char* p, const char* end) noexcept
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
        ++p;
    return p;
}
} // namespace

bool parseLine(const char* p, const char* end, std::int32_t& index, float& value) noexcept
{
    p = skipBlanks(p, end);
    static constexpr char word[] = "Param";
    for (const char* w = word; *w; ++w, ++p)
        if (p >= end || *p != *w)
            return false;
    p = skipBlanks(p, end);
    if (p < end && *p == '+')
        ++p;
    std::int32_t i = 0;
    auto r = std::from_chars(p, end, i);
    if (r.ec != std::errc())
        return false;
    p = skipBlanks(r.ptr, end);
    if (p >= end || *p != ':')
        return false;
    p = skipBlanks(p + 1, end);
    if (p < end && *p == '+')
        ++p;
    float v = 0.0f;
    auto rv = std::from_chars(p, end, v);
    if (rv.ec != std::errc() || !std::isfinite(v))
        return false;
    if (i < 0 || !(v > -1.0f))
        return false;
    index = i;
    value = v;
    return true;
}

int read(const std::string& text, std::int32_t rowOffset, std::int32_t firstRow, std::int32_t lastRow, Apply apply,
         void* context)
{
    int applied = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end)
    {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        std::int32_t index = 0;
        float value = 0.0f;
        if (parseLine(p, lineEnd, index, value))
        {
            const std::int64_t row = static_cast<std::int64_t>(index) + rowOffset;
            if (row >= firstRow && row <= lastRow)
            {
                apply(context, static_cast<std::int32_t>(row), value);
                ++applied;
            }
        }
        p = lineEnd + 1;
    }
    return applied;
}

bool readFile(const std::string& path, std::int32_t rowOffset, std::int32_t firstRow, std::int32_t lastRow, Apply apply,
              void* context)
{
    std::string text;
    if (!Tolvane::readRegularFile(path, 1u << 20, text)) // no pattern file is larger
        return false;
    read(text, rowOffset, firstRow, lastRow, apply, context);
    return true;
}

std::string format(std::int32_t rowOffset, std::int32_t firstRow, std::int32_t lastRow, Value value, void* context)
{
    std::string text;
    char number[64];
    for (std::int32_t row = firstRow; row <= lastRow; ++row)
    {
        float v = value(context, row);
        if (!std::isfinite(v))
            v = 0.0f;
        text += "Param ";
        text += std::to_string(row - rowOffset);
        text += ": ";
        auto r = std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 6);
        text.append(number, r.ptr);
        text += '\n';
    }
    return text;
}

bool writeFile(const std::string& path, std::int32_t rowOffset, std::int32_t firstRow, std::int32_t lastRow, Value value,
               void* context)
{
    return Tolvane::writeFileAtomically(path, format(rowOffset, firstRow, lastRow, value, context), nullptr,
                                        Tolvane::StreamTargets::refused);
}
} // namespace Olvex::J5M::PatternLines

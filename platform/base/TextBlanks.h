#pragma once

#include <string_view>

namespace Tolvane
{
/** The blanks the number readers and the module description reader skip: space, tab, line
    feed and carriage return. */
[[nodiscard]] constexpr bool isBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/** White space as the C locale has it: the blanks, vertical tab and form feed. Fixed, so a
    host's locale never changes what a text means. */
[[nodiscard]] constexpr bool isSpace(char c) noexcept
{
    return isBlank(c) || c == '\v' || c == '\f';
}

/** s without its leading blanks. */
[[nodiscard]] constexpr std::string_view skipBlanks(std::string_view s) noexcept
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

/** s without blanks at either end (vertical tab and form feed stay). */
[[nodiscard]] constexpr std::string_view trimmedBlanks(std::string_view s) noexcept
{
    s = skipBlanks(s);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

/** s without white space (isSpace) at either end. */
[[nodiscard]] constexpr std::string_view trimmedSpace(std::string_view s) noexcept
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}
} // namespace Tolvane

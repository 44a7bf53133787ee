#pragma once

#include <cstddef>
#include <initializer_list>

namespace Olvex::J5M
{
/** One argument of formatText: an integer, a floating-point number or a text. */
struct J5FormatArg
{
    enum class Kind
    {
        integer,
        real,
        text
    };
    J5FormatArg(int v) noexcept : kind(Kind::integer), i(v) {}
    J5FormatArg(long long v) noexcept : kind(Kind::integer), i(v) {}
    J5FormatArg(double v) noexcept : kind(Kind::real), d(v) {}
    J5FormatArg(float v) noexcept : kind(Kind::real), d(v) {}
    J5FormatArg(const char* v) noexcept : kind(Kind::text), s(v) {}

    Kind kind;
    long long i = 0;
    double d = 0.0;
    const char* s = nullptr;
};

/** printf-style formatting that does not depend on the process locale: a number always uses
    '.' as its decimal mark, so "2.50 s" stays "2.50 s" in a host running under a comma-decimal
    locale. Understands the conversions d, i, u, f, F, e, E, g, G, s and %% with the flags
    '-', '+', ' ', '0', a width and a precision (no '*'); an argument of the other kind is
    converted, a missing one reads as 0 or an empty text. Writes at most capacity - 1
    characters and a terminator (nothing when capacity is 0); returns the characters written.
    Allocates nothing. */
std::size_t formatText(char* out, std::size_t capacity, const char* format, std::initializer_list<J5FormatArg> args) noexcept;

/** Copies text (null reads as empty) into out, cut to capacity - 1 characters and terminated. */
std::size_t copyText(char* out, std::size_t capacity, const char* text) noexcept;

/** Appends text at the end of the terminated text in out, within capacity. */
void appendText(char* out, std::size_t capacity, const char* text) noexcept;

/** Reads a number as scanf's "%f" does: skips blanks, then an optional sign, digits, a '.'
    decimal mark and an exponent. Locale-independent. Returns false (value untouched) when no
    number is there or it is not finite; on success end points after it. */
bool scanFloat(const char* text, float& value, const char** end = nullptr) noexcept;

/** Reads an integer as scanf's "%d" does (blanks, optional sign, digits), saturated to the
    int range. Returns false (value untouched) when no digits follow. */
bool scanInt(const char* text, int& value, const char** end = nullptr) noexcept;

/** Removes a leading sign from a number text that prints as zero ("-0.00" becomes "0.00";
    "-0.05" and "+10" keep theirs): the text starts with '-' or '+', its second character is
    '0' and no character from the third on is a digit 1-9. */
void removeSignOfZero(char* text) noexcept;
} // namespace Olvex::J5M

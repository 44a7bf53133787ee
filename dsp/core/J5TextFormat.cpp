#include "J5TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace Olvex::J5M
{
namespace
{
/** Bounded writer into a caller buffer: keeps counting what fits, drops the rest. */
struct Sink
{
    char* out;
    std::size_t capacity;
    std::size_t length = 0;

    void put(char c) noexcept
    {
        if (length + 1 < capacity)
            out[length++] = c;
    }
    void put(const char* s, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            put(s[i]);
    }
    void pad(char c, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            put(c);
    }
    void finish() noexcept
    {
        if (capacity > 0)
            out[length] = '\0';
    }
};

struct Conversion
{
    bool left = false, plus = false, space = false, zero = false;
    std::size_t width = 0;
    int precision = -1;
    char conversion = 0;
};

/** Writes a number text (which may start with '-') with sign flags, width and padding. */
void putNumber(Sink& sink, const Conversion& conv, const char* digits, std::size_t n, bool finite) noexcept
{
    char sign = 0;
    if (n > 0 && digits[0] == '-')
    {
        sign = '-';
        ++digits;
        --n;
    }
    else if (conv.plus)
        sign = '+';
    else if (conv.space)
        sign = ' ';
    const std::size_t total = n + (sign ? 1 : 0);
    const std::size_t padding = conv.width > total ? conv.width - total : 0;
    if (!conv.left && !(conv.zero && finite))
        sink.pad(' ', padding);
    if (sign)
        sink.put(sign);
    if (!conv.left && conv.zero && finite)
        sink.pad('0', padding);
    sink.put(digits, n);
    if (conv.left)
        sink.pad(' ', padding);
}

double asReal(const J5FormatArg* arg) noexcept
{
    if (!arg)
        return 0.0;
    switch (arg->kind)
    {
    case J5FormatArg::Kind::integer: return static_cast<double>(arg->i);
    case J5FormatArg::Kind::real: return arg->d;
    default: return 0.0;
    }
}

long long asInteger(const J5FormatArg* arg) noexcept
{
    if (!arg)
        return 0;
    if (arg->kind == J5FormatArg::Kind::integer)
        return arg->i;
    if (arg->kind == J5FormatArg::Kind::real)
    {
        const double d = arg->d;
        if (!(d == d))
            return 0;
        constexpr double limit = 9.2e18;
        return static_cast<long long>(std::clamp(d, -limit, limit));
    }
    return 0;
}
} // namespace

std::size_t formatText(char* out, std::size_t capacity, const char* format, std::initializer_list<J5FormatArg> args) noexcept
{
    Sink sink{out, capacity};
    const J5FormatArg* next = args.begin();
    auto take = [&]() -> const J5FormatArg* { return next != args.end() ? next++ : nullptr; };
    for (const char* p = format ? format : ""; *p; ++p)
    {
        if (*p != '%')
        {
            sink.put(*p);
            continue;
        }
        ++p;
        if (*p == '%')
        {
            sink.put('%');
            continue;
        }
        Conversion conv;
        for (;; ++p)
        {
            if (*p == '-')
                conv.left = true;
            else if (*p == '+')
                conv.plus = true;
            else if (*p == ' ')
                conv.space = true;
            else if (*p == '0')
                conv.zero = true;
            else if (*p != '#')
                break;
        }
        while (*p >= '0' && *p <= '9')
            conv.width = std::min<std::size_t>(conv.width * 10 + static_cast<std::size_t>(*p++ - '0'), 256);
        if (*p == '.')
        {
            ++p;
            conv.precision = 0;
            while (*p >= '0' && *p <= '9')
                conv.precision = std::min(conv.precision * 10 + (*p++ - '0'), 64);
        }
        while (*p && std::strchr("hlLqjzt", *p))
            ++p;
        conv.conversion = *p;
        if (!*p)
            break;

        char buffer[400];
        switch (conv.conversion)
        {
        case 'd':
        case 'i':
        case 'u':
        {
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, asInteger(take()));
            putNumber(sink, conv, buffer, static_cast<std::size_t>(r.ptr - buffer), true);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        {
            const double v = asReal(take());
            const int precision = conv.precision < 0 ? 6 : conv.precision;
            const char lower = static_cast<char>(conv.conversion | 0x20);
            const auto style = lower == 'f' ? std::chars_format::fixed
                             : lower == 'e' ? std::chars_format::scientific
                                            : std::chars_format::general;
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, style, precision);
            std::size_t n = r.ec == std::errc{} ? static_cast<std::size_t>(r.ptr - buffer) : 0;
            if (conv.conversion == 'E' || conv.conversion == 'G' || conv.conversion == 'F')
                for (std::size_t i = 0; i < n; ++i)
                    if (buffer[i] >= 'a' && buffer[i] <= 'z')
                        buffer[i] = static_cast<char>(buffer[i] - 32);
            putNumber(sink, conv, buffer, n, std::isfinite(v));
            break;
        }
        case 's':
        {
            const J5FormatArg* arg = take();
            const char* s = arg && arg->kind == J5FormatArg::Kind::text && arg->s ? arg->s : "";
            std::size_t n = std::strlen(s);
            if (conv.precision >= 0)
                n = std::min(n, static_cast<std::size_t>(conv.precision));
            const std::size_t padding = conv.width > n ? conv.width - n : 0;
            if (!conv.left)
                sink.pad(' ', padding);
            sink.put(s, n);
            if (conv.left)
                sink.pad(' ', padding);
            break;
        }
        default:
            // Unknown conversion: show it as written.
            sink.put('%');
            sink.put(conv.conversion);
            break;
        }
    }
    sink.finish();
    return sink.length;
}

std::size_t copyText(char* out, std::size_t capacity, const char* text) noexcept
{
    Sink sink{out, capacity};
    if (text)
        sink.put(text, std::strlen(text));
    sink.finish();
    return sink.length;
}

void appendText(char* out, std::size_t capacity, const char* text) noexcept
{
    if (capacity == 0)
        return;
    const std::size_t used = strnlen(out, capacity - 1);
    copyText(out + used, capacity - used, text);
}

bool scanFloat(const char* text, float& value, const char** end) noexcept
{
    if (!text)
        return false;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p == '+' || *p == '-')
        return false;
    double v = 0.0;
    const auto r = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
    {
        // An underflowing exponent reads as 0; an overflow is not a usable number.
        const char* e = std::find_if(p, r.ptr, [](char c) { return c == 'e' || c == 'E'; });
        v = e + 1 < r.ptr && e[1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
    }
    else if (r.ec != std::errc{})
        return false;
    if (negative)
        v = -v;
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
        return false;
    value = static_cast<float>(v);
    if (end)
        *end = r.ptr;
    return true;
}

bool scanInt(const char* text, int& value, const char** end) noexcept
{
    if (!text)
        return false;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = std::min<long long>(v * 10 + (*p - '0'), 1LL << 40);
    if (negative)
        v = -v;
    value = static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    if (end)
        *end = p;
    return true;
}

void removeSignOfZero(char* text) noexcept
{
    if (!text || (text[0] != '-' && text[0] != '+') || text[1] != '0')
        return;
    for (const char* p = text + 2; *p; ++p)
        if (*p >= '1' && *p <= '9')
            return;
    std::memmove(text, text + 1, std::strlen(text));
}
} // namespace Olvex::J5M

#include "plugin/engine/TypedParameterText.h"

#include "kernel/NumberText.h"
#include "platform/base/TextBlanks.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace Znt
{
namespace
{
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

/** Where a number starts at i: digits, a point before a digit, or a minus before either. */
bool numberStartsAt(std::string_view t, std::size_t i) noexcept
{
    const auto digitAt = [&](std::size_t k) { return k < t.size() && isDigit(t[k]); };
    if (digitAt(i))
        return true;
    if (t[i] == '.' && digitAt(i + 1))
        return true;
    return t[i] == '-' && (digitAt(i + 1) || (i + 1 < t.size() && t[i + 1] == '.' && digitAt(i + 2)));
}

bool isBareNumber(std::string_view t) noexcept
{
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < t.size(); ++i)
    {
        if (isDigit(t[i]))
            ++digits;
        else if (t[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}

/** A text ending in a number of milliseconds ("12 ms"). */
bool endsInMilliseconds(std::string_view t) noexcept
{
    t = Tolvane::trimmedSpace(t);
    if (t.size() < 3 || t.substr(t.size() - 2) != "ms")
        return false;
    t.remove_suffix(2);
    t = Tolvane::trimmedSpace(t);
    return !t.empty() && isDigit(t.back());
}

struct Run
{
    std::string text;
    float from;
    float to;
};
} // namespace

double numberOfDisplayText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && !numberStartsAt(text, i))
        ++i;
    if (i == text.size())
    {
        const std::string t = lowered(text);
        for (std::size_t m = t.find('-'); m != std::string::npos; m = t.find('-', m + 1))
        {
            std::size_t k = m + 1;
            while (k < t.size() && Tolvane::isSpace(t[k]))
                ++k;
            if (t.compare(k, 2, "oo") == 0 || t.compare(k, 3, "inf") == 0)
                return -std::numeric_limits<double>::infinity();
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::string number;
    if (text[i] == '-')
        number += text[i++];
    if (text[i] == '.')
        number += '0';
    while (i < text.size() && isDigit(text[i]))
        number += text[i++];
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        std::string fraction;
        while (i < text.size() && isDigit(text[i]))
            fraction += text[i++];
        if (!fraction.empty())
            number += "." + fraction;
    }
    double n = 0.0;
    if (!Tolvane::parseDouble(number, n))
        return std::numeric_limits<double>::quiet_NaN();
    while (i < text.size() && Tolvane::isSpace(text[i]))
        ++i;
    std::string unit;
    while (i < text.size())
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (std::isalpha(c) != 0)
            unit += static_cast<char>(std::tolower(c)), ++i;
        else if (i + 1 < text.size() && ((c == 0xC2 && static_cast<unsigned char>(text[i + 1]) == 0xB5)
                                         || (c == 0xCE && static_cast<unsigned char>(text[i + 1]) == 0xBC)))
            unit += 'u', i += 2; // micro sign, Greek mu
        else
            break;
    }
    if (!unit.empty() && unit.front() == 'k')
        n *= 1000.0;
    else if (unit == "ms" || unit == "msec")
        n *= 0.001;
    else if (unit == "us" || unit == "usec")
        n *= 0.000001;
    return n;
}

float valueForTypedText(const std::function<std::string(float)>& display, std::string_view typed, float fallback)
{
    const std::string t = lowered(Tolvane::trimmedSpace(typed));
    // The module's own reading stands where it shows the very text (a switch's "ON" is 1).
    if (t.empty() || lowered(Tolvane::trimmedSpace(display(fallback))) == t)
        return fallback;
    // The texts across the range as runs of equal text, as the editor probes them.
    constexpr int probePoints = 256;
    std::vector<Run> runs;
    for (int k = 0; k <= probePoints; ++k)
    {
        const float v = static_cast<float>(k) / static_cast<float>(probePoints);
        std::string shown = display(v);
        if (!runs.empty() && runs.back().text == shown)
            runs.back().to = v;
        else
            runs.push_back({std::move(shown), v, v});
    }
    for (const Run& run : runs)
        if (lowered(Tolvane::trimmedSpace(run.text)) == t)
            return (run.from + run.to) * 0.5f;
    if (display(0.0f) == "L" && display(1.0f) == "R")
        return fallback;

    double target = numberOfDisplayText(t);
    if (std::isnan(target))
        return fallback;
    if (isBareNumber(t) && (endsInMilliseconds(display(0.0f)) || endsInMilliseconds(display(1.0f))))
        target *= 0.001;
    const auto number = [&](float v) { return numberOfDisplayText(display(v)); };
    // The module's own reader, where it lands on the typed number, stands ("1 kHz" a cutoff's
    // "1.00 kHz", not the "1000 Hz" just below it).
    if (number(fallback) == target)
        return fallback;
    // An end named in words ("Off" below a glide's shortest time) takes no part in the
    // bisection: the numbers run from where its text ends, and a number past them is that end.
    const bool namedLow = std::isnan(number(0.0f));
    const bool namedHigh = std::isnan(number(1.0f));
    int first = 0, last = static_cast<int>(runs.size()) - 1;
    while (first <= last && std::isnan(numberOfDisplayText(runs[static_cast<std::size_t>(first)].text)))
        ++first;
    while (last >= first && std::isnan(numberOfDisplayText(runs[static_cast<std::size_t>(last)].text)))
        --last;
    if (first > last)
        return fallback;
    const auto edge = [&](float named, float numeric) {
        for (int step = 0; step < 30; ++step)
        {
            const float mid = (named + numeric) * 0.5f;
            (std::isnan(number(mid)) ? named : numeric) = mid;
        }
        return numeric;
    };
    float lo = namedLow && first > 0 ? edge(runs[static_cast<std::size_t>(first - 1)].to, runs[static_cast<std::size_t>(first)].from) : 0.0f;
    float hi = namedHigh && last + 1 < static_cast<int>(runs.size())
                   ? edge(runs[static_cast<std::size_t>(last + 1)].from, runs[static_cast<std::size_t>(last)].to)
                   : 1.0f;
    const double a = number(lo), b = number(hi);
    if (std::isnan(a) || std::isnan(b) || a == b)
        return fallback;
    const bool rising = b > a;
    if (rising ? target <= a : target >= a)
        return namedLow && target != a ? 0.0f : lo;
    if (rising ? target >= b : target <= b)
        return namedHigh && target != b ? 1.0f : hi;
    // Rising: the texts at lo read below the target, those at hi at or above it; falling: lo at
    // or above, hi below. The end on the target's side shows the typed number itself whenever
    // the texts have one for it ("-12" gives "-12.0 dB", not "-12.1 dB").
    for (int step = 0; step < 40; ++step)
    {
        const float mid = (lo + hi) * 0.5f;
        const double n = number(mid);
        if (std::isnan(n))
            return fallback;
        ((n < target) == rising ? lo : hi) = mid;
    }
    return rising ? hi : lo;
}
} // namespace Znt

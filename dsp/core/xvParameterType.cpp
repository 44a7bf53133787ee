#include "xvParameterType.h"

#include "Decibels.h"
#include "J5TextFormat.h"
#include "UnitInterval.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
/** Multiplies v by 1000 (at most four times) while it is below 0.9995, then by 0.001 (at most
    four times) while it is above 999.5, and reports the SI prefix index (4 = none). The bounds
    keep 0, negative and infinite values from looping for ever; they cover prefixes p to T. */
int scaleByThousands(double& v) noexcept
{
    int prefix = 4;
    for (int i = 0; i < 4 && v < 0.9995; ++i)
    {
        v *= 1000.0;
        --prefix;
    }
    while (v > 999.5 && prefix < 8)
    {
        v *= 0.001;
        ++prefix;
    }
    return prefix;
}

/** Two decimals below 9.995, one below 99.95, none above. */
const char* threeDigitFormat(double v) noexcept { return v < 9.995 ? "%.2f" : v < 99.95 ? "%.1f" : "%.0f"; }
} // namespace

// xvParameterType ----

xvParameterType::xvParameterType(const char* formatText, const char* unitText, std::int32_t offset, std::int32_t steps) noexcept
    : format(formatText), unit(unitText), indexOffset(offset), numSteps(steps)
{
}

void xvParameterType::printNumber(char* out, std::size_t capacity, const char* fmt, double value, bool signFix) noexcept
{
    formatText(out, capacity, fmt, {value});
    if (signFix)
        removeSignOfZero(out);
}

void xvParameterType::getUnitText(char* out, std::size_t capacity, float) const noexcept { copyText(out, capacity, unit); }

void xvParameterType::getDisplayText(char* out, std::size_t capacity, float normalised) const noexcept
{
    getValueText(out, capacity, normalised);
    if (capacity == 0 || out[0] == '\0')
        return;
    char unitText[parameterTextCapacity];
    getUnitText(unitText, sizeof unitText, normalised);
    appendText(out, capacity, " ");
    appendText(out, capacity, unitText);
}

std::int32_t xvParameterType::normalisedToIndex(float normalised) const noexcept
{
    double x = static_cast<double>(numSteps) * static_cast<double>(normalised) + 0.5;
    x = x > -1e9 ? (x < 1e9 ? x : 1e9) : -1e9; // also maps NaN to the bottom
    return indexOffset + std::min(numSteps, static_cast<std::int32_t>(x));
}

float xvParameterType::indexToNormalised(std::int32_t index) const noexcept
{
    if (index <= indexOffset)
        return 0.0f;
    if (index >= indexOffset + numSteps)
        return 1.0f;
    return static_cast<float>(index - indexOffset) / static_cast<float>(numSteps);
}

float xvParameterType::textToNormalised(const char*, float current) const noexcept { return current; }

float xvParameterType::normalisedToValue(float normalised) const noexcept { return static_cast<float>(normalisedToIndex(normalised)); }

float xvParameterType::nudge(int direction, int mode, float normalised) const noexcept
{
    const float step = mode == 2 ? 0.05f : 0.005f;
    return unitClamped(normalised + static_cast<float>(direction) * step);
}

const char* const* xvParameterType::getItems(int* count) const noexcept
{
    if (count)
        *count = 0;
    return nullptr;
}

// xvParameterTypeFloat ----

xvParameterTypeFloat::xvParameterTypeFloat(const char* formatText, const char* unitText, float minValue, float maxValue) noexcept
    : xvParameterType(formatText, unitText), min(minValue), max(maxValue)
{
}

void xvParameterTypeFloat::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    printNumber(out, capacity, format ? format : "%.2f", normalisedToValue(normalised), min < 0.0f);
}

float xvParameterTypeFloat::parseLinear(const char* text, float current) const noexcept
{
    float v = normalisedToValue(current);
    scanFloat(text, v);
    if (max == min)
        return 0.0f;
    v = std::clamp(v, std::min(min, max), std::max(min, max));
    return (v - min) / (max - min);
}

float xvParameterTypeFloat::textToNormalised(const char* text, float current) const noexcept { return parseLinear(text, current); }

float xvParameterTypeFloat::normalisedToValue(float normalised) const noexcept { return min + (max - min) * normalised; }

float xvParameterTypeFloat::valueToNormalised(float plain) const noexcept { return max == min ? 0.0f : (plain - min) / (max - min); }

// Squared, BiSquared, Power ----

float xvParameterTypeSquared::textToNormalised(const char* text, float current) const noexcept
{
    return std::sqrt(std::max(0.0f, parseLinear(text, current)));
}

float xvParameterTypeSquared::normalisedToValue(float normalised) const noexcept { return min + (max - min) * normalised * normalised; }

float xvParameterTypeSquared::valueToNormalised(float plain) const noexcept
{
    const float linear = xvParameterTypeFloat::valueToNormalised(plain);
    return linear > 0.0f ? std::sqrt(linear) : 0.0f;
}

float xvParameterTypeBiSquared::textToNormalised(const char* text, float current) const noexcept
{
    float v = normalisedToValue(current);
    scanFloat(text, v);
    const float s = max > 0.0f ? std::sqrt(std::min(1.0f, std::fabs(v) / max)) : 0.0f;
    return v < 0.0f ? 0.5f - 0.5f * s : 0.5f + 0.5f * s;
}

float xvParameterTypeBiSquared::normalisedToValue(float normalised) const noexcept
{
    const float b = 2.0f * normalised - 1.0f;
    const float v = b * b * max;
    return b < 0.0f ? -v : v;
}

xvParameterTypePower::xvParameterTypePower(const char* formatText, const char* unitText, float minValue, float maxValue, float p) noexcept
    : xvParameterTypeFloat(formatText, unitText, minValue, maxValue), exponent(p)
{
}

float xvParameterTypePower::textToNormalised(const char* text, float current) const noexcept
{
    if (max == min || exponent == 0.0f)
        return 0.0f;
    return std::pow(std::max(0.0f, parseLinear(text, current)), 1.0f / exponent);
}

float xvParameterTypePower::normalisedToValue(float normalised) const noexcept
{
    return min + (max - min) * std::pow(normalised, exponent);
}

// Pot ----

xvParameterTypePot::xvParameterTypePot(int potBase, float minExponent, float maxExponent, const char* unitText, const char* formatText) noexcept
    : xvParameterTypeFloat(formatText, unitText, minExponent, maxExponent), base(potBase),
      logBase(std::log(static_cast<float>(potBase)))
{
}

float xvParameterTypePot::normalisedToValue(float normalised) const noexcept
{
    const float e = min + (max - min) * normalised;
    const float limited = std::clamp(e, -126.0f, 126.0f); // (int) of an out-of-range float is undefined
    return std::pow(static_cast<float>(base), static_cast<float>(static_cast<int>(limited)));
}

float xvParameterTypePot::valueToNormalised(float plain) const noexcept
{
    if (max == min)
        return 0.0f;
    // A plain value of 0 or less (no power of the base) reads as the smallest exponent.
    const float e = plain > 0.0f && logBase != 0.0f ? std::log(plain) / logBase : min;
    return (std::clamp(e, min, max) - min) / (max - min);
}

float xvParameterTypePot::textToNormalised(const char* text, float current) const noexcept
{
    float v = normalisedToValue(current);
    scanFloat(text, v);
    return valueToNormalised(v);
}

// dB ----

xvParameterTypedB::xvParameterTypedB(const char* formatText, const char* unitText, float minValue, float maxValue, const char* floor,
                                     std::uint8_t flagValue) noexcept
    : xvParameterTypeFloat(formatText, unitText, minValue, maxValue), floorText(floor)
{
    flag = flagValue;
}

float xvParameterTypedB::normalisedToValue(float normalised) const noexcept
{
    if (normalised < 1e-20f)
        return -200.0f;
    return max + decibelsOfGain(normalised * normalised);
}

void xvParameterTypedB::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const float plain = normalisedToValue(normalised);
    if (plain < min)
        copyText(out, capacity, floorText);
    else
        printNumber(out, capacity, format ? format : "%.1f", plain, true);
}

float xvParameterTypedB::valueToNormalised(float plain) const noexcept
{
    if (plain < min)
        return 0.0f;
    return std::pow(10.0f, (std::min(plain, max) - max) * 0.025f);
}

float xvParameterTypedB::textToNormalised(const char* text, float current) const noexcept
{
    float v = normalisedToValue(current);
    scanFloat(text, v);
    return valueToNormalised(v);
}

// Exp ----

xvParameterTypeExp::xvParameterTypeExp(const char* unitText, const char* formatText, float minValue, float maxValue) noexcept
    : xvParameterTypeFloat(formatText, unitText, minValue, maxValue), logRatio(std::log(maxValue / minValue))
{
}

float xvParameterTypeExp::normalisedToValue(float normalised) const noexcept { return min * std::exp(normalised * logRatio); }

float xvParameterTypeExp::valueToNormalised(float plain) const noexcept
{
    if (plain >= 0.0f && min > 0.0f && logRatio > 0.0f)
        return std::log(plain / min) / logRatio;
    return 0.0f;
}

void xvParameterTypeExp::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    double v = normalisedToValue(normalised);
    if (format)
    {
        printNumber(out, capacity, format, v, false);
        return;
    }
    scaleByThousands(v);
    printNumber(out, capacity, threeDigitFormat(v), v, false);
}

void xvParameterTypeExp::getUnitText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (format)
    {
        copyText(out, capacity, unit);
        return;
    }
    double v = normalisedToValue(normalised);
    const int prefix = scaleByThousands(v);
    static constexpr char prefixes[] = "pnum kMGT";
    char text[parameterTextCapacity] = {};
    if (prefix != 4)
        text[0] = prefixes[prefix];
    appendText(text, sizeof text, unit);
    copyText(out, capacity, text);
}

float xvParameterTypeExp::textToNormalised(const char* text, float current) const noexcept
{
    if (!text || !*text)
        return current;
    double v = 0.0;
    double fraction = 0.0; // 0 until a decimal mark, then the weight of the next digit
    int exponent = 0;
    for (const char* p = text; *p; ++p)
    {
        const char c = *p;
        if (static_cast<unsigned char>(c) < '!')
            continue;
        if (c >= '0' && c <= '9')
        {
            if (fraction == 0.0)
                v = 10.0 * v + (c - '0');
            else
            {
                v += (c - '0') * fraction;
                fraction *= 0.1;
            }
            continue;
        }
        int prefix = 0;
        switch (c)
        {
        case 'p': prefix = -12; break;
        case 'n': prefix = -9; break;
        case 'u': prefix = -6; break;
        case 'm': prefix = -3; break;
        case 'k': prefix = 3; break;
        case 'M': prefix = 6; break;
        case 'G': prefix = 9; break;
        case 'T': prefix = 12; break;
        case '.':
        case ',': break;
        default: continue;
        }
        exponent = std::clamp(exponent + prefix, -400, 400);
        if (fraction == 0.0)
            fraction = 0.1;
    }
    for (; exponent >= 3; exponent -= 3)
        v *= 1000.0;
    for (; exponent <= -3; exponent += 3)
        v *= 0.001;
    if (!(v > 0.0))
        return current;

    // Unit guessing: 5 typed into 20..20000 Hz means 5 kHz, 50000 means 50 Hz.
    if (v < min)
    {
        v *= 1000.0;
        if (v < min || v > max)
            v = min;
    }
    else if (v > max)
    {
        v *= 0.001;
        v = v < min ? max : std::min<double>(v, max);
    }
    return logRatio != 0.0f ? unitClamped(static_cast<float>(std::log(v / min) / logRatio)) : 0.0f;
}

// VariableExp, VariableExpPower ----

xvParameterTypeVariableExp::xvParameterTypeVariableExp(const char* unitText, const char* formatText, float minValue, float maxValue,
                                                       float g) noexcept
    : xvParameterTypeFloat(formatText, unitText, minValue, maxValue)
{
    setCurvature(g);
}

void xvParameterTypeVariableExp::setCurvature(float g) noexcept
{
    curvature = g;
    if (g != 0.0f)
    {
        k = (max - min) / (std::exp(g) - 1.0f);
        lin = 0.0f;
    }
    else
    {
        k = 0.0f;
        lin = max - min;
    }
}

float xvParameterTypeVariableExp::normalisedToValue(float normalised) const noexcept
{
    return min + k * (std::exp(curvature * normalised) - 1.0f) + lin * normalised;
}

void xvParameterTypeVariableExp::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    printNumber(out, capacity, format ? format : "%.2f", normalisedToValue(normalised), false);
}

void xvParameterTypeVariableExp::parseCurve(const char* text, float& result, bool& logarithmic) const noexcept
{
    logarithmic = false;
    float v = 0.0f;
    if (!scanFloat(text, v))
    {
        result = 0.0f;
        return;
    }
    if (curvature == 0.0f)
    {
        result = lin != 0.0f ? (v - min) / lin : 0.0f;
        return;
    }
    const float argument = k != 0.0f ? (v - min) / k + 1.0f : 0.0f;
    logarithmic = argument > 0.0f;
    result = logarithmic ? std::log(argument) / curvature : 0.0f;
}

float xvParameterTypeVariableExp::textToNormalised(const char* text, float) const noexcept
{
    float result = 0.0f;
    bool logarithmic = false;
    parseCurve(text, result, logarithmic);
    return unitClamped(result);
}

xvParameterTypeVariableExpPower::xvParameterTypeVariableExpPower(const char* unitText, const char* formatText, float minValue, float maxValue,
                                                                 float g, float p) noexcept
    : xvParameterTypeVariableExp(unitText, formatText, minValue, maxValue, g), power(p), inversePower(p != 0.0f ? 1.0f / p : 1.0f)
{
}

float xvParameterTypeVariableExpPower::normalisedToValue(float normalised) const noexcept
{
    return min + k * (std::exp(curvature * std::pow(normalised, power)) - 1.0f) + lin * normalised;
}

float xvParameterTypeVariableExpPower::textToNormalised(const char* text, float) const noexcept
{
    float result = 0.0f;
    bool logarithmic = false;
    parseCurve(text, result, logarithmic);
    if (logarithmic)
        result = result > 0.0f ? std::pow(result, inversePower) : 0.0f;
    return unitClamped(result);
}

// Sec ----

xvParameterTypeSec::xvParameterTypeSec(float minValue, float maxValue) noexcept
    : xvParameterTypeFloat(nullptr, nullptr, minValue, maxValue), logRatio(0.0f), linearSlope(0.0f)
{
    if (min > 0.0f)
        logRatio = std::log(max / min);
    else
    {
        // Linear up to max/1000 at n = 0.02, then exponential: continuous there, max at n = 1.
        min = max * 0.0008685113f;
        logRatio = 7.04873f;
        linearSlope = max * 0.05f;
    }
}

float xvParameterTypeSec::normalisedToValue(float normalised) const noexcept
{
    if (linearSlope > 0.0f && normalised < 0.02f)
        return linearSlope * normalised;
    return min * std::exp(normalised * logRatio);
}

void xvParameterTypeSec::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    double v = normalisedToValue(normalised);
    if (format)
    {
        printNumber(out, capacity, format, v, false);
        return;
    }
    if (v < 0.9995)
    {
        printNumber(out, capacity, "%.0f", 1000.0 * v, false);
        return;
    }
    for (int i = 0; i < 4 && v > 999.5; ++i)
        v *= 0.001;
    printNumber(out, capacity, threeDigitFormat(v), v, false);
}

void xvParameterTypeSec::getUnitText(char* out, std::size_t capacity, float normalised) const noexcept
{
    copyText(out, capacity, normalisedToValue(normalised) < 0.9995f ? "ms" : "s");
}

float xvParameterTypeSec::textToNormalised(const char* text, float current) const noexcept
{
    float v = normalisedToValue(current);
    scanFloat(text, v);
    if (text && std::strchr(text, 'm'))
        v *= 0.001f;
    if (!(v > 0.0f))
        return 0.0f;
    if (v < 0.02f * linearSlope)
        return v / linearSlope;
    v = std::clamp(v, min, max);
    return logRatio != 0.0f ? unitClamped(std::log(v / min) / logRatio) : 0.0f;
}

// Pan ----

xvParameterTypePan::xvParameterTypePan(const char* formatText, const char* unitText, float minValue, float maxValue) noexcept
    : xvParameterTypeFloat(formatText, unitText, minValue, maxValue)
{
}

void xvParameterTypePan::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const char* letters = format && std::strlen(format) >= 3 ? format : "LCR";
    const double distance = std::fabs(static_cast<double>(normalised) - 0.5) * max + 0.5;
    const int a = static_cast<int>(std::min(distance, 1e9));
    char letter[2] = {0, 0};
    if (a == 0)
    {
        letter[0] = letters[1];
        formatText(out, capacity, "<%.1s>", {letter});
        return;
    }
    letter[0] = normalised > 0.5f ? letters[2] : letters[0];
    formatText(out, capacity, "%.1s %d", {letter, a});
}

float xvParameterTypePan::textToNormalised(const char* text, float) const noexcept
{
    if (!text || max == 0.0f)
        return 0.5f;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char side = *p;
    float v = 0.0f;
    if (side)
        scanFloat(p + 1, v);
    v = std::clamp(v, 0.0f, max * 0.5f);
    const char left = format && *format ? *format : 'L';
    const bool isLeft = side == '-' || (side && std::tolower(static_cast<unsigned char>(side)) == std::tolower(static_cast<unsigned char>(left)));
    return isLeft ? 0.5f - v / max : 0.5f + v / max;
}

// Q, StyleMix, GlowvaneLFOFade, LFORateMod ----

xvParameterTypeQ::xvParameterTypeQ() noexcept : xvParameterTypeFloat("%.2f", nullptr, 0.5f, 10.0f) {}

void xvParameterTypeQ::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    printNumber(out, capacity, "%.2f", 1.0 / (2.0 - 1.9 * static_cast<double>(normalised)), false);
}

float xvParameterTypeQ::textToNormalised(const char* text, float current) const noexcept
{
    float v = normalisedToValue(current);
    scanFloat(text, v);
    if (v < min)
        return 0.0f;
    if (v > max)
        return 1.0f;
    return (2.0f - 1.0f / v) / 1.9f;
}

xvParameterTypeStyleMix::xvParameterTypeStyleMix(const char* first, const char* second) noexcept
    : xvParameterTypeFloat("%.2f", nullptr, 0.0f, 100.0f), firstName(first), secondName(second)
{
}

void xvParameterTypeStyleMix::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const double n = normalised;
    if (n < 0.5)
        formatText(out, capacity, "%s:100%% %s:%.0f%%", {firstName, secondName, 200.0 * n});
    else
        formatText(out, capacity, "%s:%.0f%% %s:100%%", {firstName, 100.0 - 200.0 * (n - 0.5), secondName});
}

xvParameterTypeGlowvaneLFOFade::xvParameterTypeGlowvaneLFOFade() noexcept : xvParameterTypeFloat("%.2f", nullptr, 0.0f, 1.0f) {}

void xvParameterTypeGlowvaneLFOFade::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const double n = normalised;
    if (n > 0.505)
        formatText(out, capacity, "%.2fs fadein", {40.0 * (n - 0.5)});
    else if (n < 0.495)
        formatText(out, capacity, "%.2fs fadeout", {80.0 * n * n});
    else
        copyText(out, capacity, "No Fade");
}

namespace
{
constexpr float rateRatios[11] = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f};
}

xvParameterTypeLFORateMod::xvParameterTypeLFORateMod(bool modeSet) noexcept
    : xvParameterTypeFloat("%.2f", nullptr, 0.0f, 1.0f), mode(modeSet)
{
}

int xvParameterTypeLFORateMod::ratioIndex(float normalised) const noexcept
{
    const float x = 20.9f * normalised;
    return x > 0.0f ? (x < 20.0f ? static_cast<int>(x) : 20) : 0;
}

float xvParameterTypeLFORateMod::normalisedToValue(float normalised) const noexcept
{
    if (mode)
        return std::exp2(5.0f * 2.0f * (normalised - 0.5f));
    const int i = ratioIndex(normalised);
    return i < 10 ? 1.0f / rateRatios[10 - i] : rateRatios[i - 10];
}

void xvParameterTypeLFORateMod::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (mode)
    {
        formatText(out, capacity, "%.2f %%", {100.0 * normalisedToValue(normalised)});
        return;
    }
    const int i = ratioIndex(normalised);
    const double entry = std::round(static_cast<double>(i < 10 ? rateRatios[10 - i] : rateRatios[i - 10]) * 100.0) / 100.0;
    formatText(out, capacity, i < 10 ? "1 / %.0f" : "%.0f / 1", {entry});
}
} // namespace Olvex::J5M

#include "J5Effect.h"

#include "DesignLimits.h"

#include "J5TextFormat.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float silenceThreshold = 1e-6f;
constexpr double tailSeconds = 0.2;
constexpr float smoothingRate = 32.0f; // a change settles within about 1/32 s
} // namespace

// J5Effect ----

J5Effect::J5Effect(xvDSP_Parent* parentNode, xvStreamInfo* info) noexcept : xvDSP(parentNode, info)
{
    if (info)
        cacheStreamValues(*info);
    silenceCountdown = 0;
}

void J5Effect::cacheStreamValues(const xvStreamInfo& info) noexcept
{
    sampleRate = info.sampleRate;
    inverseSampleRate = sampleRate > 0.0f ? 1.0f / sampleRate : 0.0f;
    smoothingFactor = sampleRate > 0.0f ? smoothingRate / sampleRate : 1.0f;
    if (smoothingFactor * static_cast<float>(info.blockSize) > 1.0f)
        smoothingFactor = 1.0f / static_cast<float>(info.blockSize);
    tailLength = static_cast<std::int64_t>(tailSeconds * std::max(0.0f, sampleRate));
}

bool J5Effect::setStreamInfo(xvStreamInfo* info)
{
    if (info)
        cacheStreamValues(*info);
    silenceCountdown = 0;
    return xvDSP::setStreamInfo(info);
}

float J5Effect::onePoleCoefficient(float f) noexcept
{
    constexpr float twoPi = 6.2831853f;
    f = designRatio(f); // past it the polynomial leaves 0..1 (1.33 at 0.625, 181 at 2.5)
    return f * (twoPi + 17.7f * (f * f - f));
}

bool J5Effect::isSilent(float* const* buffers, std::int64_t frames, std::int64_t offset, int channels) noexcept
{
    if (frames <= 0 || !buffers)
        return true;
    const int count = std::max(channels, 1);
    for (int c = 0; c < count; ++c)
    {
        const float* x = buffers[c];
        if (!x)
            continue;
        for (std::int64_t i = offset; i < offset + frames; ++i)
            if (std::fabs(x[i]) > silenceThreshold)
                return false;
    }
    return true;
}

bool J5Effect::silenceTail(std::uint64_t* flags, std::int64_t frames, bool busy) noexcept
{
    if (!flags)
        return false;
    if (*flags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0 && !busy)
        {
            *flags |= xvProcessFlags::outputSilent;
            return true;
        }
        silenceCountdown -= frames;
    }
    else
        silenceCountdown = tailLength;
    *flags &= ~xvProcessFlags::outputSilent;
    return false;
}

// xvParameterTypeDelayRatio ----

xvParameterTypeDelayRatio::xvParameterTypeDelayRatio() noexcept : xvParameterTypeFloat("%.2f", nullptr, 0.0f, 100.0f) {}

void xvParameterTypeDelayRatio::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const double n = normalised;
    if (n > 0.5)
        formatText(out, capacity, "100:%.0f", {150.0 - 100.0 * n});
    else
        formatText(out, capacity, "%.0f:100", {100.0 * n + 50.0});
}

float xvParameterTypeDelayRatio::textToNormalised(const char* text, float current) const noexcept
{
    float a = 100.0f;
    float b = 100.0f;
    const char* end = nullptr;
    if (!scanFloat(text, a, &end))
        return current;
    if (*end == ':')
        scanFloat(end + 1, b);
    float result;
    if (a > 0.1f && a >= b)
        result = 1.5f - b / a;
    else if (b > a && b > 0.1f)
        result = a / b - 0.5f;
    else
        result = a;
    return std::clamp(result, 0.0f, 1.0f);
}

// xvParameterTypeLfoRate ----

xvParameterTypeLfoRate::xvParameterTypeLfoRate(const char* unitText, float minValue, float maxValue) noexcept
    : xvParameterTypeFloat("%.2f", unitText, minValue, maxValue), k1(2.0f * (1.0f - minValue)), k2(8.0f * (maxValue - (2.0f - minValue)))
{
}

float xvParameterTypeLfoRate::normalisedToValue(float normalised) const noexcept
{
    const float m = normalised - 0.5f;
    return m < 0.0f ? 1.0f + m * k1 : 1.0f + m * (k1 + k2 * m * m);
}

void xvParameterTypeLfoRate::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const float v = normalisedToValue(normalised);
    formatText(out, capacity, v < 9.95f ? "%.2f" : "%.1f", {v});
}

float xvParameterTypeLfoRate::textToNormalised(const char* text, float current) const noexcept
{
    float v = 0.0f;
    if (!scanFloat(text, v))
        return current;
    if (v < 1.0f)
        return k1 != 0.0f ? std::max(0.0f, (v - 1.0f) / k1 + 0.5f) : 0.0f;
    if (v > max)
        return 1.0f;
    // Solve 1 + k1 m + k2 m^3 = v for m by Newton's method.
    float m = 0.25f;
    for (int i = 0; i < 4; ++i)
    {
        const float slope = k1 + 3.0f * k2 * m * m;
        if (slope == 0.0f)
            break;
        m -= (1.0f + k1 * m + k2 * m * m * m - v) / slope;
    }
    return std::clamp(m + 0.5f, 0.0f, 1.0f);
}

// Shared instances ----

const xvParameterTypeString outInType("Out|In");
const xvParameterTypeDelayRatio delayRatioType;
const xvParameterTypeLfoRate lfoRateType("Hz", 0.01f, 10.0f);
const xvParameterTypeExp lowFreqType("Hz", nullptr, 20.0f, 1000.0f);
const xvParameterTypeExp highFreqType("Hz", nullptr, 1000.0f, 20000.0f);
const xvParameterInterpolated<xvParameterTypeExp> lowFreqTableType("Hz", nullptr, 20.0f, 1000.0f);
const xvParameterInterpolated<xvParameterTypeExp> highFreqTableType("Hz", nullptr, 1000.0f, 20000.0f);
const xvParameterInterpolated<xvParameterTypedB> gainTableType("%+.1f", "dB", -100.0f, 0.0f, "-Inf", std::uint8_t{0});
const xvParameterInterpolated<xvParameterTypedB> boostGainTableType("%+.1f", "dB", -100.0f, 12.0f, "-Inf", std::uint8_t{0});
} // namespace Olvex::J5M

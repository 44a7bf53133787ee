#include "dsp/synths/patch/J5EnvelopeTime.h"

#include "dsp/core/J5TextFormat.h"

#include <cmath>

namespace Olvex::J5M
{
J5EnvelopeTime::J5EnvelopeTime(float maximumSeconds) noexcept : xvParameterTypeFloat("%.2f", "s", 0.0f, maximumSeconds) {}

float J5EnvelopeTime::stageTime(float n, float maximumSeconds) noexcept
{
    if (n < 0.5f)
        return maximumSeconds * 0.04f * n * n;
    const float m = n - 0.5f;
    // exp(-4.60517) = 1/100 at the centre, exp(0) = 1 at n = 1.
    return maximumSeconds * std::exp(12.42068f * m * m + 3.0f * m - 4.60517f);
}

float J5EnvelopeTime::normalisedToValue(float normalised) const noexcept { return stageTime(normalised, max); }

void J5EnvelopeTime::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const double v = normalisedToValue(normalised);
    if (v < 0.0995)
        formatText(out, capacity, "%.1f", {v * 1000.0});
    else if (v < 0.995)
        formatText(out, capacity, "%.0f", {v * 1000.0});
    else if (v < 9.995)
        formatText(out, capacity, "%.2f", {v});
    else
        formatText(out, capacity, "%.1f", {v});
}

void J5EnvelopeTime::getUnitText(char* out, std::size_t capacity, float normalised) const noexcept
{
    copyText(out, capacity, normalisedToValue(normalised) < 0.995f ? "ms" : "s");
}

float J5EnvelopeTime::textToNormalised(const char* text, float current) const noexcept
{
    float read = normalisedToValue(current);
    if (text)
        scanFloat(text, read);
    const double c = std::isfinite(read) ? read : 0.0;
    const double m = max;
    if (c < 0.01 * m)
        return c < 0.0 ? 0.0f : static_cast<float>(std::sqrt(25.0 * c / m));
    if (c >= m)
        return 1.0f;
    // Inverts the exponential half of the curve to within a few 1e-5.
    return static_cast<float>(0.37918 + 0.28376 * std::sqrt(std::log(c / m) + 4.7865));
}

void J5EnvelopeTimeSync::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const double v = normalisedToValue(normalised);
    formatText(out, capacity, v < 9.995 ? "%.2f" : "%.1f", {v});
}

void J5EnvelopeTimeSync::getUnitText(char* out, std::size_t capacity, float) const noexcept { copyText(out, capacity, "/16th"); }

const J5EnvelopeTime& envelopeStageTimeType() noexcept
{
    static const J5EnvelopeTime type(100.0f);
    return type;
}

const J5EnvelopeTime& envelopeShortTimeType() noexcept
{
    static const J5EnvelopeTime type(30.0f);
    return type;
}

const J5EnvelopeTimeSync& envelopeSyncTimeType() noexcept
{
    static const J5EnvelopeTimeSync type(800.0f);
    return type;
}

const J5EnvelopeTime& envelopeDelayTimeType() noexcept
{
    static const J5EnvelopeTime type(5.0f);
    return type;
}
} // namespace Olvex::J5M

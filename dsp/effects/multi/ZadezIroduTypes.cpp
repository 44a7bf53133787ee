#include "ZadezIroduTypes.h"

#include <cmath>
#include <cstdio>

namespace Olvex::J5M
{
namespace
{
void writeText(char* out, std::size_t capacity, const char* text) noexcept
{
    if (capacity > 0)
        std::snprintf(out, capacity, "%s", text);
}
} // namespace

xvParameterTypeCompAttackSM::xvParameterTypeCompAttackSM() noexcept : xvParameterTypeFloat("%.2f", "ms", 0.0f, 0.8f) {}

// 1000 x 0.00001 x exp(n x ln 10000 x 0.82525)
float xvParameterTypeCompAttackSM::normalisedToValue(float n) const noexcept { return 0.01f * std::exp(n * 9.2103405f * 0.82525f); }

xvParameterTypeCompReleaseSM::xvParameterTypeCompReleaseSM() noexcept : xvParameterTypeFloat("%.0f", "ms", 0.4f, 0.8f) {}

float xvParameterTypeCompReleaseSM::normalisedToValue(float n) const noexcept
{
    return 10.0f * std::exp((0.46580002f * n + 0.3335f) * 6.9077554f);
}

ParameterInfo_SM_DelayTime::ParameterInfo_SM_DelayTime() noexcept : xvParameterTypeSquared("%.1f", "ms", 1.0f, 4000.0f) {}

void ParameterInfo_SM_DelayTime::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    const float ms = normalisedToValue(n);
    if (ms < 999.5f)
        printNumber(out, capacity, "%.1f", ms, false);
    else
        printNumber(out, capacity, "%.2f", ms * 0.001, false);
}

void ParameterInfo_SM_DelayTime::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    writeText(out, capacity, normalisedToValue(n) < 999.5f ? "ms" : "s");
}

xvParameterTypeSMLFORate::xvParameterTypeSMLFORate() noexcept : xvParameterTypeExp("mHz", "%.0f", 10.0f, 5000.0f) {}

void xvParameterTypeSMLFORate::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    const double hz = normalisedToValue(n) * 0.001;
    if (hz >= 1.0)
        printNumber(out, capacity, "%.2f", hz, false);
    else
        printNumber(out, capacity, "%.0f", hz * 1000.0, false);
}

void xvParameterTypeSMLFORate::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    writeText(out, capacity, normalisedToValue(n) * 0.001 >= 1.0 ? "Hz" : "mHz");
}

xvParameterTypeLimThresh::xvParameterTypeLimThresh() noexcept : xvParameterTypeFloat("%.1f", "dB", -12.0f, 12.0f) {}

float xvParameterTypeLimThresh::normalisedToValue(float n) const noexcept { return n < 0.99f ? n / 0.99f * 24.0f - 12.0f : 100.0f; }

void xvParameterTypeLimThresh::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n < 0.99f)
        xvParameterTypeFloat::getValueText(out, capacity, n);
    else
        writeText(out, capacity, "Off");
}

void xvParameterTypeLimThresh::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    writeText(out, capacity, n < 0.99f ? "dB" : "");
}
} // namespace Olvex::J5M

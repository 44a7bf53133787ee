#include "LatticeFilter.h"

#include "dsp/blocks/BlockLimits.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float degenerate = 1e-20f;
}

void LatticeFilter::init() noexcept { *this = LatticeFilter(); }

void LatticeFilter::configure(const float* newCoefficients, std::int64_t newOrder, const float* newGain, std::int64_t newChannels)
{
    newOrder = std::clamp<std::int64_t>(newOrder, 0, maxOrder);
    newChannels = std::clamp<std::int64_t>(newChannels, 1, maxChannels);
    coefficients = newCoefficients;
    gain = newGain;
    if (state && newChannels == channels && newOrder == order)
        return;
    channels = newChannels;
    order = newOrder;
    if (currentChannel >= channels)
        currentChannel = 0;
    const std::int64_t width = order + 1;
    state = std::make_unique<float[]>(static_cast<std::size_t>((channels + 2) * width)); // zeroed
    forward = state.get() + channels * width;
    backward = forward + width;
}

void LatticeFilter::clear() noexcept
{
    if (state)
        std::fill_n(state.get(), channels * (order + 1), 0.0f);
}

const float* LatticeFilter::channelRow(std::int64_t channel) const noexcept
{
    return state && channel >= 0 && channel < channels ? state.get() + channel * (order + 1) : nullptr;
}

float* LatticeFilter::nextRow() noexcept
{
    if (channels > 1 && ++currentChannel >= channels)
        currentChannel = 0;
    return state.get() + currentChannel * (order + 1);
}

void LatticeFilter::synthesize(float* samples, std::int64_t frames, std::int64_t stride) noexcept
{
    if (!samples || !state)
        return;
    stride = std::max<std::int64_t>(stride, 1);
    const float g = gain ? *gain : 1.0f;
    const std::int64_t M = coefficients ? order : 0;
    for (std::int64_t n = 0; n < frames; ++n)
    {
        float* s = nextRow();
        float& x = samples[n * stride];
        float f = x * g;
        for (std::int64_t m = M; m >= 1; --m)
        {
            const float k = limitTo(coefficients[m - 1], -maxReflection, maxReflection);
            f -= k * s[m - 1];
            s[m] = k * f + s[m - 1];
        }
        s[0] = f;
        x = f;
    }
}

void LatticeFilter::analyse(float* samples, std::int64_t frames, std::int64_t stride) noexcept
{
    if (!samples || !state)
        return;
    stride = std::max<std::int64_t>(stride, 1);
    const float g = gain ? *gain : 1.0f;
    const std::int64_t M = coefficients ? order : 0;
    for (std::int64_t n = 0; n < frames; ++n)
    {
        float* s = nextRow();
        float& x = samples[n * stride];
        forward[0] = backward[0] = x;
        for (std::int64_t m = 0; m < M; ++m)
        {
            const float k = coefficients[m];
            forward[m + 1] = k * s[m] + forward[m];
            backward[m + 1] = k * forward[m] + s[m];
            s[m] = backward[m];
        }
        x = g * forward[M];
    }
}

float LatticeFilter::computeReflectionCoefficients(float* out, std::int64_t order, const float* signal, std::int64_t length) noexcept
{
    order = std::clamp<std::int64_t>(order, 0, maxPredictionOrder);
    float r[maxPredictionOrder + 1] = {};
    if (signal)
        for (std::int64_t i = 0; i <= order; ++i)
        {
            double sum = 0.0;
            for (std::int64_t j = 0; j + i < length; ++j)
                sum += static_cast<double>(signal[j]) * signal[j + i];
            r[i] = static_cast<float>(sum);
        }
    return reflectionFromAutocorrelation(out, order, r);
}

float LatticeFilter::reflectionFromAutocorrelation(float* out, std::int64_t order, const float* r) noexcept
{
    order = std::clamp<std::int64_t>(order, 0, maxPredictionOrder);
    if (!r)
        return 0.0f;
    float e = r[0] * 1.001f; // 0.1 % white-noise correction
    float a[maxPredictionOrder + 1] = {};
    float previous[maxPredictionOrder + 1];
    for (std::int64_t j = 0; j < order; ++j)
    {
        float acc = -r[j + 1];
        for (std::int64_t i = 0; i < j; ++i)
            acc -= a[i] * r[j - i];
        if (!(std::fabs(e) >= degenerate))
            return 0.0f;
        const float k = acc / e;
        if (out)
            out[j] = k;
        std::copy_n(a, j, previous);
        for (std::int64_t i = 0; i < j; ++i)
            a[i] = previous[i] + k * previous[j - 1 - i];
        a[j] = k;
        e *= 1.0f - k * k;
    }
    return e >= degenerate ? std::sqrt(e) : 0.0f; // NaN too
}
} // namespace Olvex::J5M

#include "engine/filters/TwoPoleTwoZeroEffects.h"

#include "engine/filters/dsp/CutoffScale.h"
#include "engine/instrument/ZntInstrumentParameters.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace Znt
{
const ZntPluginInfo TwoPolesLowpassEffect::info{"@2PLP", "2-Poles LP", "Filters\\LP", 0x1e, 0, 0.1f};
const ZntPluginInfo TwoZeroesHighpassEffect::info{"@2ZHP", "2-Zeroes HP", "Filters\\HP", 0x1e, 0, 0.1f};

void TwoPolesLowpassEffect::registerType()
{
    registerModuleType<ZntEffect, TwoPolesLowpassEffect>(info);
}

void TwoZeroesHighpassEffect::registerType()
{
    registerModuleType<ZntEffect, TwoZeroesHighpassEffect>(info);
}

float twoPoleCosineOf(float f) noexcept
{
    const float u = f > 0.499f ? 2.996f : 4.0f * std::max(f, 0.0f) + 1.0f;
    return foldedCurve([](float x) { return x * (3.0f - x * x) / 2.0f; }, u);
}

template <bool Zeroes>
RadiusCosineFilter<Zeroes>::RadiusCosineFilter(IModuleHost* host, const std::string& uid) : ZntFilter(host, uid)
{
    (void)Tolvane::TuningScale::getDefault();
}

template <bool Zeroes>
RadiusCosineFilter<Zeroes>::~RadiusCosineFilter()
{
    deleteVoiceManager();
}

template <bool Zeroes>
float RadiusCosineFilter<Zeroes>::cosineOf(float v) const noexcept
{
    return twoPoleCosineOf(Filter::cutoffFrequency(v, 0.0f) * kFrequencyFactor * getSamplePeriod());
}

template <bool Zeroes>
float RadiusCosineFilter<Zeroes>::radiusAtRate(float v) const noexcept
{
    const float r = radiusOf(v);
    const float fs = getSampleRate();
    if (Zeroes || !(fs > 0.0f) || fs == kRadiusRate)
        return r;
    return std::copysign(std::pow(std::fabs(r), kRadiusRate / fs), r);
}

template <bool Zeroes>
float RadiusCosineFilter<Zeroes>::inputGainAtRate() const noexcept
{
    const float fs = getSampleRate();
    return Zeroes || !(fs > 0.0f) ? 1.0f : kRadiusRate / fs;
}

template <bool Zeroes>
float RadiusCosineFilter<Zeroes>::angleFrequencyOf(float v) const noexcept
{
    const float c = std::clamp(cosineOf(v), -1.0f, 1.0f);
    return static_cast<float>(std::acos(static_cast<double>(c)) / (2.0 * M_PI)) * getSampleRate();
}

template <bool Zeroes>
float RadiusCosineFilter<Zeroes>::textToParameterValue(int index, const std::string& text)
{
    if (index != kCutoff)
        return ZntFilter::textToParameterValue(index, text);
    double hz = 0.0;
    if (!Filter::parseFrequencyText(text, hz))
        return 0.0f;
    // The angle rises with the value: bisect for the value whose angle is the typed frequency.
    float lo = 0.0f, hi = 1.0f;
    for (int step = 0; step < 32; ++step)
    {
        const float mid = 0.5f * (lo + hi);
        (angleFrequencyOf(mid) < hz ? lo : hi) = mid;
    }
    return 0.5f * (lo + hi);
}

template <bool Zeroes>
std::string RadiusCosineFilter<Zeroes>::getParameterName(int index)
{
    if (index == kCutoff)
        return "Cutoff";
    if (index == kRadius)
        return "";
    return ZntFilter::getParameterName(index);
}

template <bool Zeroes>
float RadiusCosineFilter<Zeroes>::getParameterDefaultValue(int index)
{
    if (index == kCutoff)
        return 0.5f;
    if (index == kRadius)
        return 0.0f;
    return ZntFilter::getParameterDefaultValue(index);
}

template <bool Zeroes>
std::string RadiusCosineFilter<Zeroes>::parameterValueToText(int index, float value)
{
    if (index == kCutoff)
        return Filter::cutoffText(angleFrequencyOf(value));
    if (index == kRadius)
        return fmt::format("{}", static_cast<long long>(std::rint(std::isfinite(value) ? value * 100.0f : 0.0f)));
    return ZntFilter::parameterValueToText(index, value);
}

template <bool Zeroes>
std::unique_ptr<Tolvane::IVoiceManager> RadiusCosineFilter<Zeroes>::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

template <bool Zeroes>
void RadiusCosineFilter<Zeroes>::computeImpulseResponse(std::vector<float>& h)
{
    const float c = cosineOf(getParameterValue(kCutoff));
    const float r = radiusAtRate(getParameterValue(kRadius));
    if constexpr (Zeroes)
    {
        const float taps[3] = {1.0f, -2.0f * r * c, r * r};
        for (std::size_t i = 0; i < h.size(); ++i)
            h[i] = i < 3 ? taps[i] : 0.0f;
    }
    else
    {
        // The voices' loop on an impulse small enough for its clip to act as a plain gain,
        // scaled back up: the curve is what a quiet signal gets.
        constexpr float impulse = 1.0e-3f;
        float y1 = 0.0f, y2 = 0.0f;
        for (std::size_t i = 0; i < h.size(); ++i)
        {
            const float y = twoPoleClip(2.0f * r * c * y1 + (i == 0 ? impulse * inputGainAtRate() * (1.0f - r * r) : 0.0f) - r * r * y2);
            y2 = y1;
            y1 = y;
            h[i] = y / impulse;
        }
    }
}

template <bool Zeroes>
void RadiusCosineFilter<Zeroes>::Voice::setParameter(int index, float v, float) noexcept
{
    if (index == kCutoff)
        cosine = filter->cosineOf(v);
    else if (index == kRadius)
    {
        radius = filter->radiusAtRate(v);
        gain = filter->inputGainAtRate();
    }
    else
        return;
    a1 = 2.0f * radius * cosine;
    a2 = radius * radius;
}

template <bool Zeroes>
bool RadiusCosineFilter<Zeroes>::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    if (inputs == nullptr || outputs == nullptr || count <= 0)
        return true;
    const float mix = getNumValues() > ZntEffect::kDryWet ? getModulatedValue(ZntEffect::kDryWet) : 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        const float offsetSign = c == 0 ? 1e-24f : -1e-24f; // keeps the histories clear of denormals
        float h1 = history1[c], h2 = history2[c];
        const float* in = inputs[c];
        float* out = outputs[c];
        for (int i = offset; i < offset + count; ++i)
        {
            const float dry = in[i];
            const float x = Zeroes ? dry + offsetSign : (dry + offsetSign) * gain;
            float y;
            if constexpr (Zeroes)
            {
                y = x - a1 * h1 + a2 * h2;
                h2 = h1;
                h1 = x;
            }
            else
            {
                y = twoPoleClip(a1 * h1 + x - (x + h2) * a2);
                h2 = h1;
                h1 = y;
            }
            out[i] = dry + (y - dry) * mix;
        }
        history1[c] = h1;
        history2[c] = h2;
    }
    return true;
}

template class RadiusCosineFilter<false>;
template class RadiusCosineFilter<true>;
} // namespace Znt

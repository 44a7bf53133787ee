#include "Gain.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/GlideSnap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const Gain::xvParameterTypeMixerFader faderType;
const xvParameterTypedB smallType("%+.1f", "dB", -100.0f, 12.0f);
const ParameterRow row{"Vol", "Gain", &faderType, nullptr, 0, 0, 0.806451619f, 0};
const ParameterRow smallRow{"Vol", "Gain", &smallType, nullptr, 0, 0, 0.806451619f, 0};
} // namespace

Gain::xvParameterTypeMixerFader::xvParameterTypeMixerFader() noexcept : xvParameterTypeFloat("%.2f", "dB", -100.0f, 24.0f) {}

void Gain::xvParameterTypeMixerFader::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (normalised < 0.001f)
    {
        if (out && capacity > 0)
        {
            std::strncpy(out, "-inf", capacity - 1);
            out[capacity - 1] = '\0';
        }
        return;
    }
    xvParameterTypeFloat::getValueText(out, capacity, normalised);
}

Gain::Gain(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(&row, 1, 1); }

const xvParameterInfo* Gain::getParameterInfo(std::int64_t index) const noexcept
{
    if (index != 0)
        return nullptr;
    return small ? &smallRow : &row;
}

void Gain::parameterChanged(std::int64_t index, float n) noexcept
{
    if (index != 0)
        return;
    if (small)
        target = 4.0f * n * n;
    else
        target = n < 0.001f ? 0.0f : gainOfDecibels(-100.0f + 124.0f * n);
}

bool Gain::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    setParameter(0, value(0));
    current = target;
    glide = sampleRate > 0.0f ? 100.0f / sampleRate : 1.0f;
    left.clear();
    right.clear();
    rms.store(0.0f, std::memory_order_relaxed);
    window.resize(static_cast<std::int32_t>(0.7f * sampleRate));
    tailLength = window.length;
    return true;
}

bool Gain::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("smal"))
        return false;
    if (!small)
    {
        small = true;
        notifyRowChanged(0);
    }
    return true;
}

void Gain::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        left.clear();
        right.clear();
        rms.store(0.0f, std::memory_order_relaxed);
        return;
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float peakL = 0.0f, peakR = 0.0f, meanSquare = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        current += (target - current) * glide;
        snapWhenClose(current, target); // settled on the frame it arrives, whatever the calls
        const float l = current * inL[i];
        const float r = current * inR[i];
        outL[i] = l;
        outR[i] = r;
        peakL = std::max(peakL, l); // signed: only positive excursions raise a peak
        peakR = std::max(peakR, r);
        meanSquare = window.push((l + r) * 0.5f);
    }
    left.raise(peakL);
    right.raise(peakR);
    rms.store(std::sqrt(std::max(0.0f, meanSquare)), std::memory_order_relaxed);
}

const void* Gain::getData(std::int32_t key, std::int64_t* outSize)
{
    const void* result = nullptr;
    if (key == fourCC("omtl") || key == fourCC("omtr"))
    {
        meterValue = (key == fourCC("omtl") ? left : right).read();
        result = &meterValue;
    }
    else if (key == fourCC("RMmt"))
    {
        const float v = rms.load(std::memory_order_relaxed);
        rms.store(0.5f * v, std::memory_order_relaxed);
        meterValue = levelMeterValue(v);
        result = &meterValue;
    }
    if (outSize)
        *outSize = result ? 4 : 0;
    return result;
}
} // namespace Olvex::J5M

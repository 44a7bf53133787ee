#include "AudioInput.h"

#include "dsp/core/GlideSnap.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 12.0f);
const ParameterRow row{"Level", "Level", &levelType, nullptr, 0, 0, 0.5f, 0};
} // namespace

AudioInput::AudioInput(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(&row, 1, 1);
    streams = J5StreamManager::get(parentNode);
}

void AudioInput::parameterChanged(std::int64_t index, float n) noexcept
{
    if (index == 0)
        target = 4.0f * n * n;
}

bool AudioInput::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    dcRate = 125.0f * inverseSampleRate;
    for (float& d : dc)
        d = 1e-8f;
    reapplyParameters();
    current = target;
    peak.store(0.0f, std::memory_order_relaxed);
    meter = 0.0f;
    return true;
}

const void* AudioInput::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key != 2)
    {
        if (outSize)
            *outSize = 0;
        return nullptr;
    }
    const float p = peak.exchange(-1.0f, std::memory_order_relaxed);
    if (p >= 0.0f)
        meter = std::min(1.0f, 0.15f * std::log(p + 1e-8f) + 1.0f);
    if (outSize)
        *outSize = 4;
    return &meter;
}

void AudioInput::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    int m = 0;
    float* const* host = streams ? streams->getInputs(&m) : nullptr;
    if (!host || m <= 0)
        return;
    const int delivered = m;
    // Channels past the stream's declared outputs are not in the caller's arrays.
    const int declared = streamInfo ? std::clamp(static_cast<int>(streamInfo->outputChannels), 2, maxChannels) : 2;
    m = std::min(m, declared);
    const float step = glideStepToward(current, target, smoothingFactor);
    const float start = current;
    float blockPeak = 0.0f;
    for (int c = 0; c < m; ++c)
    {
        if (!host[c] || !in[c] || !out[c])
            continue;
        float g = start;
        const float* h = host[c] + offset;
        const float* x = in[c] + offset;
        float* y = out[c] + offset;
        float d = dc[c];
        for (std::int64_t i = 0; i < frames; ++i)
        {
            g += step;
            const float scaled = g * h[i];
            const float l = scaled + x[i] + 1e-8f;
            d += (l - d) * dcRate;
            y[i] = l - d;
            blockPeak = std::max(blockPeak, std::fabs(scaled));
        }
        dc[c] = std::isfinite(d) ? d : 1e-8f;
        current = g;
    }
    peak.store(blockPeak, std::memory_order_relaxed);
    if (observer)
        observer->notify(this, 8, 2, nullptr, 0, 0.0f);
    if (blockPeak > 1e-6f && delivered > 2)
        *flags |= 0xf00000u;
    if (blockPeak > 1e-6f || !(*flags & xvProcessFlags::inputSilent))
        *flags &= ~xvProcessFlags::outputSilent;
}
} // namespace Olvex::J5M

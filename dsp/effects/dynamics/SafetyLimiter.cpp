#include "SafetyLimiter.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeExp attackType("s", nullptr, 0.00001f, 1.0f);
const xvParameterTypeExp releaseType("s", nullptr, 0.001f, 10.0f);
const ParameterRow rows[] = {
    {"Attack", "Attack", &attackType, nullptr, 0, 0, 0.5f, 0},
    {"Release", "Release", &releaseType, nullptr, 1, 0, 0.75f, 0},
};
} // namespace

SafetyLimiter::SafetyLimiter(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

void SafetyLimiter::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    if (index == attack)
        attackDecay = n < 0.01f ? 0.0f : timeConstantDecay(attackType.normalisedToValue(n), fs);
    else if (index == release)
        releaseCoef = timeConstantCoefficient(releaseType.normalisedToValue(n), fs);
}

bool SafetyLimiter::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    // The envelope holds one chunk, which the frame keeps within the block size and 4096.
    const std::int64_t length = chunkLimit();
    if (length != envelopeLength || !envelope)
    {
        envelope = std::make_unique<float[]>(static_cast<std::size_t>(length));
        envelopeLength = length;
    }
    std::fill_n(envelope.get(), envelopeLength, 0.0f);
    level = 0.0f;
    reapplyParameters();
    return true;
}

void SafetyLimiter::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        level = 0.0f;
        return;
    }
    if (!envelope)
        return;
    frames = std::min(frames, envelopeLength);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float e = 0.0f;
    for (std::int64_t i = frames - 1; i >= 0; --i)
    {
        const float d = std::max(std::fabs(inR[i]), std::fabs(inL[i]) + 0.01f);
        e = std::max(d, e * attackDecay);
        envelope[static_cast<std::size_t>(i)] = e;
    }
    for (std::int64_t i = 0; i < frames; ++i)
    {
        float c = envelope[static_cast<std::size_t>(i)];
        if (!(c > level))
            c = level + (0.99f - level) * releaseCoef;
        level = c;
        if (c > 1.0f)
        {
            outL[i] = inL[i] / c;
            outR[i] = inR[i] / c;
        }
        else
        {
            outL[i] = inL[i];
            outR[i] = inR[i];
        }
    }
}
} // namespace Olvex::J5M

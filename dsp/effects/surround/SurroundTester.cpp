#include "SurroundTester.h"

#include <algorithm>

namespace Olvex::J5M
{
SurroundTester::SurroundTester(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    if (info)
        channels = std::clamp(info->outputChannels, 1, 8);
}

bool SurroundTester::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    step = 0;
    phase = 0.0f;
    increment = 0.0f;
    accumulator = 0;
    period = std::max<std::int32_t>(1, static_cast<std::int32_t>(sampleRate));
    if (streamInfo)
        channels = std::clamp(streamInfo->outputChannels, 1, 8);
    return true;
}

void SurroundTester::renderBlock(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    *flags = (*flags & ~xvProcessFlags::outputSilent) | 0xf00000u;
    accumulator += static_cast<std::int32_t>(frames);
    if (accumulator > period)
    {
        accumulator -= period;
        if (++step == 9)
            step = 0;
    }
    const int target = step % 8;
    increment = (500.0f * static_cast<float>(step) + 500.0f) * inverseSampleRate;
    if (step == 8)
    {
        phase = 0.0f;
        increment = 0.0f;
        return; // the pause
    }
    // Channels past the stream's output count do not exist in the caller's array.
    if (target >= channels || !out[target])
        return;
    float* o = out[target] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        phase += increment;
        if (phase > 1.0f)
            phase -= 2.0f;
        o[i] += 0.326f * (phase - phase * phase * phase);
    }
}
} // namespace Olvex::J5M

#include "EffectSwitch.h"

#include <algorithm>

namespace Olvex::J5M
{
void EffectSwitch::prepare(xvStreamInfo* info, float** scratch, float sampleRate)
{
    wet = scratch;
    currentOn = targetOn;
    position = targetOn ? 1.0f : 0.0f;
    step = 0.0f;
    stepSize = sampleRate > 0.0f ? 50.0f / sampleRate : 1.0f;
    if (effect)
        effect->setStreamInfo(info);
}

void EffectSwitch::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!effect || !in || !out || frames <= 0)
        return;
    if (targetOn == currentOn)
    {
        if (currentOn)
            effect->process(in, out, frames, flags, offset);
        else if (in != out)
            for (int c = 0; c < 2; ++c)
                if (in[c] != out[c])
                    std::copy_n(in[c] + offset, frames, out[c] + offset);
        return;
    }
    if (!wet)
        return;
    step = targetOn ? stepSize : -stepSize;
    effect->process(in, wet, frames, flags, offset);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        position += step;
        if (position > 1.0f)
        {
            position = 1.0f;
            step = 0.0f;
            currentOn = targetOn = true;
        }
        else if (position < 0.0f)
        {
            position = 0.0f;
            step = 0.0f;
            currentOn = targetOn = false;
            effect->setStreamInfo(nullptr);
        }
        for (int c = 0; c < 2; ++c)
        {
            const float x = in[c][offset + i];
            out[c][offset + i] = position * wet[c][offset + i] + (1.0f - position) * x;
        }
    }
}
} // namespace Olvex::J5M

#include "kernel/Upsampler.h"

namespace Tolvane
{
void Upsampler::setStages(int stages) noexcept
{
    stages = stages < 0 ? 0 : (stages > 4 ? 4 : stages);
    factor = 1 << stages;
    step = 1.0f / static_cast<float>(factor);
    last = 0.0f;
}

void Upsampler::process(const float* input, float* output, int frames) noexcept
{
    for (int k = 0; k < frames; ++k)
    {
        const float x = input[k];
        const float d = x - last;
        float t = step;
        for (int j = 0; j < factor; ++j)
        {
            *output++ = last + d * t;
            t += step;
        }
        last = x;
    }
}
} // namespace Tolvane

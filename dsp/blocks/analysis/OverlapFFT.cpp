#include "dsp/blocks/analysis/OverlapFFT.h"

#include "dsp/blocks/analysis/FftInPlace.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
bool OverlapFFT::setup(std::int32_t N, std::int32_t newOverlap)
{
    if (N < 2 || N > 65536 || (N & (N - 1)) != 0)
    {
        overlap = 0;
        return false;
    }
    if (N != size)
    {
        size = N;
        window.assign(static_cast<std::size_t>(N), 0.0f);
        for (auto& f : frames)
            f.assign(static_cast<std::size_t>(2 * N), 0.0f);
        // Periodic Hann with peak 2 x 0.7071 / sqrt(N).
        const float scale = 0.7071f / std::sqrt(static_cast<float>(N));
        for (std::int32_t k = 0; k < N; ++k)
            window[static_cast<std::size_t>(k)] =
                static_cast<float>((1.0 - std::cos(2.0 * 3.14159265358979323846 * k / N)) * scale);
    }
    overlap = std::clamp(newOverlap, 0, 4);
    for (auto& f : frames)
        std::fill(f.begin(), f.end(), 0.0f);
    for (std::int32_t j = 0; j < 4; ++j)
        positions[j] = j * N / std::max(overlap, 1) % N;
    return true;
}

void OverlapFFT::process(const float* const* inputs, float* const* outputs, std::int64_t frameCount, std::int64_t offset) noexcept
{
    if (!inputs || !outputs || frameCount <= 0)
        return;
    const float* in = inputs[0] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    const float* w = window.data();
    for (std::int64_t i = 0; i < frameCount; ++i)
    {
        float sum = 0.0f;
        if (overlap >= 1)
        {
            const float x = in[i];
            for (std::int32_t j = 0; j < overlap; ++j)
            {
                float* frame = frames[j].data();
                std::int32_t& k = positions[j];
                const float old = frame[2 * k];
                frame[2 * k] = w[k] * x;
                frame[2 * k + 1] = 0.0f;
                sum += old * w[k];
                if (++k == size)
                {
                    fftInPlace(frame, size, false);
                    processFrame(frame, size);
                    fftInPlace(frame, size, true, phaseIncrements, rotationStartBin, phaseScale);
                    k = 0;
                }
            }
        }
        outL[i] = sum;
        outR[i] = sum;
    }
}
} // namespace Olvex::J5M

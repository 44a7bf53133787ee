#include "PitchShift.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeFloat shiftType("%+.2f", "semi", -12.0f, 12.0f);
const ParameterRow rows[] = {
    {"Shift", "Shift", &shiftType, nullptr, 0, 0, 0.5f, 0},
};

constexpr double pi = 3.14159265358979323846;

/** x wrapped into [-pi, pi] by whole turns. */
double wrapPhase(double x) noexcept
{
    if (!std::isfinite(x))
        return 0.0;
    return x - 2.0 * pi * std::floor((x + pi) / (2.0 * pi));
}
} // namespace

PitchShift::PitchShift(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, parameterCount, parameterCount);
}

void PitchShift::parameterChanged(std::int64_t index, float n) noexcept
{
    if (index == shift)
        targetRatio = std::exp((2.0f * n - 1.0f) * 0.6931472f);
}

bool PitchShift::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    setup(frameSize, overlapCount);
    firstFrame = true;
    std::fill(std::begin(magnitude), std::end(magnitude), 0.0f);
    std::fill(std::begin(analysisPhase), std::end(analysisPhase), 0.0f);
    std::fill(std::begin(trueFrequency), std::end(trueFrequency), 0.0f);
    std::fill(std::begin(synthesisPhase), std::end(synthesisPhase), 0.0f);
    reapplyParameters();
    smoothedRatio = targetRatio;
    return true;
}

void PitchShift::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
        return;
    OverlapFFT::process(in, out, frames, offset);
}

void PitchShift::processFrame(float* frame, std::int32_t n) noexcept
{
    const std::int32_t half = std::min(n / 2, binCount);
    const double binAdvance = 2.0 * pi / overlapCount;
    for (std::int32_t b = 0; b < half; ++b)
    {
        const float re = frame[2 * b], im = frame[2 * b + 1];
        magnitude[b] = std::sqrt(re * re + im * im);
        const float phase = std::atan2(im, re);
        const float previous = analysisPhase[b];
        analysisPhase[b] = phase;
        const double delta = wrapPhase(static_cast<double>(phase) - previous - b * binAdvance);
        const auto f = static_cast<float>(delta / binAdvance + b);
        // A bin whose frequency jumped starts its synthesis phase afresh.
        if (firstFrame || std::fabs(f - trueFrequency[b]) > 0.2f)
            synthesisPhase[b] = phase;
        trueFrequency[b] = f;
    }
    firstFrame = false;
    std::fill(frame, frame + 2 * n, 0.0f);

    smoothedRatio += (targetRatio - smoothedRatio) * 0.1f;
    for (std::int32_t b = 1; b < half; ++b)
    {
        const float shifted = smoothedRatio * trueFrequency[b];
        if (!(std::fabs(shifted) < 1e6f))
            continue; // a non-finite analysis (non-finite input) maps nowhere
        const auto d = static_cast<std::int32_t>(std::trunc(shifted + 0.5f));
        if (d > half)
            break;
        if (d < 0)
            continue; // below bin 0: outside the spectrum
        frame[2 * d] += magnitude[b];
        frame[2 * d + 1] = shifted;
    }
    for (std::int32_t b = 1; b < half; ++b)
    {
        const auto phase = static_cast<float>(wrapPhase(synthesisPhase[b] + frame[2 * b + 1] * binAdvance));
        synthesisPhase[b] = phase;
        const float m = frame[2 * b];
        frame[2 * b] = m * std::cos(phase);
        frame[2 * b + 1] = m * std::sin(phase);
    }
}
} // namespace Olvex::J5M

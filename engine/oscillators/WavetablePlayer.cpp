#include "engine/oscillators/WavetablePlayer.h"

#include "engine/oscillators/WavetableRenderKernels.h"

#include <algorithm>

namespace Znt::Osc
{
WavetablePlayer::HalfBandDecimator::HalfBandDecimator() noexcept
{
    // 19 taps over 16384: centre 8192, odd distances 5042, -1277, 429, -116, 18.
    constexpr float values[6] = {0.5f, 0.3077392578125f, -0.07794189453125f, 0.02618408203125f, -0.007080078125f, 0.0010986328125f};
    for (int c = 0; c < 6; ++c)
        std::fill_n(coefficients[c], 4, values[c]);
    clear();
}

void WavetablePlayer::HalfBandDecimator::clear() noexcept
{
    for (auto& r : registers)
        std::fill_n(r, 4, 0.0f);
}

WavetablePlayer::WavetablePlayer(float sampleRate) noexcept
    : kernel(&WavetableRenderKernels::silent), settledKernel(&WavetableRenderKernels::silent)
{
    setIncrementSmoothing(sampleRate);
}

void WavetablePlayer::setIncrementSmoothing(float sampleRate) noexcept
{
    incrementSmoothing = sampleRate > 0.0f ? std::exp(-6.28318530717958647692f / (0.02f * sampleRate)) : 0.0f;
}

void WavetablePlayer::load(const WavetableDefinition* newFrame, unsigned newKey, float normalizedIncrement) noexcept
{
    frame = newFrame;
    std::fill_n(phase, 4, 0.0f);
    smoothedIncrement = increment;
    key = static_cast<std::uint8_t>(std::min(newKey, 127u));
    lowRateDecimator.clear();
    highRateDecimator.clear();
    setNormalizedIncrement(normalizedIncrement);
}

void WavetablePlayer::setNormalizedIncrement(float normalizedIncrement) noexcept
{
    if (const auto* table = getTable())
        increment = normalizedIncrement * static_cast<float>(table->length);
}
} // namespace Znt::Osc

#pragma once

#include "dsp/blocks/analysis/OverlapFFT.h"

#include <cstdint>

namespace Olvex::J5M
{
/** One channel's analyser of the Spectral effect: per frame and bin a target gain from the
    band, the level window, the dissolve mask and the harmonic comb, approached with attack and
    release coefficients. Positions index the interleaved spectrum (bin k at 2k). */
class SpectralOverlapFFT : public OverlapFFT
{
public:
    static constexpr std::int32_t frameSize = 2048;
    static constexpr std::int32_t binCount = frameSize / 2;

    /** Every power and gain 1, phase 0, the next frame taking its targets at once. */
    void reset(float inverseSampleRate) noexcept;

    std::int32_t bandLow = 0, bandHigh = frameSize;
    float minLevel = 0.0f, maxLevel = 1.0f;
    float attack = 1.0f, release = 1.0f;
    bool syncCopy = false;
    float dissolveProbability = 0.0f;
    float rate = 0.0f, ratePhase = 0.0f;
    float inverseRate = 1.0f / 44100.0f;
    float harmonizeWidth = 10000.0f;
    bool harmonizeOn = false;
    float harmonizeFrequency = 220.0f;
    bool firstFrame = true;

    [[nodiscard]] float gainOfBin(int k) const noexcept { return gain[k]; }
    [[nodiscard]] bool isMasked(int k) const noexcept { return mask[k]; }
    /** Distance in positions from position j to the nearest harmonic of spacing h from the
        second upward (10000 at or below the fundamental). */
    [[nodiscard]] static float harmonicDistance(float j, float h) noexcept;

protected:
    void processFrame(float* spectrum, std::int32_t size) noexcept override;

private:
    float power[binCount] = {};
    float gain[binCount] = {};
    bool mask[binCount] = {};
};
} // namespace Olvex::J5M

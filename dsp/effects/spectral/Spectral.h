#pragma once

#include "SpectralOverlapFFT.h"

#include "dsp/core/J5Random.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Stereo spectral processor: each channel through its own 2048-point analyser (3 frames in
    flight) that keeps a frequency band, gates and limits bin levels, dissolves bins at random
    once per Rate cycle and, on a note, keeps only the harmonics of that note; phases above a
    frequency can be turned differently per channel. The dry input is delayed to line up;
    "ltcy" answers 2048. */
class Spectral : public EffectFrame
{
public:
    enum Index : std::int64_t
    {
        minFreq,
        maxFreq,
        minLev,
        maxLev,
        attack,
        release,
        dissolve,
        sync,
        rateIndex,
        stereo,
        stereoLP,
        mix,
        gain,
        harm,
        harmOn,
        parameterCount
    };
    static constexpr std::int32_t latency = 2048;

    Spectral(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** A note-on with a velocity sets the harmonize frequency; everything else goes to the base. */
    int processEvent(const xvEvent* event) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == rateIndex; }
    /** Row 8 as this instance shows it: the sync list while synced, seconds otherwise. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    SpectralOverlapFFT& analyser(int channel) noexcept { return *analysers[channel]; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    [[nodiscard]] std::int32_t toPosition(float hz) const noexcept;

    std::unique_ptr<SpectralOverlapFFT> analysers[2];
    float angles[2][2048] = {};
    NoiseGenerator noise;
    std::unique_ptr<float[]> buffers[6]; ///< input L, input R, left outputs 1 and 2, right outputs 1 and 2
    std::int64_t bufferFrames = 0;
    std::int32_t latencyValue = latency;
    float dry[2][2048] = {};
    std::int32_t dryIndex = 0;
    float mixTarget = 1.0f, gainTarget = 1.0f;
    BlockGlide mixGlide, gainGlide;
    bool synced = false;
    float beatsPerSample = 0.0f;
    float cycleBeats = 1.0f;
    std::atomic<const xvParameterInfo*> rateRow;
};
} // namespace Olvex::J5M

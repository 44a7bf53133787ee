#pragma once

#include "dsp/blocks/analysis/OverlapFFT.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <cstdint>

namespace Olvex::J5M
{
/** Phase-vocoder pitch shift over +-12 semitones on 2048-sample frames with hop 512: each bin's
    true frequency from its phase advance, its magnitude moved to the bin at the shifted
    frequency, resynthesised with accumulated phases. Reads the left input only, writes the same
    signal to both outputs, one frame late. */
class PitchShift : public EffectFrame, public OverlapFFT
{
public:
    static constexpr std::int32_t frameSize = 2048;
    static constexpr std::int32_t overlapCount = 4;
    static constexpr std::int32_t binCount = frameSize / 2;

    enum Index : std::int64_t
    {
        shift,
        parameterCount
    };

    PitchShift(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    [[nodiscard]] float getTargetRatio() const noexcept { return targetRatio; }
    [[nodiscard]] float getSmoothedRatio() const noexcept { return smoothedRatio; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void processFrame(float* frame, std::int32_t size) noexcept override;

private:
    bool firstFrame = true;
    float targetRatio = 1.0f, smoothedRatio = 1.0f;
    float magnitude[binCount] = {};
    float analysisPhase[binCount] = {};
    float trueFrequency[binCount] = {};
    float synthesisPhase[binCount] = {};
};
} // namespace Olvex::J5M

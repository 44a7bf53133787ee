#pragma once

#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Split-band de-esser: an allpass-pair crossover at Tune divides each channel; the high band
    alone is compressed (stereo-linked) above the threshold, and Pressure boosts it into the
    detector and the output. Key Listen outputs the high band alone. */
class DeEsser : public EffectFrame
{
public:
    enum Parameter { mode, freq, thresh, pressure, count };

    DeEsser(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    [[nodiscard]] float getGain() const noexcept { return gain; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    std::int32_t outputMode = 1;
    float splitTarget = 0.0f, splitCurrent = -1.0f;
    HalfBandPair splitL, splitR;
    float thresholdFactor = 1.0f, pressureGain = 1.0f;
    float attackCoef = 1.0f, releaseCoef = 1.0f;
    float gain = 1.0f;
    std::atomic<float> meterMin{2.0f};
    float meterValue = 1.0f;
};
} // namespace Olvex::J5M

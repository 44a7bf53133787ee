#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo-linked downward expander: below the threshold the gain is (envelope / threshold)^k,
    k = 10 n^2 of Ratio, never below the Range floor; above it the signal passes. */
class Expander : public EffectFrame
{
public:
    enum Parameter { threshold, ratio, range, attack, release, output, count };

    /** Ratio shown "1:%.1f" (from n > 0.906 "1:%.0f"); parses "1:4" and "4" alike. */
    class xvParameterTypeExpanderRatio : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeExpanderRatio() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    };

    Expander(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    float thresholdTarget = 1.0f, exponentTarget = 0.0f, floorTarget = 1.0f;
    BlockGlide thresholdRamp, exponentRamp, floorRamp;
    float attackCoef = 1.0f, releaseCoef = 1.0f;
    float envelope = 1e-8f;
    float outputTarget = 1.0f, outputSmoothed = 1.0f;
    GainMeter reduction;
    StereoPeakMeters meters;
    float meterValue = 0.0f;
};
} // namespace Olvex::J5M

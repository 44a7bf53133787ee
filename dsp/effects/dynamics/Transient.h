#pragma once

#include "dsp/blocks/filters/MultimodeFilter.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Level-independent transient designer: a fast and a slow envelope of a high-passed key find
    attacks (fast above slow) and sustain phases (slow above fast), each boosted or cut by its
    own amount, then an output gain and an optional limiter. */
class Transient : public EffectFrame
{
public:
    enum Parameter { attack, attackLength, sustain, output, limit, fastEnv, slowEnv, smooth, hpFilterCutoff, curve, sustainHpFilterCutoff, count };
    static constexpr int primaryCount = 5;

    Transient(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    [[nodiscard]] const MultimodeFilter& getSustainKeyFilter() const noexcept { return sustainKeyFilter; }
    [[nodiscard]] const MultimodeFilter& getAttackKeyFilter() const noexcept { return attackKeyFilter; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void resetDetectors() noexcept;
    /** The frames of a block; Unity: the gain is 1, so the output is the limited input. */
    template <bool Unity>
    void renderFrames(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept;

    float attackAmount = 0.0f;
    bool attackCut = false;
    float attackFastCoef = 1.0f, attackSlowCoef = 1.0f;
    float sustainTarget = 0.5f;
    BlockGlide sustainRamp;
    float fastCoef = 1.0f, slowCoef = 1.0f, smoothCoef = 1.0f;
    float attackEnv = 1.0f, sustainEnv = 1.0f;
    float attackFast = 1e-8f, attackSlow = 1e-8f, sustainFast = 1e-8f, sustainSlow = 1e-8f;
    float curveSlope = 0.415f;
    float outputTarget = 1.0f, outputSmoothed = 1.0f;
    bool limitOn = true;
    MultimodeFilter attackKeyFilter;  ///< sections 0, 1: left stages 1, 2; sections 2, 3: right
    MultimodeFilter sustainKeyFilter; ///< section 0 left, 1 right
    MultimodeFilter::Section spareSections[2]; ///< the unread lanes of the second key stages
    float hpCutoff = 0.0f;
    GainMeter gainHold, limitHold;
    StereoPeakMeters meters;
    float meterValue = 0.0f;
};
} // namespace Olvex::J5M

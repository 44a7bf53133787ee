#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo phaser with four circuit models: "Vibe", "Stone" and "Ninety" run four first-order
    all-pass stages per channel (two coefficients t and u) with negative feedback into the
    middle of the chain; "Tron" runs six stages with positive, DC-free feedback around the whole
    chain. Each channel has its own LFO; the right one follows the left at a phase offset or
    runs at a percentage of its rate. Coefficients are recomputed every 64 frames and
    interpolated linearly in between. Lasting silence stops the LFOs. */
class VintagePhaser : public EffectFrame
{
public:
    /** All-pass coefficients stay inside +-this: the "Vibe" and "Tron" sweeps would otherwise
        leave (-1, 1) near 22 kHz and make the stages unstable. */
    static constexpr float maxCoefficient = maxAllpassCoefficient;

    VintagePhaser(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == 3; }
    /** Row 3 is the degree type while Offset Type is "Phase", the percent rate type while "Rate". */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    [[nodiscard]] int getModel() const noexcept { return model; }
    [[nodiscard]] float getWetGain() const noexcept { return wet.current; }
    [[nodiscard]] float getDryGain() const noexcept { return dry.current; }
    /** The feedback in use: B for "Tron", A for the others. */
    [[nodiscard]] float getFeedback() const noexcept { return model == 3 ? feedbackB.current : feedbackA.current; }
    [[nodiscard]] float getLeftPhase() const noexcept { return leftPhase; }
    [[nodiscard]] float getRightPhase() const noexcept { return rightPhase; }
    /** LFO phase advance per 64-frame update. */
    [[nodiscard]] float getIncrement() const noexcept { return increment; }
    [[nodiscard]] float getRateOffsetIncrement() const noexcept { return rateOffsetIncrement; }
    [[nodiscard]] float getLeftCoefficient() const noexcept { return leftT; }
    [[nodiscard]] float getRightCoefficient() const noexcept { return rightT; }
    [[nodiscard]] float getSweepSpan() const noexcept { return spanD; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Channel
    {
        float feedbackState = 0.0f;
        float s[6] = {};
        float dcAverage = 0.0f;
    };

    void snapTargets() noexcept;
    void update() noexcept;
    [[nodiscard]] float sweepPosition(float x) const noexcept;
    [[nodiscard]] float targetA() const noexcept;

    // Parameters ----
    int model = 1;
    float mix = 0.5f;
    float feedbackATarget = 0.0f, feedbackBTarget = 0.0f;
    float increment = 0.0f;
    float baseC = 0.0f, spanD = 0.0f, spanE = 0.0f;
    float offsetTarget = 1.0f, currentOffset = 1.0f;
    bool rateOffset = false;
    float rateOffsetIncrement = 0.0f;

    // Smoothed values ----
    BlockGlide wet, dry, feedbackA, feedbackB;

    // State ----
    FrameGrid updateGrid{64}; ///< the sweep's updates, on the frames rendered since the reset
    float leftPhase = 0.0f, rightPhase = 0.0f;
    float leftT = 0.0f, leftTStep = 0.0f, rightT = 0.0f, rightTStep = 0.0f;
    float leftU = 0.0f, leftUStep = 0.0f, rightU = 0.0f, rightUStep = 0.0f;
    Channel left, right;
    float dcSmoother = 0.0f; ///< 750 / fs
};
} // namespace Olvex::J5M

#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Eight-tap stereo delay on one mono line, each tap with its own state-variable filter (off,
    low-, band- or high-pass), level, polarity and pan. The input sum and the feedback pass an
    optional modulation stage (a one-second line read at an offset following an LFO shape, or
    a two-head pitch shifter) and the low and high cuts before the main line. A slow LFO sweeps
    all tap cutoffs together. 'J5zz' limits the feedback to 0.9. */
class FilterTapDelay : public EffectFrame
{
public:
    static constexpr int tapCount = 8;
    enum Parameter
    {
        sync, masterDelay, feedbackRow, feedbackDelay, lowCut, highCut, modMode, modRate, modDepth, masterCutoff, cutoffRate, cutoffDepth,
        masterReso, mix, tap1 = 14, count = 78
    };

    /** Free "Feedback Delay": 0.05..4 s, shown "Linked" without a unit above 0.99. */
    class xvParameterTypeFbkDel : public xvParameterTypeExp
    {
    public:
        xvParameterTypeFbkDel() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };

    struct Tap
    {
        int modeTarget = 0;
        std::int32_t delayTarget = 0;
        float f = 0.0f, r = 1.0f;
        float rTarget = 1.0f; ///< the damping r glides to, as the level compensation made for it
        float gainTarget = 0.0f, panTarget = 0.5f;
        int mode = 0;
        std::int32_t delay = 0, previousDelay = 0;
        float low = 0.0f, band = 0.0f, previousInput = 0.0f;
        float gain = 0.0f, pan = 0.5f;
        float crossfade = 1.0f;
        bool idle = false;
        /** From rest at its targets (a reset, or the tap waking from idle). */
        void startAtTargets() noexcept
        {
            low = band = previousInput = gain = 0.0f;
            mode = modeTarget;
            delay = previousDelay = delayTarget;
            crossfade = 1.0f;
            pan = panTarget;
            r = rTarget;
            idle = false;
        }
    };

    FilterTapDelay(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    /** The sample-and-hold draw: the range of the C library's rand, [0, 2^31 - 1), from the
        library's per-thread generator, so the audio thread takes no lock and
        seedRandomForThisThread makes it repeatable. */
    [[nodiscard]] static std::int32_t drawRandom() noexcept;

    // Read by tests.
    [[nodiscard]] float getMasterDelay() const noexcept { return masterDelayValue; }
    [[nodiscard]] const Tap& getTap(int k) const noexcept { return taps[k]; }
    [[nodiscard]] std::int64_t getFeedbackDelayTarget() const noexcept { return fbDelayTarget; }
    [[nodiscard]] float getFeedbackTarget() const noexcept { return feedbackTarget; }
    [[nodiscard]] float getFeedback() const noexcept { return feedback; }
    [[nodiscard]] float getDry() const noexcept { return dry; }
    [[nodiscard]] float getWet() const noexcept { return wet; }
    [[nodiscard]] float getPitchOffset() const noexcept { return pitchOffset; }
    [[nodiscard]] float getCutoffMultiplier() const noexcept { return cutoffMultiplier; }
    [[nodiscard]] float getHighCutCoefficient() const noexcept { return highCoef; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void computeMasterDelay() noexcept;
    void computeFeedbackDelay() noexcept;
    [[nodiscard]] float syncedLength(int item) const noexcept;
    void applyTapRow(int k, int row, float v) noexcept;
    void renderTap(Tap& tap, float** out, std::int64_t frames, std::int64_t offset, std::int64_t w0) noexcept;
    /** Frames within one cell of the cutoff sweep's grid. */
    void renderRun(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept;
    void stepCutoffGrid() noexcept;

    std::unique_ptr<float[]> modLine;
    std::int32_t modLength = 0, modWrite = 0;
    int modModeValue = 0;
    float modPhase = 0.0f, modIncrement = 0.0f, depthTarget = 0.0f, depth = 0.0f, shape = 0.0f;
    float randomPrevious = 0.0f, randomNext = 0.0f;
    float pitchOffset = 0.0f, pitchBase = 0.0f, pitchSwing = 0.0f, window = 0.0f, inverseHalfWindow = 0.0f;
    std::int32_t halfWindow = 0;
    std::unique_ptr<float[]> mainLine;
    bool synced = true;
    std::int64_t lineLength = 0;
    std::int64_t fbDelayTarget = 0, fbDelay = 0, fbDelayPrevious = 0;
    std::int64_t write = 0;
    float fbCrossfade = 1.0f;
    float lowCoef = 0.0f, highState = 0.0f, highCoef = 1.0f, lowState = 0.0f;
    float mixValue = 0.33f, dry = 1.0f, wet = 0.0f, inputFade = 0.0f;
    float feedbackTarget = 0.5f, feedback = 0.5f;
    float cutoffPhase = 0.0f, cutoffIncrement = 0.0f, cutoffDepthValue = 0.0f, cutoffMultiplier = 1.0f;
    FrameGrid cutoffGrid{32}; ///< the cutoff sweep's steps, counted from the reset
    float masterDelayValue = 0.0f, masterCutoffOffset = 0.0f, masterResonance = 1.0f;
    Tap taps[tapCount];
};
} // namespace Olvex::J5M

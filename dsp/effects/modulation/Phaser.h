#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo phaser: per channel a cascade of first-order allpass stages whose common coefficient an
    LFO sweeps exponentially between 100 Hz and 10 kHz, with a low-cut feedback path and a
    dry/wet blend. Poles "2" and "4" run two cascades of 2 or 4 stages with the Mix blended in
    between; "6" and "8" one cascade. The LFO runs free or locked to the song position; the
    right channel's LFO sits at an offset of up to half a cycle. */
class Phaser : public EffectFrame
{
public:
    /** The allpass coefficient 1 - 2 pi f / fs is kept inside +-this, so the stages stay stable
        at rates where the 10 kHz top of the sweep would take it past -1 (below about 31.4 kHz). */
    static constexpr float maxCoefficient = maxAllpassCoefficient;
    /** Largest gain of the feedback loop at any frequency (the low cut's high-pass side included). */
    static constexpr float maxLoopGain = 0.995f;
    /** Most frames the loop's delay adds to its one frame, which keeps 44.1 kHz's frame up to 661.5 kHz. */
    static constexpr int maxLoopDelay = 14;

    Phaser(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** The rate update: the increment follows the stream's tempo while synced. */
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == 1; }
    /** Row 1 is the sync list while Sync is on, else the LFO rate. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    /** Frames between LFO updates: (int)(0.000362811785 x rate), at least 1. */
    [[nodiscard]] std::int32_t getInterval() const noexcept { return lfoGrid.period(); }
    [[nodiscard]] float getIncrement() const noexcept { return increment; }
    [[nodiscard]] float getSyncFactor() const noexcept { return syncFactor; }
    [[nodiscard]] float getPhase() const noexcept { return phase; }
    [[nodiscard]] float getCoefficient(int channel) const noexcept { return coefficient[channel & 1]; }
    [[nodiscard]] float getWetTarget() const noexcept { return wetTarget; }
    [[nodiscard]] float getDryTarget() const noexcept { return dryTarget; }
    [[nodiscard]] float getFeedbackTarget() const noexcept { return feedbackTarget; }
    /** Poles row as an index 0..3 (2, 4, 6, 8 poles). */
    [[nodiscard]] int getPoleIndex() const noexcept { return poleIndex; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void updateRate() noexcept;
    /** The phase the song position gives at frame of the chunk. */
    [[nodiscard]] float lockedPhase(std::int64_t frame) const noexcept;
    /** The LFO's step at an update on frame of the chunk: pulled toward the song position
        while synced. */
    [[nodiscard]] float lfoIncrement(std::int64_t frame) const noexcept;
    void updateLfo(float blockIncrement) noexcept;
    [[nodiscard]] float coefficientGoal(float x) const noexcept;
    /** The loop's sample for the frame: the stage output of 1 / 44.1 kHz before it. */
    [[nodiscard]] float loopSample(int channel) noexcept;
    /** The loop's sample for the frame below 44.1 kHz, whose frame is longer than the loop: the
        allpass's output for the stages' output of the frame itself, which input (the cascade's
        input but for the loop), gain (the cascade's for its input) and offset (its output for
        an input of 0) give. */
    [[nodiscard]] float shortLoopSample(int channel, float input, float gain, float offset) noexcept;
    template <int stages, bool twoCascades, bool shortLoop>
    void renderFrames(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames) noexcept;

    // Parameters ----
    bool sync = false;
    float syncFactor = 0.25f;
    float syncPhaseTerm = 0.0f;
    float increment = 0.0f; ///< phase per LFO update; a cycle is 2 units
    float baseExponent = 0.0f, depthSpan = 0.0f, waveControl = 0.0f;
    float offsetTarget = 2.0f, offsetCurrent = 2.0f;
    float lowCut = 0.0f;
    int poleIndex = 2;
    float wetTarget = 0.0f, dryTarget = 0.0f, blendTarget = 0.0f, feedbackTarget = 0.0f;

    // Smoothed gains ----
    BlockGlide wet, dry, blend, feedbackGain;

    // State ----
    FrameGrid lfoGrid{16}; ///< the LFO's updates, on every frame since the reset, silent ones too
    float inverseInterval = 1.0f / 16.0f;
    float phase = 0.0f;
    float coefficient[2] = {};
    float coefficientStep[2] = {};
    float states[2][10] = {};
    float feedbackSample[2] = {};
    /** The loop's last samples (feedbackSample at loopWrite - 1), so that the loop lasts 44.1 kHz's frame. */
    float loopRing[2][16] = {};
    int loopWrite = 0;
    bool shortLoop = false;    ///< the loop is shorter than a frame (below 44.1 kHz)
    int loopFrames = 0;        ///< whole frames the loop takes beyond its one
    float loopFraction = 0.0f; ///< the part of a frame beyond those (0 or 0.5..1.5 while loopFrames > 0), or the loop's share of a frame below 44.1 kHz
    float loopAllpass = 0.0f;  ///< the first-order allpass that delays by loopFraction: (1 - d) / (1 + d)
    float loopAllpassOut[2] = {};
    /** 44.1 kHz over the rate, and the rate over 44.1 kHz: the sweep's corners in Hz. Exactly 1 at 44.1 kHz. */
    float rateShare = 1.0f, rateScale = 1.0f;
    float lowCutState[2] = {};
};
} // namespace Olvex::J5M

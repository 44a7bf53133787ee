#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>

namespace Olvex::J5M
{
/** Stereo chorus on one 50 ms line fed with the sum of both inputs: a left and a right voice read
    two taps half a sample apart, swept between the pre-delay and pre-delay + depth by one LFO
    (the right voice at a phase offset), and a feedback path returns both voices to the line.
    Every change but the rate glides; the wet send and feedback fade in after setStreamInfo. */
class Chorus : public EffectFrame
{
public:
    Chorus(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** "lfo ": 1.0 while the left voice's phase is above 1 (an LFO blink), else 0.0; size 4. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    /** Cells of the line proper: (int)(0.05 x rate). */
    [[nodiscard]] std::int32_t getLineLength() const noexcept { return ring.length; }
    /** Feedback target (0 while Mix is below 1 %). */
    [[nodiscard]] float getFeedbackTarget() const noexcept { return feedbackTarget; }
    [[nodiscard]] float getWetSendTarget() const noexcept { return wetTarget; }
    [[nodiscard]] float getDryTarget() const noexcept { return dryTarget; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    // Parameters ----
    float increment = 0.0f; ///< LFO phase per sample; a cycle is 2 units
    bool sine = true;
    float dryTarget = 0.0f, wetTarget = 0.0f, depthTarget = 0.0f, preDelayTarget = 0.0f;
    float feedbackTarget = 0.0f, offsetTarget = 0.0f;
    bool changed = false;

    // Smoothed values ----
    BlockGlide dry, wet, depth, preDelay, feedback, offset;

    // State ----
    GuardedRing ring;              ///< L cells and 3 guard cells, written downwards
    float basePhase = 0.0f;        ///< (0, 2]
    float leftPhase = 0.0f;
    std::atomic<float> shownPhase{0.0f}; ///< leftPhase at the end of the last block, for getData
    float leftState = 0.0f, rightState = 0.0f;
    float indicator = 0.0f;
};
} // namespace Olvex::J5M

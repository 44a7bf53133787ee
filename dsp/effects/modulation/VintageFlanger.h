#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Stereo flanger with a resonant, band-limited feedback path: each channel runs through its own
    short delay swept by a triangle LFO; the sum of the two delayed signals drives a
    state-variable filter whose band state, with its slow average removed and scaled, is fed
    back into both lines. Headroom clips that band state on its negative side only. With
    extended feedback (the default) Feedback reaches 1.135 and lowers the input gain to 0.5.
    At a rate other than 44.1 kHz the loop is 44.1 kHz's carried over in seconds (its filter,
    interpolation, the frame its feedback waits and its clip), so the echoes fall as they do
    there. */
class VintageFlanger : public EffectFrame
{
public:
    VintageFlanger(xvDSP_Parent* parent, xvStreamInfo* info, bool extendedFeedback = true);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** 'J5zz' (no data): limits the feedback amount to 0.85 until Feedback is set again;
        answers true. Other keys false. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;

    [[nodiscard]] float getFeedbackAmount() const noexcept { return feedbackAmount; }
    [[nodiscard]] float getInputGainTarget() const noexcept { return inputGainTarget; }
    [[nodiscard]] float getHeadroomFloor() const noexcept { return headroomFloor; }
    [[nodiscard]] float getBandState() const noexcept { return bandState; }
    /** Minimum delay and sweep range in samples. */
    [[nodiscard]] float getMinimumDelay() const noexcept { return minimumDelay; }
    [[nodiscard]] float getSweepRange() const noexcept { return sweepRange; }
    [[nodiscard]] float getSmoothedDelay() const noexcept { return smoothedDelay; }
    [[nodiscard]] float getPhase() const noexcept { return phase; }
    [[nodiscard]] float getIncrement() const noexcept { return increment; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    [[nodiscard]] float lfoDelay() const noexcept;
    void designFeedbackFilter() noexcept;
    /** The frame loop at a rate other than 44.1 kHz, which carries 44.1 kHz's loop over. */
    void renderCarried(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames) noexcept;

    bool extended;

    // Feedback filter ----
    float bandState = 0.0f, lowState = 0.0f;
    float filterCoefficient = 0.0f; ///< 16000 / fs at 44.1 kHz
    float filterDamping = 2.0f;     ///< the feedback filter's damping, 2 at 44.1 kHz
    float bandGain = 1.0f;          ///< the band state's share in the feedback, 1 at 44.1 kHz
    float feedbackAverage = 0.0f;
    // 44.1 kHz's loop carried to another rate: its linear interpolation (between frames
    // 1 / 44100 s apart, read from the line by four-point interpolation), the frame its
    // feedback waits, and the band state's step past the headroom floor in one of its frames.
    bool carried = false;
    float framesPer44k = 1.0f;   ///< fs / 44100
    float loopOffset = 0.0f;     ///< frames the loop's read lies past the output's
    float overshootScale = 1.0f; ///< 44.1 kHz's step in a frame over this rate's
    float fedBand = 0.0f;        ///< the band state as the loop takes it

    // Line ----
    std::unique_ptr<float[]> buffer; ///< interleaved left/right, 2n floats and one guard frame
    std::int32_t capacity = 0, guardCount = 0, lineFloats = 0;
    std::int32_t write = 1; ///< float position of the next right sample; left one below

    // Parameters and smoothed values ----
    float minimumDelay = 0.0f, sweepRange = 0.0f, smoothedDelay = 0.0f;
    float inputGainTarget = 1.0f, mixTarget = 0.5f;
    BlockGlide inputGain, mixGlide;
    float increment = 0.0f; ///< cycles per sample
    float phase = 0.0f;     ///< 0..1
    float feedbackAmount = 0.0f;
    float headroomFloor = 0.0f;
    float smoother = 0.0f; ///< 25 / fs
};
} // namespace Olvex::J5M

#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** The multi-tap delays' shared engine: a main line (input and feedback) and a clean line
    (input only), both written downward at one index; the band-limited input sum; the feedback
    from the From distance into the To distance through the same band limits, crossfaded when
    the routing changes; and five taps rendered block-wise after the lines were written, each
    crossfading to a pending delay and gain set. Channels: 2 (MultiTapDelay) or 5
    (MultiTapSurround: left, right, left surround, right surround, centre). */
template <int Channels>
class MultiTapCore : public EffectFrame
{
public:
    static constexpr int tapCount = 5;

    struct Tap
    {
        std::int32_t delayA = 0, delayB = 0, pending = -1;
        float gainA[Channels] = {}, gainB[Channels] = {}, target[Channels] = {};
        float crossfade = 0.0f, step = 0.0f;
    };

    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;

    // Read by tests.
    [[nodiscard]] float getDelay() const noexcept { return delay; }
    [[nodiscard]] bool delayFits() const noexcept { return fits; }
    [[nodiscard]] const Tap& getTap(int k) const noexcept { return taps[k]; }
    [[nodiscard]] std::int64_t getFromTarget() const noexcept { return fromTarget; }
    [[nodiscard]] std::int64_t getToTarget() const noexcept { return toTarget; }
    [[nodiscard]] std::int64_t getLineLength() const noexcept { return lineLength; }
    [[nodiscard]] float getFeedbackTarget() const noexcept { return feedbackTarget; }
    [[nodiscard]] float getHighCutCoefficient() const noexcept { return highCoef; }

protected:
    MultiTapCore(xvDSP_Parent* parent, xvStreamInfo* info) noexcept : EffectFrame(parent, info) {}

    /** Recomputes the delay (samples) and re-derives the taps; the class supplies the length. */
    virtual void computeDelay(bool announce) noexcept = 0;
    /** Sizes and clears the lines and finishes every glide; the caller has re-applied its rows. */
    void prepareLines();
    void finishGlides(float inputFadeValue) noexcept;
    /** Sets tap k's pending delay (fraction of the delay) and target gains. */
    void setTapTargets(int k, float fraction, const float* gains) noexcept;
    void setLowCut(float v) noexcept;
    void setHighCut(float v) noexcept;
    /** Samples per beat of the stream information; 0 when it has none that is usable. */
    [[nodiscard]] float streamSamplesPerBeat() const noexcept;
    /** The block: silence rule, input, feedback and taps. wide: all Channels inputs form the sum. */
    bool renderLines(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset, bool wide) noexcept;

    std::unique_ptr<float[]> mainLine, cleanLine;
    std::int64_t write = 0;
    std::int64_t lineLength = 0;
    std::int64_t newFrom = 0, from = 0, fromTarget = 0;
    std::int64_t newTo = 0, to = 0, toTarget = 0;
    float dryTarget = 1.0f, dry = 1.0f;
    float wet = 0.0f;
    float feedbackTarget = 0.0f, feedback = 0.0f;
    float routingCrossfade = 0.0f;
    float crossfadeStep = 0.0f;
    float inputFade = 0.0f;
    float delay = 0.0f;
    float inHigh = 0.0f, fbHigh = 0.0f, lowCoef = 0.0f;
    float inLow = 0.0f, fbLow = 0.0f, highCoef = 1.0f;
    bool synced = true;
    bool snapped = false;
    bool fits = true;
    Tap taps[tapCount];

private:
    template <bool Crossfading>
    void feedbackLoop(float** in, float** out, std::int64_t frames, std::int64_t offset, bool wide, float dryStep, float fbStep,
                      float fadeStep, float routingStep) noexcept;
    void renderTap(Tap& tap, float** out, std::int64_t frames, std::int64_t offset, std::int64_t w0) noexcept;
};
} // namespace Olvex::J5M

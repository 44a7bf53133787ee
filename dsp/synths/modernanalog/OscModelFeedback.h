// The bank header holds the triangle core this model uses and includes this header after it, so
// the bank include sits outside the guard: either header may be included first.
#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#ifndef V3_DSP_SYNTHS_MODERNANALOG_OSCMODELFEEDBACK_H
#define V3_DSP_SYNTHS_MODERNANALOG_OSCMODELFEEDBACK_H

#include <cstdint>

namespace Olvex::J5M
{
/** One delay line of the Feedback model: 4000 entries and a guard entry mirroring entry 0, a
    decrementing write index, and an old and a new read point that the reads cross-fade between. */
struct FeedbackDelayLine
{
    static constexpr int length = 4000;
    /** Delays are kept in 2..3998 samples, so a read index plus one stays on the guard entry. */
    static constexpr float minDelay = 2.0f;
    static constexpr float maxDelay = 3998.0f;

    float data[length + 1] = {};
    std::int32_t writeIndex = 0;
    std::int32_t oldRead = 100, newRead = 100;
    float oldFraction = 0.0f, newFraction = 0.0f;

    /** Write index 0, both read points at 100 with fraction 0; the content stays. */
    void rewind() noexcept;
    /** The new read point becomes the old one; the new one is delaySamples behind the writer. */
    void retune(float delaySamples) noexcept;
    /** Cross-faded read of both points (0 old, 1 new); both move one entry on. */
    float read(float xfade) noexcept;
    void write(float v) noexcept;
};

/** Oscillator model 7, "Feedback": a morph of band-limited triangle, saw and pulse drives a
    resonator line tuned to the note period, whose DC-blocked output is the model's output and is
    also written to a feedback line, fixed in hertz or a multiple of the note period; that line
    returns through a tone low-pass. The loop input is clipped to +-0.5, and a change of the
    delays cross-fades the reads over 32 samples. Mono.

    The feedback line is not cleared when a note starts: stored sounds may rely on the carried-over
    content, which is bounded because the loop is clipped. */
struct FeedbackOscModel
{
    // Cores ----
    BlampTriangle triCore;
    float sawPhase = 0.0f, sawPending = 0.0f;
    float pulsePhase = 0.0f, pulsePending = 0.0f;
    bool pulseHigh = false;

    // Controls ----
    float triWeight = 1.0f, sawWeight = 0.0f, pulseWeight = 0.0f; ///< p1 morph
    float pulseWidth = 0.5f;     ///< p2, 0..1
    float lineMix = 0.0f;        ///< p6: 0 fixed-frequency feedback line, 1 note-period multiple
    float tuneAmount = 0.0f;     ///< p3
    float feedbackTarget = 0.0f, feedbackAmount = 0.0f; ///< p4, smoothed at 2 Hz per sample
    float fbK = 0.0f;

    float rate = 48000.0f;
    float fixedDelay = 480.0f; ///< samples, rate / (100..2000 Hz)

    FeedbackDelayLine resonatorLine;
    FeedbackDelayLine feedbackLine;

    float dcState = 0.0f, dcK = 0.0f;     ///< 10 Hz DC blocker
    float toneState = 0.0f, toneK = 0.0f; ///< 100..20100 Hz tone low-pass of the feedback line
    float xfade = 1.0f, xfadeStep = 0.0f;
    bool retune = true;
    bool firstStart = true;

    void start(float newRate, float startPhase) noexcept;
    /** p1 triangle-saw-pulse morph, p2 pulse width, p3 fixed frequency / period multiple, p4
        feedback, p5 tone, p6 line mix, all 0..1; p7 is not used. */
    void controls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept;
    /** One mono sample at frequencyHz. */
    float render(float frequencyHz) noexcept;
};
} // namespace Olvex::J5M

#endif

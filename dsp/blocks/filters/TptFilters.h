#pragma once

#include "dsp/blocks/filters/ZdfSections.h"

namespace Olvex::J5M
{
/** The eighteen output slots shared by the zero-delay-feedback filters, so an owner can pick a
    response by slot without knowing the filter class. Slots no filter writes stay 0. */
struct TptOutputs
{
    enum Slot
    {
        lowpass1 = 0,
        lowpass2 = 1,
        lowpass4 = 3,
        highpass1 = 4,
        highpass2 = 5,
        bandpass2 = 8,
        bandstop2 = 10,
        allpass1 = 12,
        lowpass1Matched = 14,
        lowpass2Matched = 15,
        lowpass4Matched = 17,
        slotCount = 18
    };

    float& operator[](int slot) noexcept { return values[slot]; }
    float operator[](int slot) const noexcept { return values[slot]; }
    void clear() noexcept
    {
        for (float& v : values)
            v = 0.0f;
    }

    float values[slotCount] = {};
};

/** tan(pi fc / fs), taken as tan(2 pi fc halfPeriod) as every filter of the set does. */
float tptPrewarp(float cutoff, float halfPeriod) noexcept;

/** First-order topology-preserving section: low-pass, high-pass, all-pass and the
    Nyquist-matched low-pass. Plain value object; all fields 0 until init. */
struct TptOnePole
{
    /** fs in Hz; clears the state and the outputs. */
    bool init(float fs) noexcept;
    void setState(float v) noexcept { state = v; }
    /** Cutoff in Hz; the tangent is taken only when fc differs from the stored cutoff. */
    void setCutoff(float fc) noexcept;
    bool updateCoefficients() noexcept;

    void process(float x) noexcept
    {
        const auto [lp, hp] = Zdf::onePole(x, G, state);
        outputs[TptOutputs::lowpass1] = lp;
        outputs[TptOutputs::highpass1] = hp;
        outputs[TptOutputs::allpass1] = lp - hp;
        outputs[TptOutputs::lowpass1Matched] = lp + G * hp;
    }

    TptOutputs outputs;
    float sampleRate = 0.0f;
    float halfPeriod = 0.0f; ///< 1 / (2 fs)
    float cutoff = 0.0f;     ///< Hz
    float state = 0.0f;      ///< the integrator
    float G = 0.0f;          ///< g / (1 + g)
    float beta = 0.0f;       ///< feedback-output weight, set and read only by the Korg35 network
};

/** First-order section with an external feedback input: one stage of the diode ladder. The
    owner sets a0, beta, gamma, delta and epsilon, and `feedback` before each sample. */
struct TptFeedbackOnePole
{
    bool init(float fs) noexcept;
    void setCutoff(float fc) noexcept;
    bool updateCoefficients() noexcept;

    /** The value this stage passes to the previous stage of a ladder. */
    [[nodiscard]] float feedbackOutput() const noexcept { return Zdf::ladderFeedback(beta, delta, feedback, state); }

    void process(float x) noexcept
    {
        const auto [lp, hp] = Zdf::ladderStage(x, a0, G, gamma, epsilon, feedback, feedbackOutput(), state);
        outputs[TptOutputs::lowpass1] = lp;
        outputs[TptOutputs::highpass1] = hp;
        outputs[TptOutputs::lowpass1Matched] = lp + G * hp;
    }

    float a0 = 0.0f, G = 0.0f, beta = 0.0f, gamma = 0.0f, delta = 0.0f, epsilon = 0.0f;
    TptOutputs outputs;
    float sampleRate = 0.0f;
    float halfPeriod = 0.0f;
    float cutoff = 0.0f;
    float state = 0.0f;
    float feedback = 0.0f; ///< input from the next stage, set by the owner per sample
};

/** Second-order state-variable filter: high-pass, band-pass, low-pass, band-stop and the
    Nyquist-matched low-pass. Self-oscillates above Q 24.9. */
struct TptStateVariable
{
    bool init(float fs) noexcept;
    /** fc in Hz; r 1..2 maps to Q 0.707..25. Recomputes only when fc or Q differs. */
    void setParameters(float fc, float r) noexcept;
    bool updateCoefficients() noexcept;

    void process(float x) noexcept
    {
        const float matchedTerm = sigma * state1;
        const auto [hp, bp, lp] = Zdf::stateVariable(x, g, rho, alpha0, state1, state2);
        outputs[TptOutputs::highpass2] = hp;
        outputs[TptOutputs::bandpass2] = bp;
        outputs[TptOutputs::lowpass2] = lp;
        outputs[TptOutputs::bandstop2] = hp + lp;
        outputs[TptOutputs::lowpass2Matched] = lp + matchedTerm;
    }

    TptOutputs outputs;
    float sampleRate = 0.0f;
    float halfPeriod = 0.0f;
    float cutoff = 0.0f; ///< Hz
    float Q = 0.0f;
    float state1 = 0.0f, state2 = 0.0f;
    float g = 0.0f, rho = 0.0f, sigma = 0.0f, alpha0 = 0.0f;
};
} // namespace Olvex::J5M

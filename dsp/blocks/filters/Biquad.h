#pragma once

#include "dsp/core/DesignLimits.h"

namespace Olvex::J5M
{
/** The library's general-purpose filter section: one record serves as a cookbook biquad, a
    first-order bilinear section or a one-pole smoother, for one channel or a stereo pair with
    shared coefficients.

    The design operations write a target set of coefficients. Plain processing reads the
    targets; smoothed processing first moves a current set a fraction of the way toward them
    (one glide step per sample, at the one-pole coefficient of 10 Hz); crossfaded processing fades
    the output through the dry signal and swaps the current set while the output is dry.

    A zero-initialised record is a valid silent section. Nothing here allocates; every processing
    operation is a few multiply-adds for the audio thread. Coefficients: a0 is normalised to 1
    and the recursion subtracts a1 and a2. */
struct Biquad
{
    // Design limits: arguments outside these would give an unstable or non-finite section.
    static constexpr float minNormalisedFrequency = 0.00005f; ///< of fs (0.0001 of the Nyquist frequency)
    static constexpr float maxNormalisedFrequency = maxDesignRatio; ///< of fs, the library's one limit
    static constexpr float maxOnePoleFrequency = maxDesignRatio;    ///< of fs; the one-pole step stays below 1 there
    static constexpr float minQ = 0.0004f;
    static constexpr float minAmplitude = 0.001f; ///< cookbook A of -120 dB
    static constexpr float maxAmplitude = 1000.0f; ///< cookbook A of +120 dB

    // Design operations (frequencies and fs in Hz; A the cookbook amplitude 10^(dB/40); gain a
    // linear factor on b0..b2). With clear, the state is zeroed and current = targets.
    void setPeak(bool clear, float frequency, float A, float Q, float gain, float fs) noexcept;
    void setLowpass(bool clear, float frequency, float Q, float gain, float fs) noexcept;
    void setHighpass(bool clear, float frequency, float Q, float gain, float fs) noexcept;
    /** 0 dB peak before gain. */
    void setBandpass(bool clear, float frequency, float Q, float gain, float fs) noexcept;
    /** Scales the band above frequency by A^2. */
    void setTrebleShelf(bool clear, float frequency, float A, float Q, float gain, float fs) noexcept;
    /** Scales the band below frequency by A^2. */
    void setBassShelf(bool clear, float frequency, float A, float Q, float gain, float fs) noexcept;
    void setFirstOrderLowpass(bool clear, float frequency, float fs) noexcept;
    void setFirstOrderHighpass(bool clear, float frequency, float fs) noexcept;
    /** Target b1 = one-pole coefficient of frequency / fs; low-pass output. */
    void setOnePoleLowpass(bool clear, float frequency, float fs) noexcept;
    /** Target b1 = one-pole coefficient of frequency / fs; output is input minus the low-pass. */
    void setOnePoleHighpass(bool clear, float frequency, float fs) noexcept;
    /** As setPeak, and starts a crossfade through dry (without clear, when none is running). */
    void setPeakCrossfaded(bool clear, float frequency, float A, float Q, float gain, float fs) noexcept;

    /** Moves target b0, b1 and a1 toward 1 by m (0..1); m = 1 makes a first-order design flat
        (as b0 = 1, b1 = a1 = 0, which keeps the state bounded). */
    void blendTowardFlat(float m) noexcept;
    /** Glide rate for fs (1, coefficients jump, when fs <= 0); zeroes the state; current = targets. */
    void setSampleRate(float fs) noexcept;
    /** Glide rate for fs only. */
    void setGlideRate(float fs) noexcept;
    /** Zeroes the state; current = targets. */
    void reset() noexcept;
    /** Copies the targets and glide rate of other; with clear also zeroes the state and sets current = targets. */
    void copyFrom(const Biquad& other, bool clear) noexcept;

    /** Magnitude of the target response at f = frequency / fs (cycles per sample). Allocation-free. */
    [[nodiscard]] float magnitudeAt(float f) const noexcept;
    /** The same from cos w and sin w. */
    [[nodiscard]] float magnitudeAtPhasor(float cosW, float sinW) const noexcept;

    /** One-pole coefficient g(b) = ((b^2 - b) 17.7 + 2 pi) b, close to 1 - exp(-2 pi b). */
    [[nodiscard]] static float onePole(float b) noexcept;
    /** g(10 / fs), or 1 when fs is 0, negative or so low that 10 Hz is above fs / 2. */
    [[nodiscard]] static float glideRateFor(float fs) noexcept;

    // Processing, per sample ----

    float processSample(float x) noexcept { return directForm(x, b0, b1, b2, a1, a2, w1L, w2L); }
    void processStereo(float* outL, float* outR, float inL, float inR) noexcept
    {
        *outL = directForm(inL, b0, b1, b2, a1, a2, w1L, w2L);
        *outR = directForm(inR, b0, b1, b2, a1, a2, w1R, w2R);
    }
    float processSmoothed(float x) noexcept
    {
        glide();
        return directForm(x, cb0, cb1, cb2, ca1, ca2, w1L, w2L);
    }
    void processStereoSmoothed(float* outL, float* outR, float inL, float inR) noexcept
    {
        glide();
        *outL = directForm(inL, cb0, cb1, cb2, ca1, ca2, w1L, w2L);
        *outR = directForm(inR, cb0, cb1, cb2, ca1, ca2, w1R, w2R);
    }
    /** One glide step of all five current coefficients. */
    void glide() noexcept
    {
        cb0 += glideRate * (b0 - cb0);
        cb1 += glideRate * (b1 - cb1);
        cb2 += glideRate * (b2 - cb2);
        ca1 += glideRate * (a1 - ca1);
        ca2 += glideRate * (a2 - ca2);
    }

    float processFirstOrder(float x) noexcept { return firstOrder(x, b0, b1, a1, w1L); }
    void processFirstOrderStereo(float* outL, float* outR, float inL, float inR) noexcept
    {
        *outL = firstOrder(inL, b0, b1, a1, w1L);
        *outR = firstOrder(inR, b0, b1, a1, w1R);
    }
    float processFirstOrderSmoothed(float x) noexcept
    {
        glide();
        return firstOrder(x, cb0, cb1, ca1, w1L);
    }
    void processFirstOrderStereoSmoothed(float* outL, float* outR, float inL, float inR) noexcept
    {
        glide();
        *outL = firstOrder(inL, cb0, cb1, ca1, w1L);
        *outR = firstOrder(inR, cb0, cb1, ca1, w1R);
    }

    float processOnePole(float x) noexcept { return onePoleStep(x, b1, w1L); }
    void processOnePoleStereo(float* outL, float* outR, float inL, float inR) noexcept
    {
        *outL = onePoleStep(inL, b1, w1L);
        *outR = onePoleStep(inR, b1, w1R);
    }
    float processOnePoleSmoothed(float x) noexcept
    {
        glideOnePole();
        return onePoleStep(x, cb1, w1L);
    }
    void processOnePoleStereoSmoothed(float* outL, float* outR, float inL, float inR) noexcept
    {
        glideOnePole();
        *outL = onePoleStep(inL, cb1, w1L);
        *outR = onePoleStep(inR, cb1, w1R);
    }
    void glideOnePole() noexcept { cb1 += glideRate * (b1 - cb1); }

    /** Mono direct form II with the current set, faded against the dry input; the current set
        takes the targets at the dry point. */
    float processCrossfaded(float x) noexcept
    {
        crossfadePosition += crossfadeStep;
        if (crossfadePosition <= 0.0f)
        {
            crossfadePosition = 0.0f;
            crossfadeStep = crossfadeStepSize;
            cb0 = b0;
            cb1 = b1;
            cb2 = b2;
            ca1 = a1;
            ca2 = a2;
        }
        else if (crossfadePosition > 1.0f)
        {
            crossfadePosition = 1.0f;
            crossfadeStep = 0.0f;
        }
        const float y = directForm(x, cb0, cb1, cb2, ca1, ca2, w1L, w2L);
        return crossfadePosition * y + (1.0f - crossfadePosition) * x;
    }

    /** First-order allpass of coefficient 1 - c, minus 0.05 of the input (left state). */
    float processAllpassStep(float x, float c) noexcept
    {
        const float a = 1.0f - c;
        const float t = x + a * w1L;
        const float y = w1L - a * t - 0.05f * x;
        w1L = t;
        return y;
    }

    // Fields ----

    // targets, written by the designs
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    // current set, gliding toward the targets
    float cb0 = 0.0f, cb1 = 0.0f, cb2 = 0.0f, ca1 = 0.0f, ca2 = 0.0f;
    float glideRate = 0.0f;   ///< fraction of the remaining distance moved per sample
    bool highPass = false;    ///< one-pole mode: output x - s
    float w = 0.0f;           ///< scratch value of the last direct-form step
    // state: direct form II delays; in one-pole mode w1L and w1R are the two one-pole states
    float w1L = 0.0f, w2L = 0.0f, w1R = 0.0f, w2R = 0.0f;
    // crossfade through dry
    float crossfadePosition = 0.0f; ///< 0..1, weight of the filtered signal
    float crossfadeStep = 0.0f;     ///< added to the position per sample
    float crossfadeStepSize = 0.0f; ///< magnitude of the step, set by the owner

private:
    float directForm(float x, float cb0_, float cb1_, float cb2_, float ca1_, float ca2_, float& s1, float& s2) noexcept
    {
        w = x - ca1_ * s1 - ca2_ * s2;
        const float y = cb0_ * w + cb1_ * s1 + cb2_ * s2;
        s2 = s1;
        s1 = w;
        return y;
    }
    float firstOrder(float x, float cb0_, float cb1_, float ca1_, float& s1) noexcept
    {
        w = x - ca1_ * s1;
        const float y = cb0_ * w + cb1_ * s1;
        s1 = w;
        return y;
    }
    float onePoleStep(float x, float g, float& s) const noexcept
    {
        s += g * (x - s);
        return highPass ? x - s : s;
    }
    void finishDesign(bool clear, float fs) noexcept;
    void setSecondOrder(float nb0, float nb1, float nb2, float na1, float na2) noexcept;
};
} // namespace Olvex::J5M

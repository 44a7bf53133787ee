#pragma once

#include "dsp/core/J5Effect.h"

namespace Olvex::J5M
{
/** A stereo one-pole filter: per channel state += (x - state) x coefficient, answering the state
    (low-pass) or x - state (high-pass). The coefficient of a cutoff is the library's one-pole
    coefficient; the smoothed forms glide the working coefficient toward the target at 10 Hz, so
    a cutoff set every sample moves without steps. */
struct OnePole
{
    float coefficient = 0.0f; ///< working coefficient of the smoothed forms
    float target = 0.0f;      ///< coefficient of the last cutoff set
    float glide = 0.0f;       ///< the 10 Hz one-pole coefficient of the glide
    float state[2] = {};
    bool highPass = false;

    /** Low-pass at f Hz; with clear the states are zeroed and the coefficient jumps to its target. */
    void setLowpass(bool clear, float f, float sampleRate) noexcept { set(false, clear, f, sampleRate); }
    /** High-pass at f Hz; with clear as setLowpass. */
    void setHighpass(bool clear, float f, float sampleRate) noexcept { set(true, clear, f, sampleRate); }

    /** Glides the coefficient toward the target, then filters one sample (first state). */
    float processSmoothed(float x) noexcept
    {
        coefficient += (target - coefficient) * glide;
        state[0] += (x - state[0]) * coefficient;
        return highPass ? x - state[0] : state[0];
    }
    /** A stereo pair with the target coefficient. */
    void processStereo(float* left, float* right, float inLeft, float inRight) noexcept
    {
        state[0] += (inLeft - state[0]) * target;
        state[1] += (inRight - state[1]) * target;
        *left = highPass ? inLeft - state[0] : state[0];
        *right = highPass ? inRight - state[1] : state[1];
    }
    /** Glides the coefficient first, then filters the pair with it. */
    void processStereoSmoothed(float* left, float* right, float inLeft, float inRight) noexcept
    {
        coefficient += (target - coefficient) * glide;
        state[0] += (inLeft - state[0]) * coefficient;
        state[1] += (inRight - state[1]) * coefficient;
        *left = highPass ? inLeft - state[0] : state[0];
        *right = highPass ? inRight - state[1] : state[1];
    }

private:
    void set(bool high, bool clear, float f, float sampleRate) noexcept
    {
        target = sampleRate > 0.0f ? J5Effect::onePoleCoefficient(f / sampleRate) : 0.0f;
        glide = sampleRate > 0.0f ? J5Effect::onePoleCoefficient(10.0f / sampleRate) : 0.0f;
        highPass = high;
        if (clear)
        {
            coefficient = target;
            state[0] = state[1] = 0.0f;
        }
    }
};
} // namespace Olvex::J5M

#pragma once

#include "dsp/core/J5Effect.h"

namespace Olvex::J5M
{
/** A stereo one-pole filter: per channel state += (x - state) x coefficient, answering the state
    (low-pass) or x - state (high-pass). */
struct OnePole
{
    float coefficient = 0.0f;
    float state[2] = {};
    bool highPass = false;

    /** High-pass at f Hz; with clear the states are zeroed. */
    void setHighpass(bool clear, float f, float sampleRate) noexcept
    {
        coefficient = sampleRate > 0.0f ? J5Effect::onePoleCoefficient(f / sampleRate) : 0.0f;
        highPass = true;
        if (clear)
            state[0] = state[1] = 0.0f;
    }
    void processStereo(float* left, float* right, float inLeft, float inRight) noexcept
    {
        state[0] += (inLeft - state[0]) * coefficient;
        state[1] += (inRight - state[1]) * coefficient;
        *left = highPass ? inLeft - state[0] : state[0];
        *right = highPass ? inRight - state[1] : state[1];
    }
};
} // namespace Olvex::J5M

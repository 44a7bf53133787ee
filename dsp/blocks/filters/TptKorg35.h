#pragma once

#include "dsp/blocks/filters/TptFilters.h"

namespace Olvex::J5M
{
/** The Korg35 network from six one-pole sections, run twice per sample: once as a low-pass
    (two forward low-passes, a high-pass in the feedback path) and once as a high-pass (forward
    high-pass and section, a low-pass in the feedback path), with the loop solved in closed form.
    Writes lowpass2, highpass2 and lowpass2Matched. */
struct TptKorg35
{
    /** fs in Hz; the next setParameters always computes. */
    bool init(float fs) noexcept;
    void setStates(float v) noexcept;
    /** f: cutoff in cycles per sample (0..0.5); r: resonance, K = r x 1.283 + 0.707.
        Recomputes only when f or K differs. */
    void setParameters(float f, float r) noexcept;
    bool updateCoefficients() noexcept;
    void process(float x) noexcept;

    TptOutputs outputs;
    TptOnePole lp1, lp2, fbHp; ///< low-pass network
    TptOnePole hp1, hp2, fbLp; ///< high-pass network
    float sampleRate = 0.0f;
    float halfPeriod = 0.0f;
    float cutoff = 0.0f; ///< cycles per sample; -1 after init
    float K = 0.0f;
    float G = 0.0f;
    float alpha0 = 0.0f;
    float g = 0.0f;
};
} // namespace Olvex::J5M

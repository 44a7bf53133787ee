#pragma once

#include "dsp/blocks/filters/TptKorg35.h"
#include "dsp/core/DesignLimits.h"
#include "dsp/core/UnitInterval.h"

namespace Olvex::J5M
{
/** The Sallen-Key filter of the synth voices: the Korg35 network of six one-pole sections with
    k = 1.283 x resonance + 0.707, read as output slot 1 (12 dB low-pass) or slot 5 (the
    high-pass). A thin entry over TptKorg35 that limits the cutoff so the prewarping tangent
    stays finite. */
struct SallenKeyFilter
{
    enum Output
    {
        lowpass12 = TptOutputs::lowpass2,
        highpass6 = TptOutputs::highpass2
    };

    /** fs in Hz; clears every stage. */
    void init(float fs) noexcept { core.init(fs); }
    /** Sets the six one-pole states to value (a note's starting "click"). */
    void setState(float value) noexcept { core.setStates(value); }
    /** G: normalised cutoff (of fs), limited to 0..maxDesignRatio (a non-finite G reads as 0);
        resonance 0..1.
        Coefficients are recomputed only when G or k changed. */
    void setCutoff(float G, float resonance) noexcept
    {
        G = designRatio(G);
        resonance = unitClamped(resonance);
        core.setParameters(G, resonance);
    }
    /** One sample; answers the output slots (lowpass12 and highpass6 among them). */
    const float* process(float x) noexcept
    {
        core.process(x);
        return core.outputs.values;
    }

    TptKorg35 core;
};
} // namespace Olvex::J5M

#include "dsp/blocks/filters/TptKorg35.h"

#include <cmath>
#include <initializer_list>

namespace Olvex::J5M
{
bool TptKorg35::init(float fs) noexcept
{
    for (TptOnePole* s : {&lp1, &lp2, &fbHp, &hp1, &hp2, &fbLp})
        s->init(fs);
    outputs.clear();
    sampleRate = fs;
    halfPeriod = 1.0f / (fs + fs);
    cutoff = -1.0f;
    return true;
}

void TptKorg35::setStates(float v) noexcept
{
    for (TptOnePole* s : {&lp1, &lp2, &fbHp, &hp1, &hp2, &fbLp})
        s->state = v;
}

void TptKorg35::setParameters(float f, float r) noexcept
{
    const float k = r * 1.283f + 0.707f;
    if (f == cutoff && k == K)
        return;
    cutoff = f;
    K = k;
    updateCoefficients();
}

bool TptKorg35::updateCoefficients() noexcept
{
    g = std::tan(3.14159265358979323846f * cutoff);
    G = g / (1.0f + g);
    alpha0 = 1.0f / (1.0f - K * G + K * G * G);
    for (TptOnePole* s : {&lp1, &lp2, &fbHp, &hp1, &hp2, &fbLp})
        s->G = G;
    const float d = 1.0f + g;
    lp2.beta = (1.0f - G) * K / d;
    fbHp.beta = -1.0f / d;
    hp2.beta = -G / d;
    fbLp.beta = 1.0f / d;
    return true;
}

void TptKorg35::process(float x) noexcept
{
    // Low-pass network.
    lp1.process(x);
    const float y1 = lp1.outputs[TptOutputs::lowpass1Matched];
    const float u = (lp2.beta * lp2.state + fbHp.beta * fbHp.state + y1) * alpha0;
    lp2.process(u);
    float lowpass = K * lp2.outputs[TptOutputs::lowpass1];
    float lowpassMatched = K * lp2.outputs[TptOutputs::lowpass1Matched];
    fbHp.process(lowpass);

    // High-pass network.
    hp1.process(x);
    const float y2 = x - hp1.outputs[TptOutputs::lowpass1];
    float highpass = (hp2.beta * hp2.state + fbLp.beta * fbLp.state + y2) * alpha0 * K;
    hp2.process(highpass);
    fbLp.process(hp2.outputs[TptOutputs::highpass1]);

    // The output level stops growing with the resonance; K <= 0 is left undivided.
    if (K > 0.0f)
    {
        const float inv = 1.0f / K;
        lowpass *= inv;
        lowpassMatched *= inv;
        highpass *= inv;
    }
    outputs[TptOutputs::lowpass2] = lowpass;
    outputs[TptOutputs::lowpass2Matched] = lowpassMatched;
    outputs[TptOutputs::highpass2] = highpass;
}
} // namespace Olvex::J5M

#include "dsp/blocks/filters/TptDiodeLadder.h"

#include <cmath>
#include <initializer_list>

namespace Olvex::J5M
{
bool TptDiodeLadder::init(float fs) noexcept
{
    sampleRate = fs;
    halfPeriod = 1.0f / (fs + fs);
    for (TptFeedbackOnePole* s : {&p1, &p2, &p3, &p4, &m1, &m2, &m3, &m4})
        s->init(fs);
    outputs.clear();
    blocks[0].a0 = 1.0f;
    blocks[1].a0 = blocks[2].a0 = blocks[3].a0 = 0.5f;
    blocks[3].delta = blocks[3].epsilon = 0.0f;
    sg4 = 1.0f;
    inputBoost = 0.0f;
    cutoff = -1.0f;
    return true;
}

void TptDiodeLadder::setParameters(float fc, float r) noexcept
{
    const float k = (r - 1.0f) * 17.0f;
    if (fc == cutoff && k == K)
        return;
    cutoff = fc;
    K = k;
    updateCoefficients();
}

bool TptDiodeLadder::updateCoefficients() noexcept
{
    const float w = 6.28318530717958647692f * cutoff;
    const float g = std::tan(w * halfPeriod);
    const float h = 0.5f * g;
    const float d1 = 1.0f + g;
    const float G4 = h / d1;
    const float d2 = d1 - h * G4;
    const float G3 = h / d2;
    const float d3 = d1 - h * G3;
    const float G2 = h / d3;
    const float d4 = d1 - g * G2;
    const float G1 = g / d4;

    sg3 = G4;
    sg2 = G4 * G3;
    sg1 = G4 * G3 * G2;
    gammaProduct = sg1 * G1;
    inputScale = 1.0f / (1.0f + gammaProduct * K);
    // A fit of the matched ladder's level loss against the cutoff as a fraction of the rate.
    matchedGain = 1.2164154f / (std::pow(w / sampleRate / 1.113067f, 0.8783896f) + 1.0f) - 0.2110344f;

    const float G = g / d1;
    blocks[0] = {1.0f, G, 1.0f / d4, 1.0f + G1 * G2, g, G2};
    blocks[1] = {0.5f, G, 1.0f / d3, 1.0f + G2 * G3, h, G3};
    blocks[2] = {0.5f, G, 1.0f / d2, 1.0f + G3 * G4, h, G4};
    blocks[3] = {0.5f, G, 1.0f / d1, 1.0f, 0.0f, 0.0f};
    TptFeedbackOnePole* plain[4] = {&p1, &p2, &p3, &p4};
    TptFeedbackOnePole* matched[4] = {&m1, &m2, &m3, &m4};
    for (int k = 0; k < 4; ++k)
        for (TptFeedbackOnePole* s : {plain[k], matched[k]})
        {
            s->a0 = blocks[k].a0;
            s->G = blocks[k].G;
            s->beta = blocks[k].beta;
            s->gamma = blocks[k].gamma;
            s->delta = blocks[k].delta;
            s->epsilon = blocks[k].epsilon;
        }
    return true;
}

void TptDiodeLadder::process(float x) noexcept
{
    p4.feedback = m4.feedback = 0.0f;
    const float f4 = p4.feedbackOutput();
    p3.feedback = m3.feedback = f4;
    const float f3 = p3.feedbackOutput();
    p2.feedback = m2.feedback = f3;
    const float f2 = p2.feedbackOutput();
    p1.feedback = m1.feedback = f2;
    const float f1 = p1.feedbackOutput();
    const float s = sg1 * f1 + sg2 * f2 + sg3 * f3 + sg4 * f4;
    const float u = (x * (1.0f + inputBoost * K) - K * s) * inputScale;

    p1.process(u);
    p2.process(p1.outputs[TptOutputs::lowpass1]);
    p3.process(p2.outputs[TptOutputs::lowpass1]);
    p4.process(p3.outputs[TptOutputs::lowpass1]);
    outputs[TptOutputs::lowpass4] = p4.outputs[TptOutputs::lowpass1];

    m1.process(u);
    m2.process(m1.outputs[TptOutputs::lowpass1Matched]);
    m3.process(m2.outputs[TptOutputs::lowpass1Matched]);
    m4.process(m3.outputs[TptOutputs::lowpass1Matched]);
    outputs[TptOutputs::lowpass4Matched] = m4.outputs[TptOutputs::lowpass1Matched] * matchedGain;
}
} // namespace Olvex::J5M

#pragma once

#include "dsp/blocks/filters/TptFilters.h"

namespace Olvex::J5M
{
/** Four-stage diode-ladder low-pass whose stages feed back into the previous one, run as two
    ladders side by side: the plain one (lowpass4) and one linked by the Nyquist-matched outputs
    and scaled by matchedGain (lowpass4Matched). Both take the plain ladder's feedback values. */
struct TptDiodeLadder
{
    /** Coefficients of one stage, copied into that stage of both ladders. */
    struct StageBlock
    {
        float a0 = 0.0f, G = 0.0f, beta = 0.0f, gamma = 0.0f, delta = 0.0f, epsilon = 0.0f;
    };

    /** fs in Hz; the next setParameters always computes. */
    bool init(float fs) noexcept;
    /** fc in Hz; r 1..2 maps to the loop gain K 0..17. Recomputes only when fc or K differs. */
    void setParameters(float fc, float r) noexcept;
    bool updateCoefficients() noexcept;
    void process(float x) noexcept;

    TptOutputs outputs;
    TptFeedbackOnePole p1, p2, p3, p4; ///< plain ladder, input side first
    TptFeedbackOnePole m1, m2, m3, m4; ///< matched ladder
    float sampleRate = 0.0f;
    float halfPeriod = 0.0f;
    float cutoff = 0.0f; ///< Hz; -1 after init
    float inputScale = 0.0f;   ///< 1 / (1 + K gammaProduct)
    float gammaProduct = 0.0f; ///< G1 G2 G3 G4
    float sg1 = 0.0f, sg2 = 0.0f, sg3 = 0.0f, sg4 = 0.0f; ///< weights of the stage feedback outputs
    StageBlock blocks[4];
    float inputBoost = 0.0f;  ///< input gain 1 + inputBoost K; no owner sets it, so it stays 0
    float matchedGain = 0.0f; ///< output gain of the matched ladder
    float K = 0.0f;           ///< resonance (loop gain)
};
} // namespace Olvex::J5M

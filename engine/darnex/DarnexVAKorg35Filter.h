#pragma once

#include "engine/darnex/DarnexVA1Filter.h"

namespace Darnex
{
/** Korg35-style filter: a two-pole low-pass path and a two-pole high-pass path, each closed by a
    feedback loop of one-pole stages. Quality Q maps to the loop gain K = (Q − 1) × 0.1436666666666667
    + 0.707 (2.0 at Q 10, the self-oscillation point). */
class VAKorg35Filter : public IFilterBaseEx
{
public:
    bool reset(double sampleRate) noexcept override;
    bool updateCoefficients() noexcept override;
    void setParameters(const FilterParameters& p) noexcept override;

    /** Writes outputs 1 (low-pass), 5 (high-pass) and 15 (matched low-pass). */
    FilterOutputs& processSample(double x) noexcept override
    {
        const double a = lowpassInput.processSample(x)[matchedLowpass1];
        const double u = (a + lowpass.feedbackContribution() + lowpassFeedback.feedbackContribution()) * alpha0;
        const FilterOutputs& b = lowpass.processSample(u);
        const double lp = K * b[lowpass1];
        outputs[lowpass2] = lp;
        outputs[matchedLowpass2] = K * b[matchedLowpass1];
        lowpassFeedback.processSample(lp);

        const double d = highpassInput.processSample(x)[highpass1];
        const double y = (d + highpass.feedbackContribution() + highpassFeedback.feedbackContribution()) * alpha0 * K;
        outputs[highpass2] = y;
        const double e = highpass.processSample(y)[highpass1];
        highpassFeedback.processSample(e);

        if (K > 0.0)
        {
            outputs[lowpass2] /= K;
            outputs[matchedLowpass2] /= K;
            outputs[highpass2] /= K;
        }
        return outputs;
    }

    /** Mapped loop gain K. */
    [[nodiscard]] double getK() const noexcept { return K; }

private:
    // stages, in declaration order A..F
    VA1Filter lowpassInput;
    VA1Filter lowpass;
    VA1Filter lowpassFeedback;
    VA1Filter highpassInput;
    VA1Filter highpass;
    VA1Filter highpassFeedback;
    // parameters and coefficients
    double K = 0.707;
    double G = 0.0;
    double alpha0 = 0.0;
    double g = 0.0;
};
} // namespace Darnex

#pragma once

#include "engine/darnex/DarnexFilterBase.h"

namespace Darnex
{
/** One stage of the diode ladder: a one-pole whose input mixes the signal, the feedback from the
    stage after it and its own feedback. The ladder sets every coefficient but alpha. */
class VADiodeSubFilter : public IFilterBaseEx
{
public:
    bool reset(double sampleRate) noexcept override;
    bool updateCoefficients() noexcept override;
    void setParameters(const FilterParameters& p) noexcept override;

    /** Writes outputs 0 (low-pass), 4 (high-pass) and 14 (matched low-pass). */
    FilterOutputs& processSample(double x) noexcept override
    {
        const Coefficients& c = coefficients;
        const auto [lp, hp] = Olvex::J5M::Zdf::ladderStage(x, c.a0, c.alpha, c.gamma, c.epsilon, feedbackInput, feedbackContribution(), z, FlushTiny{});
        outputs[lowpass1] = lp;
        outputs[highpass1] = hp;
        outputs[matchedLowpass1] = hp * c.alpha + lp;
        return outputs;
    }

    /** What this stage feeds back into the stage before it. */
    [[nodiscard]] double feedbackContribution() const noexcept
    {
        return Olvex::J5M::Zdf::ladderFeedback(coefficients.beta, coefficients.delta, feedbackInput, z);
    }
    [[nodiscard]] double getState() const noexcept { return z; }

    /** Coefficients of one ladder position, set together by the ladder. */
    struct Coefficients
    {
        double a0 = 1.0;
        double alpha = 0.0;
        double beta = 0.0;
        double gamma = 1.0;
        double delta = 0.0;
        double epsilon = 0.0;
    };
    void setCoefficients(const Coefficients& c) noexcept { coefficients = c; }

    /** Feedback from the next stage, set by the ladder before each sample. */
    double feedbackInput = 0.0;

private:
    Coefficients coefficients;
    // state
    double z = 0.0;
};
} // namespace Darnex

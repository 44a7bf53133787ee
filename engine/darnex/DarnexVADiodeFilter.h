#pragma once

#include "engine/darnex/DarnexVADiodeSubFilter.h"
#include "engine/darnex/DarnexVAMoogFilter.h"

namespace Darnex
{
/** Four-pole diode ladder: coupled stages with global feedback, plus four matched stages on the
    same input whose output is scaled by a cutoff-dependent gain. Quality Q maps to the feedback
    gain K = (Q − 1) × 1.8888888888888888. Like the Moog ladder, its feedback passes a tanh and its
    input a soft knee, so it stays bounded at any resonance. */
class VADiodeFilter : public IFilterBaseEx
{
public:
    VADiodeFilter() noexcept;

    bool reset(double sampleRate) noexcept override;
    bool updateCoefficients() noexcept override;
    void setParameters(const FilterParameters& p) noexcept override;

    /** Writes output 3 (four-pole low-pass) and, with matched outputs on, 17 (matched four-pole
        low-pass times the output gain); nothing else. */
    FilterOutputs& processSample(double x) noexcept override
    {
        ladder[3].feedbackInput = 0.0;
        matched[3].feedbackInput = 0.0;
        const double f3 = ladder[3].feedbackContribution();
        ladder[2].feedbackInput = f3;
        matched[2].feedbackInput = f3;
        const double f2 = ladder[2].feedbackContribution();
        ladder[1].feedbackInput = f2;
        matched[1].feedbackInput = f2;
        const double f1 = ladder[1].feedbackContribution();
        ladder[0].feedbackInput = f1;
        matched[0].feedbackInput = f1;
        const double sigma = ladder[0].feedbackContribution() * SG1 + f1 * SG2 + f2 * SG3 + f3 * SG4;
        // Saturating feedback and a soft input knee, as in the Moog ladder.
        const double u = VAMoogFilter::feedbackInput((gainCompensation * K + 1.0) * x, sigma, K, alpha0, loopGain,
                                                     [](double e) noexcept { return std::tanh(e); },
                                                     [](double v) noexcept { return VAMoogFilter::softKnee(v); });

        double y = u;
        for (VADiodeSubFilter& stage : ladder)
            y = stage.processSample(y)[lowpass1];
        outputs[lowpass4] = y;
        if (matchedOutputs)
        {
            double m = u;
            for (VADiodeSubFilter& stage : matched)
                m = stage.processSample(m)[matchedLowpass1];
            outputs[matchedLowpass4] = outputGain * m;
        }
        return outputs;
    }

    /** Mapped feedback gain K. */
    [[nodiscard]] double getK() const noexcept { return K; }
    /** Gain applied to the matched output. */
    [[nodiscard]] double getOutputGain() const noexcept { return outputGain; }

private:
    VADiodeSubFilter ladder[4];
    VADiodeSubFilter matched[4];
    // parameters
    bool matchedOutputs = true;
    double K = 1.0;
    double gainCompensation = 0.0;
    // coefficients
    double alpha0 = 1.0;
    double loopGain = 0.0;
    double SG1 = 0.0;
    double SG2 = 0.0;
    double SG3 = 0.0;
    double SG4 = 1.0;
    VADiodeSubFilter::Coefficients blocks[4];
    double outputGain = 1.0;
};
} // namespace Darnex

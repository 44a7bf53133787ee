#pragma once

#include "engine/darnex/DarnexVA1Filter.h"

namespace Darnex
{
/** Four-pole Moog-style ladder of one-pole stages with global feedback, plus four matched stages
    that share the ladder's input. Quality Q maps to the feedback gain K = (Q − 1) × 0.4444444444444444;
    K 4 (Q 10) is the self-oscillation point. */
class VAMoogFilter : public IFilterBaseEx
{
public:
    bool reset(double sampleRate) noexcept override;
    bool updateCoefficients() noexcept override;
    void setParameters(const FilterParameters& p) noexcept override;

    /** Writes outputs 0..3 (one- to four-pole low-pass) and, with matched outputs on, 14..17
        (matched one- to four-pole low-pass); with them off, 14..17 keep their values. */
    FilterOutputs& processSample(double x) noexcept override
    {
        double sigma = 0.0;
        for (const VA1Filter& stage : ladder)
            sigma += stage.feedbackContribution();
        const double u = ((gainCompensation * K + 1.0) * x - K * sigma) * alpha0;

        double y = u;
        for (int i = 0; i < 4; ++i)
        {
            y = ladder[i].processSample(y)[lowpass1];
            outputs[lowpass1 + i] = y;
        }
        if (matchedOutputs)
        {
            double m = u;
            for (int i = 0; i < 4; ++i)
            {
                m = matched[i].processSample(m)[matchedLowpass1];
                outputs[matchedLowpass1 + i] = m;
            }
        }
        return outputs;
    }

    /** Mapped feedback gain K. */
    [[nodiscard]] double getK() const noexcept { return K; }

private:
    VA1Filter ladder[4];
    VA1Filter matched[4];
    // parameters
    bool matchedOutputs = true;
    double K = 0.0;
    double gainCompensation = 0.0;
    // coefficients; the stage feedback coefficients live in the stages' beta
    double G = 0.0;
    double alpha0 = 1.0;
    double g = 0.0;
};
} // namespace Darnex

#pragma once

#include "engine/darnex/DarnexVA1Filter.h"

namespace Darnex
{
/** Four-pole Moog-style ladder of one-pole stages with global feedback, plus four matched stages
    that share the ladder's input. Quality Q maps to the feedback gain K = (Q − 1) × 0.4444444444444444;
    K 4 (Q 10) is the self-oscillation point. The feedback passes a tanh, so the ladder's input
    stays within the driven input ± K and the output stays bounded at any resonance. */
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
        // The feedback saturates as in the analog ladder's input pair: the linear zero-delay
        // solution estimates the fourth stage's output, and its tanh is fed back. The sum then
        // passes a soft knee that leaves ±inputKnee untouched and never exceeds twice that, so
        // a loud, gain-compensated or self-oscillating ladder stays bounded while signals at
        // normal levels see the linear filter.
        const double u = feedbackInput((gainCompensation * K + 1.0) * x, sigma, K, alpha0, G4, [](double e) noexcept { return std::tanh(e); },
                                       [](double v) noexcept { return softKnee(v); });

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

    /** Level below which the ladder's input is linear; the input never exceeds twice it. */
    static constexpr double inputKnee = 1.5;

    /** Identity within ±inputKnee, beyond it a tanh towards ±2 × inputKnee (slope 1 at the knee). */
    [[nodiscard]] static double softKnee(double u) noexcept
    {
        if (u > inputKnee)
            return inputKnee + inputKnee * std::tanh((u - inputKnee) / inputKnee);
        if (u < -inputKnee)
            return -inputKnee - inputKnee * std::tanh((-u - inputKnee) / inputKnee);
        return u;
    }

    /** The ladder's input after its saturating feedback, for a double or a vector of them: the
        driven input less k times tanh of the linear zero-delay estimate of the last stage's
        output (loopGain × the linear solution + sigma, sigma the stages' feedback sum), through
        knee (softKnee). The Moog and the diode ladder, in every form, take this step. */
    template <class T, class Tanh, class Knee>
    [[gnu::always_inline]] static T feedbackInput(T input, T sigma, T k, T alpha0, T loopGain, Tanh tanh, Knee knee) noexcept
    {
        const T linear = (input - k * sigma) * alpha0;
        return knee(input - k * tanh(loopGain * linear + sigma));
    }

    /** Output 15 (the matched two-pole low-pass) of x alone, for a reader of nothing else: the
        ladder and the first two matched stages advance, the outputs and the last two matched
        stages keep their values. The estimated feedback passes fastTanh, so voices rendered
        side by side in vector lanes take the same steps (with K 0 the samples are
        processSample's). */
    double processMatchedLowpass2(double x) noexcept
    {
        double z[6] = {ladder[0].getState(), ladder[1].getState(),  ladder[2].getState(),
                       ladder[3].getState(), matched[0].getState(), matched[1].getState()};
        const double beta[4] = {ladder[0].beta, ladder[1].beta, ladder[2].beta, ladder[3].beta};
        const double m = matchedLowpass2Step(
            x, z, beta, getInputGain(), K, alpha0, G4, G, [](double e) noexcept { return fastTanh(e); },
            [](double u) noexcept { return softKnee(u); }, FlushTiny{});
        for (int i = 0; i < 4; ++i)
            ladder[i].setState(z[i]);
        matched[0].setState(z[4]);
        matched[1].setState(z[5]);
        return m;
    }

    /** processMatchedLowpass2's step over x, for a double or a vector of them: z the four ladder
        stages' states and the first two matched stages' (updated), beta the ladder stages'
        feedback gains, G every stage's gain; tanh the feedback's saturation (of the linear
        estimate), knee softKnee. Every form of the filter takes this step. */
    template <class T, class Tanh, class Knee, class Flush>
    [[gnu::always_inline]] static T matchedLowpass2Step(T x, T (&z)[6], const T (&beta)[4], T inputGain, T k, T alpha0, T g4, T g,
                                                        Tanh tanh, Knee knee, Flush flush) noexcept
    {
        T sigma(0.0);
        for (int i = 0; i < 4; ++i)
            sigma = sigma + beta[i] * z[i];
        const T u = feedbackInput(inputGain * x, sigma, k, alpha0, g4, tanh, knee);
        T y = u;
        for (int i = 0; i < 4; ++i)
            y = Olvex::J5M::Zdf::onePole(y, g, z[i], flush).lowpass;
        T m = u;
        for (int i = 4; i < 6; ++i)
        {
            const auto o = Olvex::J5M::Zdf::onePole(m, g, z[i], flush);
            m = g * o.highpass + o.lowpass;
        }
        return m;
    }

    /** Mapped feedback gain K. */
    [[nodiscard]] double getK() const noexcept { return K; }
    /** The gain of the input, gainCompensation × K + 1. */
    [[nodiscard]] double getInputGain() const noexcept { return gainCompensation * K + 1.0; }
    [[nodiscard]] double getAlpha0() const noexcept { return alpha0; }
    [[nodiscard]] double getG4() const noexcept { return G4; }
    /** The stages' alpha, G. */
    [[nodiscard]] double getStageGain() const noexcept { return G; }
    /** Ladder stage i (0..3), matched stage i (0..3). */
    [[nodiscard]] VA1Filter& ladderStage(int i) noexcept { return ladder[i]; }
    [[nodiscard]] VA1Filter& matchedStage(int i) noexcept { return matched[i]; }
    [[nodiscard]] const VA1Filter& ladderStage(int i) const noexcept { return ladder[i]; }
    [[nodiscard]] const VA1Filter& matchedStage(int i) const noexcept { return matched[i]; }

private:
    VA1Filter ladder[4];
    VA1Filter matched[4];
    // parameters
    bool matchedOutputs = true;
    double K = 0.0;
    double gainCompensation = 0.0;
    // coefficients; the stage feedback coefficients live in the stages' beta
    double G = 0.0;
    double G4 = 0.0; ///< G⁴: the ladder's gain from its input to the fourth stage's output
    double alpha0 = 1.0;
    double g = 0.0;
};
} // namespace Darnex

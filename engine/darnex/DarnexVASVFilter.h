#pragma once

#include "engine/darnex/DarnexFilterBase.h"
#include "engine/darnex/DarnexSaturationSteps.h"

namespace Darnex
{
/** Two-pole state-variable filter with optional tanh saturation of its band-pass and low-pass;
    the stored states take that saturation as often per second as at 44100 Hz, so the filter
    sounds alike at every rate (at 44100 Hz once per sample).
    Quality Q maps to q = (Q − 1) × 2.7555555555555555 + 0.707; above q 24.9 the damping term is
    dropped so the filter rings without decay and only saturation bounds it. */
class VASVFilter : public IFilterBaseEx
{
public:
    bool reset(double sampleRate) noexcept override;
    bool updateCoefficients() noexcept override;
    void setParameters(const FilterParameters& p) noexcept override;

    /** Writes outputs 1 (low-pass), 5 (high-pass), 8 (band-pass), 10 (band-stop) and
        15 (matched low-pass). */
    /** The saturation curve: tanh (fastTanh, within 1e-8). */
    static double saturateSample(double v) noexcept { return fastTanh(v); }

    FilterOutputs& processSample(double x) noexcept override
    {
        const double matchedTerm = sigma * s1;
        double hp;
        double bp;
        double lp;
        if (saturate)
        {
            // The outputs are the saturated integrator values. Applied to the stored states once
            // per sample at any rate, the saturation would pull them in harder the higher the rate
            // (a resonant lead 2 dB quieter at 192 kHz than at 44.1 kHz).
            const auto squash = [](double w) noexcept { return saturateSample(w); };
            const auto o = saturatingSvfStep(x, g, rho, alpha0, s1, s2, saturationSteps, saturationSteps.once(), squash, FlushTiny{});
            hp = o.hp;
            bp = o.bp;
            lp = o.lp;
            s1 = o.s1;
            s2 = o.s2;
        }
        else
        {
            const auto out = Olvex::J5M::Zdf::stateVariable(x, g, rho, alpha0, s1, s2, Olvex::J5M::Zdf::Identity{}, FlushTiny{});
            hp = out.highpass;
            bp = out.bandpass;
            lp = out.lowpass;
        }
        outputs[highpass2] = hp;
        outputs[bandpass2] = bp;
        outputs[lowpass2] = lp;
        outputs[bandstop2] = hp + lp;
        outputs[matchedLowpass2] = matchedTerm + lp;
        return outputs;
    }

    /** Mapped quality q (0.707 at Q 1, 25.507 at Q 10). */
    [[nodiscard]] double getMappedQ() const noexcept { return q; }
    /** Prewarped gain g. */
    [[nodiscard]] double getG() const noexcept { return g; }
    /** Damping term: 1/q + g, or g alone above q 24.9. */
    [[nodiscard]] double getRho() const noexcept { return rho; }
    [[nodiscard]] bool isSaturating() const noexcept { return saturate; }
    /** The remaining coefficients and the two integrator states, for a form that runs several
        filters side by side in vector lanes with processSample's steps. */
    [[nodiscard]] double getAlpha0() const noexcept { return alpha0; }
    [[nodiscard]] double getSigma() const noexcept { return sigma; }
    [[nodiscard]] double getState1() const noexcept { return s1; }
    [[nodiscard]] double getState2() const noexcept { return s2; }
    [[nodiscard]] const SaturationSteps<double>& getSaturationSteps() const noexcept { return saturationSteps; }
    /** Takes the states and the last sample's high-pass, band-pass, low-pass and matched
        low-pass from such a form, as processSample would have left them. */
    void setSignalState(double newS1, double newS2, double hp, double bp, double lp, double matched) noexcept
    {
        s1 = newS1;
        s2 = newS2;
        outputs[highpass2] = hp;
        outputs[bandpass2] = bp;
        outputs[lowpass2] = lp;
        outputs[bandstop2] = hp + lp;
        outputs[matchedLowpass2] = matched;
    }

    /** Quality above which the damping term is dropped. */
    static constexpr double undampedQ = 24.9;

private:
    // parameters
    double q = 0.707;
    bool saturate = false;
    // coefficients
    double g = 0.0;
    double rho = 0.0;
    double sigma = 0.0;
    double alpha0 = 0.0;
    // state
    double s1 = 0.0;
    double s2 = 0.0;
    // saturation steps per sample: one at 44100 Hz
    SaturationSteps<double> saturationSteps;
};
} // namespace Darnex

#pragma once

namespace Olvex::J5M
{
/** A tunable low-pass from two allpass paths: the two-path polyphase half-band filter
    (coefficients 0.1489 and 0.6017, output the average of the paths) moved by a first-order
    allpass transformation so that its half-power point lands at x times the Nyquist frequency.
    Double precision; six multiplications per sample, trigonometry only in setFrequency. */
struct HalfBandPair
{
    /** Clears the history (also the reset) and tunes to 0.5 of the Nyquist frequency. */
    void init() noexcept;
    /** Cutoff as a fraction of the Nyquist frequency, limited to 0.0004..0.999; the history stays. */
    void setFrequency(float x) noexcept;

    double process(double x) noexcept
    {
        const double u = 0.5 * x + offset;
        const double yA = in2 + pathACoef1 * (pathA1 - in1) + pathACoef2 * (pathA2 - u);
        const double yB = in2 + pathBCoef1 * (pathB1 - in1) + pathBCoef2 * (pathB2 - u);
        const double s = c * (shift1 - yB) + pathB1; // first-order allpass; a one-sample delay at c = 0
        in2 = in1;
        in1 = u;
        pathA2 = pathA1;
        pathA1 = yA;
        pathB2 = pathB1;
        pathB1 = yB;
        shift1 = s;
        return yA + s;
    }

    // history
    double in1 = 0.0, in2 = 0.0;
    double pathA1 = 0.0, pathA2 = 0.0;
    double pathB1 = 0.0, pathB2 = 0.0;
    double shift1 = 0.0;
    // coefficients
    double c = 0.0;
    double pathACoef1 = 0.0, pathACoef2 = 0.0;
    double pathBCoef1 = 0.0, pathBCoef2 = 0.0;
    double offset = -1e-10; ///< added to every conditioned input, keeping the recursions off denormals
    double protoA = 0.1489, protoB = 0.6017;
};
} // namespace Olvex::J5M

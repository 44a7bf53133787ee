#pragma once

#include "engine/darnex/DarnexFilterBase.h"

namespace Darnex
{
/** One-pole filter: low-pass, high-pass, all-pass and matched low-pass outputs. Also the stage of
    the Korg35 and Moog filters, which set its alpha and beta themselves. */
class VA1Filter : public IFilterBaseEx
{
public:
    bool reset(double sampleRate) noexcept override;
    bool updateCoefficients() noexcept override;
    void setParameters(const FilterParameters& p) noexcept override;

    /** Writes outputs 0 (low-pass), 4 (high-pass), 12 (all-pass) and 14 (matched low-pass). */
    FilterOutputs& processSample(double x) noexcept override
    {
        const auto [lp, hp] = Olvex::J5M::Zdf::onePole(x, alpha, z, FlushTiny{});
        outputs[lowpass1] = lp;
        outputs[highpass1] = hp;
        outputs[allpass1] = lp - hp;
        outputs[matchedLowpass1] = alpha * hp + lp;
        return outputs;
    }

    /** processSample's low-pass alone, the outputs kept. */
    double processLowpass(double x) noexcept { return Olvex::J5M::Zdf::onePole(x, alpha, z, FlushTiny{}).lowpass; }
    /** processSample's matched low-pass alone, the outputs kept. */
    double processMatchedLowpass(double x) noexcept
    {
        const auto [lp, hp] = Olvex::J5M::Zdf::onePole(x, alpha, z, FlushTiny{});
        return alpha * hp + lp;
    }

    /** What this stage feeds back into a containing filter: beta × state. */
    [[nodiscard]] double feedbackContribution() const noexcept { return beta * z; }
    /** Integrator state. */
    [[nodiscard]] double getState() const noexcept { return z; }
    /** Sets the integrator state (a state carried elsewhere coming back). */
    void setState(double state) noexcept { z = state; }
    /** Prewarped gain g of the last coefficient update. */
    [[nodiscard]] double getG() const noexcept { return g; }

    // coefficients: alpha = G = g / (1 + g); beta is set by a containing filter
    double alpha = 0.0;
    double beta = 0.0;

private:
    double g = 0.0;
    double z = 0.0;
};
} // namespace Darnex

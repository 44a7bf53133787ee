#include "engine/darnex/DarnexBremenFilter.h"

#include <algorithm>

namespace Darnex
{
bool BremenFilter::reset(double sampleRate) noexcept
{
    onePole.reset(sampleRate);
    stateVariable.reset(sampleRate);
    korg35.reset(sampleRate);
    moog.reset(sampleRate);
    diode.reset(sampleRate);

    const double r = static_cast<float>(sampleRate);
    peakEnvelope = 0.0;
    smoothed = 0.0;
    attack = 1.0 - std::exp(-2.2 / (0.01 * r));  // 10 ms attack
    release = 1.0 - std::exp(-2.2 / (0.2 * r));  // 200 ms release
    return true;
}

bool BremenFilter::updateCoefficients() noexcept
{
    onePole.updateCoefficients();
    stateVariable.updateCoefficients();
    korg35.updateCoefficients();
    moog.updateCoefficients();
    return true;
}

void BremenFilter::setParameters(const FilterParameters& p) noexcept
{
    onePole.setParameters(p);
    stateVariable.setParameters(p);
    korg35.setParameters(p);
    moog.setParameters(p);
    diode.setParameters(p);
    drive = p.drive;
    type = p.type;
    matchedOutputs = p.matchedOutputs;
    limit = p.limit;
}

double BremenFilter::applyDrive(double x, double drive) noexcept
{
    if (!(drive > 1.05))
        return x;
    x = std::tanh(x * drive) / std::tanh(drive);
    const double e = std::clamp(drive, 1.0, 10.0);
    // loudness compensation fitted over drive 1..10
    return x * (0.999996 - 0.2979094 * e + 0.05881076 * e * e - 0.005281829 * e * e * e + 0.0001783854 * e * e * e * e);
}

double BremenFilter::processSample(double x) noexcept
{
    x = applyDrive(x, drive);

    double y = x;
    if (type >= 0 && type < numTypes)
    {
        const OutputChoice& choice = outputTable[type];
        const int index = matchedOutputs ? choice.matched : choice.plain;
        switch (choice.section)
        {
            case Section::onePole: y = onePole.processSample(x)[index]; break;
            case Section::stateVariable: y = stateVariable.processSample(x)[index]; break;
            case Section::korg35: y = korg35.processSample(x)[index]; break;
            case Section::moog: y = moog.processSample(x)[index]; break;
            case Section::diode: y = diode.processSample(x)[index]; break;
        }
    }

    if (limit)
    {
        const double a = std::abs(y);
        const double e = peakEnvelope;
        double h = e;
        if ((e > 0.0 && e < positiveBound) || (e > negativeBound && e < 0.0))
            h = 0.0;
        h = std::max(h, 0.0);
        peakEnvelope = e + (a - e > 0.0 ? attack : 0.0) - release * h;
        smoothed = flushTiny(smoothing * smoothed + (1.0 - smoothing) * h);
        y *= level - smoothed > 0.0 ? 1.0 : level / smoothed;
    }
    return y;
}
} // namespace Darnex

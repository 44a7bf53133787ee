#include "HalfBandPair.h"

#include <cmath>

namespace Olvex::J5M
{
void HalfBandPair::init() noexcept
{
    in1 = in2 = pathA1 = pathA2 = pathB1 = pathB2 = shift1 = 0.0;
    offset = -1e-10;
    setFrequency(0.5f);
}

void HalfBandPair::setFrequency(float xIn) noexcept
{
    protoA = 0.1489;
    protoB = 0.6017;
    const double lowest = static_cast<double>(0.0004f);
    double x = static_cast<double>(xIn);
    if (!(x >= lowest)) // also NaN
        x = lowest;
    const double angle = x > 0.999 ? 1.5692255943591604 : x * 1.5707963705062866; // pi/2 in single precision
    c = (std::cos(angle) - std::sin(angle)) / (std::cos(angle) + std::sin(angle)); // tan(pi/4 - angle)
    const double c2 = c * c;
    const double dA = 1.0 / (protoA * c2 + 1.0);
    pathACoef1 = dA * 2.0 * c * 1.1489;
    pathACoef2 = -dA * (protoA + c2);
    const double dB = 1.0 / (protoB * c2 + 1.0);
    pathBCoef1 = dB * 2.0 * c * 1.6017;
    pathBCoef2 = -dB * (protoB + c2);
}
} // namespace Olvex::J5M

#include "SpecialParameterDisplay.h"

namespace Olvex::J5M
{
const SpecialParameterDisplay<xvParameterTypePercent, 2>& polesDisplay()
{
    static const SpecialParameterDisplay<xvParameterTypePercent, 2> type({0.0f, 1.0f}, {"2 Poles", "4 Poles"});
    return type;
}

const SpecialParameterDisplay<xvParameterTypePercent, 3>& waveformDisplay()
{
    static const SpecialParameterDisplay<xvParameterTypePercent, 3> type({0.0f, 0.5f, 1.0f}, {"Triangle", "Saw", "Square"});
    return type;
}

float smoothCurve(float x) noexcept { return x * ((2.0f - (4.0f / 3.0f) * x) * (4.0f / 3.0f) * x) * 1.125f; }

float easeOutCurve(float x) noexcept { return x * (2.0f - x); }
} // namespace Olvex::J5M

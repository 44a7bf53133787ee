#include "dsp/synths/sh101/Sh101Curves.h"

#include <cmath>

namespace Olvex::J5M::SH101::Sh101Curves
{
namespace
{
using Point = xvParameterTypeCustomMeasurements::Point;
constexpr Point sawPoints[5] = {{0.0f, 0.0f}, {0.25f, 0.095934f}, {0.5f, 0.188125f}, {0.75f, 0.510272f}, {1.0f, 1.0f}};
constexpr Point pulsePoints[5] = {{0.0f, 0.0f}, {0.25f, 0.102438f}, {0.5f, 0.193375f}, {0.75f, 0.513086f}, {1.0f, 1.0f}};
constexpr Point noisePoints[5] = {{0.0f, 0.0f}, {0.25f, 0.13f}, {0.5f, 0.2245f}, {0.75f, 0.65f}, {1.0f, 1.0f}};

struct PitchTable
{
    float entries[1024];
    PitchTable() noexcept
    {
        for (int k = 0; k < 1024; ++k)
            entries[k] = std::exp2(3.0f * (2.0f * static_cast<float>(k) / 976.0f - 1.0f));
    }
};
} // namespace

const xvParameterTypeCustomMeasurements& sawLevel()
{
    static const xvParameterTypeCustomMeasurements type("%.2f", sawPoints, 5);
    return type;
}

const xvParameterTypeCustomMeasurements& pulseLevel()
{
    static const xvParameterTypeCustomMeasurements type("%.2f", pulsePoints, 5);
    return type;
}

const xvParameterTypeCustomMeasurements& noiseLevel()
{
    static const xvParameterTypeCustomMeasurements type("%.2f", noisePoints, 5);
    return type;
}

const xvParameterInterpolated<xvParameterTypeVariableExp>& subLevelShape()
{
    static const xvParameterInterpolated<xvParameterTypeVariableExp> type("Hz", nullptr, 0.0f, 1.0f, 4.0f);
    return type;
}

const xvParameterInterpolated<xvParameterTypeExp>& cutoff()
{
    static const xvParameterInterpolated<xvParameterTypeExp> type("Hz", "%.2f", 10.0f, 20000.0f);
    return type;
}

const float* pitchModulationTable() noexcept
{
    static const PitchTable table;
    return table.entries;
}
} // namespace Olvex::J5M::SH101::Sh101Curves

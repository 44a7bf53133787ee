#pragma once

// Value types of the Sh101 engine's table and curves: a percentage with one named value, a
// float type mapped through any function (optionally read from a 101-point table), and a float
// type interpolating measured points.

#include "dsp/core/xvParameterType.h"
#include "dsp/synths/voices/SpecialParameterDisplay.h"

#include <cstddef>
#include <functional>
#include <utility>

namespace Olvex::J5M
{
/** Typed text to a normalised position on a rising mapping: reads "%f" (keeping the current
    value when nothing parses), limits it to min..max and bisects until the interval is 1e-5
    wide (at most 10000 steps). */
float bisectNormalised(const xvParameterTypeFloat& type, const char* text, float current) noexcept;

/** A float type whose value is mapping(n); min = mapping(0), max = mapping(1). */
template <typename F>
class xvParameterTypeCustomFunc : public xvParameterTypeFloat
{
public:
    xvParameterTypeCustomFunc(F f, const char* unit, const char* format)
        : xvParameterTypeFloat(format, unit, f(0.0f), f(1.0f)), mapping(std::move(f))
    {
        indexOffset = 0;
        numSteps = 0;
        flag = 1;
    }
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override { return mapping(normalised); }
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override
    {
        return bisectNormalised(*this, text, current);
    }

private:
    F mapping;
};

using CustomFuncType = xvParameterTypeCustomFunc<std::function<float(float)>>;

/** A float type through measured (x, y) points, sorted by x, read by linear interpolation: the
    first y at or below the first x, the last y beyond the last x. Points are not owned. */
class xvParameterTypeCustomMeasurements : public xvParameterTypeFloat
{
public:
    struct Point
    {
        float x, y;
    };
    xvParameterTypeCustomMeasurements(const char* format, const Point* points, std::size_t count) noexcept;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override
    {
        return bisectNormalised(*this, text, current);
    }

private:
    const Point* points;
    std::size_t count;
};

namespace Sh101Types
{
/** Lo-fi amounts: "OFF" at 0. */
const SpecialParameterDisplay<xvParameterTypePercent, 1>& loFiPercent();
/** Step gates: "Legato" at exactly 1. */
const SpecialParameterDisplay<xvParameterTypePercent, 1>& gatePercent();
/** LFO speed: exp(23.2837906 n^4 - 45.9636307 n^3 + 23.6243992 n^2 + 5.16468 n - 2.4203701) Hz,
    read from its 101-point table. */
const xvParameterInterpolated<CustomFuncType>& lfoSpeed();
/** Sub-level correction M4 (falls with n; never parsed). */
const xvParameterTypeCustomMeasurements& subLevelCorrection();
} // namespace Sh101Types
} // namespace Olvex::J5M

#pragma once

#include "dsp/core/xvParameterType.h"

#include <cstddef>

namespace Olvex::J5M
{
/** Envelope and glide times, 0.001..100 s, flat around the middle: w = (s |s| + 1) / 2 with
    s = 2n - 1 goes through the exponential range (0.001 s at 0, 0.316 s at 0.5, 100 s at 1).
    The engine's spelling is AnaloguePoly::xvParameterTypeWarpedExp. */
class AnaloguePolyWarpedExp : public xvParameterTypeExp
{
public:
    AnaloguePolyWarpedExp() noexcept : xvParameterTypeExp("s", nullptr, 0.001f, 100.0f) {}

    /** The warped position of n (0..1). */
    [[nodiscard]] static float warp(float normalised) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    /** Text that does not parse keeps current; otherwise the inverse of the warp. */
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
};

/** The oscillator shape position 0..300 named after the blend it plays: the type's own name
    ("Tri" or "Noise") at 0, "40% Saw", "Saw", "30% Square", "Square", "45% Pulse" .. "1% Pulse".
    The engine's spelling is AnaloguePoly::xvParameterTypeGlowvaneWave. */
class AnaloguePolyWaveType : public xvParameterType
{
public:
    explicit AnaloguePolyWaveType(const char* name) noexcept : xvParameterType(nullptr, nullptr), name(name) {}

    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override { return normalised * 300.0f; }

private:
    const char* name;
};
} // namespace Olvex::J5M

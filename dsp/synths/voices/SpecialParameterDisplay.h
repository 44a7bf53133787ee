#pragma once

#include "dsp/core/xvParameterType.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace Olvex::J5M
{
/** A value type T (a percent type) where N exact normalised values show a name of their own
    ("2 Poles") instead of their number, and typing that name (case-sensitive) selects them. */
template <typename T, std::size_t N>
class SpecialParameterDisplay : public T
{
public:
    /** values and texts: N entries each, in the order they are tested. The texts are copied. */
    SpecialParameterDisplay(const float (&values)[N], const char* const (&texts)[N])
        : SpecialParameterDisplay("%.0f", "%", 0.0f, 100.0f, values, texts)
    {
    }
    /** The same over a percent type of another format, unit or range. */
    SpecialParameterDisplay(const char* format, const char* unit, float min, float max, const float (&values)[N],
                            const char* const (&texts)[N])
        : T(format, unit, min, max)
    {
        for (std::size_t i = 0; i < N; ++i)
        {
            specialValues[i] = values[i];
            specialTexts[i] = texts[i] ? texts[i] : "";
        }
    }

    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override
    {
        if (const char* text = specialText(normalised))
            copy(out, capacity, text);
        else
            T::getValueText(out, capacity, normalised);
    }
    /** A special value shows its name alone, without the unit. */
    void getDisplayText(char* out, std::size_t capacity, float normalised) const noexcept override
    {
        if (const char* text = specialText(normalised))
            copy(out, capacity, text);
        else
            T::getDisplayText(out, capacity, normalised);
    }
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override
    {
        if (text)
            for (std::size_t i = 0; i < N; ++i)
                if (specialTexts[i] == text)
                    return specialValues[i];
        return T::textToNormalised(text, current);
    }

private:
    [[nodiscard]] const char* specialText(float normalised) const noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            if (normalised == specialValues[i])
                return specialTexts[i].c_str();
        return nullptr;
    }
    static void copy(char* out, std::size_t capacity, const char* text) noexcept
    {
        if (!out || capacity == 0)
            return;
        std::size_t n = std::strlen(text);
        if (n >= capacity)
            n = capacity - 1;
        std::memcpy(out, text, n);
        out[n] = '\0';
    }

    float specialValues[N] = {};
    std::string specialTexts[N];
};

/** The library's two instances: filter slope and waveform. */
const SpecialParameterDisplay<xvParameterTypePercent, 2>& polesDisplay();
const SpecialParameterDisplay<xvParameterTypePercent, 3>& waveformDisplay();

/** Shaping curves a voice picks by function pointer. */
using ShapingCurve = float (*)(float);
/** 3x^2 - 2x^3: S-shaped, flat at both ends. */
float smoothCurve(float x) noexcept;
/** 2x - x^2: rises fast, flat at 1. */
float easeOutCurve(float x) noexcept;
} // namespace Olvex::J5M

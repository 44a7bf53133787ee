#include "dsp/blocks/filters/SaturationSection.h"

#include <cmath>

namespace Olvex::J5M
{
float SaturationSection::poleFor(float q, bool clampHigh) noexcept
{
    float angle;
    // The floor keeps the angle's sine well above the float's resolution; at 0.0002 it held the
    // digital core's 10 Hz loop high-pass at 17.6 Hz at 176.4 kHz, which took a third off a
    // full resonance's ring at 176.4 and 192 kHz.
    if (!(q >= 0.00001f))
        angle = 0.000015707963f;
    else if (clampHigh && q > 0.999f)
        angle = 1.5692255f;
    else
        angle = q * 1.57079632679489661923f;
    const float cs = std::cos(angle), sn = std::sin(angle);
    return (cs - sn) / (cs + sn);
}

void saturationTapWeights(int filterType, float weights[5]) noexcept
{
    static constexpr float table[23][5] = {
        {0, 0, 0, 0, 1},      // LP4
        {0, 0, 0, 1, 0},      // LP3
        {0, 0, 1, 0, 0},      // LP2
        {0, 1, 0, 0, 0},      // LP1
        {0, 1, -1, 0, 0},     // BP2
        {0, 0, 2, -4, 2},     // BP4
        {0, 1, -2, 1, 0},     // HP2_LP1
        {0, 1, -3, 3, -1},    // HP3_LP1
        {1, -4, 6, -4, 1},    // HP4
        {1, -3, 3, -1, 0},    // HP3
        {1, -2, 1, 0, 0},     // HP2
        {1, -1, 0, 0, 0},     // HP1
        {1, -2, 2, 0, 0},     // BR2
        {1, -3, 5, -4, 2},    // BR4
        {0, 1, -2, 2, 0},     // BR2_LP1
        {0, 0, 1, -2, 2},     // BR2_LP2
        {1, -3, 4, -2, 0},    // HP1_BR2
        {0, 2, -6, 8, -4},    // BP2_BR2
        {0, 0, 1.5f, -1.5f, 0}, // HP1_LP2
        {0, 0, 0, 2, -2},     // HP1_LP3
        {1, -3, 6, -4, 0},    // AP3
        {0, 1, -3, 6, -4},    // AP3_LP1
        {1, -4, 9, -10, 4},   // HP1_AP3
    };
    for (int i = 0; i < 5; ++i)
        weights[i] = filterType >= 0 && filterType < 23 ? table[filterType][i] : 0.0f;
}

SaturationTypeSetting saturationTypeSetting(int saturationType) noexcept
{
    switch (saturationType)
    {
    case 0: return {-0.2f, 0.0f, 0, 300.0f, 700.0f, false};     // Resample
    case 1: return {0.0f, 0.0f, -1, 80.0f, 16000.0f, true};     // Bit Crush
    case 2: return {0.0f, 0.0f, -1, 40.0f, 16000.0f, false};    // Rectify
    case 3: return {0.0f, 0.0f, -1, 80.0f, 16000.0f, false};    // Hard Clip
    case 4: return {-0.05f, 0.0f, -1, 120.0f, 8000.0f, false};  // Distort
    default: return {-0.2f, 0.0f, -1, 300.0f, 700.0f, false};   // Overdrive and any other
    }
}
} // namespace Olvex::J5M

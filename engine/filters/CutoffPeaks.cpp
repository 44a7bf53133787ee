#include "engine/filters/CutoffPeaks.h"

#include <algorithm>
#include <cmath>

namespace Znt::Filter
{
namespace
{
// Rows: resonance 0, 1/16, ..., 1, then how the ratio moves with the cutoff at resonance 0.5 to 1
// and its square term (PeakRatios::at).

// OTA: LP, HP, BP at 24 dB, then at 12 dB (the loop changes with both: stage 2 filters the
// mode's stage-1 output, and the 24 dB slope runs at 0.7 of the resonance). The band-pass value
// the loop feeds back one sub-step of 44.1 kHz late lowers the peak as the cutoff rises (the
// 24 dB low-pass 4 % at 5 kHz with the default two sub-steps), at every host rate.
constexpr PeakRatios ota[6] = {
    {{0.421f, 0.421f, 0.421f, 0.421f, 0.458f, 0.489f, 0.518f, 0.548f, 0.573f, 0.597f, 0.616f, 0.632f, 0.645f, 0.654f, 0.648f, 0.642f, 0.637f},
     {-1.10f, -1.09f, -0.97f, -0.63f, -0.46f}, 0.00f},
    {{2.155f, 2.155f, 2.155f, 2.155f, 2.155f, 2.155f, 2.155f, 2.155f, 2.155f, 2.150f, 1.990f, 1.865f, 1.764f, 1.680f, 1.613f, 1.561f, 1.520f},
     {-3.85f, -2.79f, -2.00f, -1.49f, -1.23f}, 0.00f},
    {{1.003f, 1.002f, 1.002f, 1.000f, 1.002f, 1.001f, 1.000f, 1.000f, 0.999f, 0.998f, 0.999f, 0.998f, 0.996f, 0.985f, 0.968f, 0.948f, 0.928f},
     {-1.23f, -1.23f, -1.19f, -0.99f, -0.70f}, 0.00f},
    {{0.388f, 0.420f, 0.455f, 0.490f, 0.525f, 0.559f, 0.590f, 0.617f, 0.638f, 0.653f, 0.647f, 0.638f, 0.630f, 0.623f, 0.616f, 0.611f, 0.606f},
     {-1.02f, -0.58f, -0.36f, -0.14f, -0.03f}, 0.00f},
    {{2.241f, 2.241f, 2.241f, 2.241f, 2.241f, 2.241f, 2.241f, 2.031f, 1.864f, 1.728f, 1.623f, 1.542f, 1.489f, 1.443f, 1.378f, 1.307f, 1.235f},
     {-2.29f, -1.58f, -1.25f, -1.10f, -0.61f}, 0.00f},
    {{1.000f, 1.003f, 1.000f, 1.001f, 0.998f, 0.999f, 0.999f, 0.998f, 0.998f, 0.987f, 0.963f, 0.934f, 0.904f, 0.873f, 0.842f, 0.812f, 0.782f},
     {-1.22f, -0.95f, -0.50f, 0.07f, 0.25f}, 0.00f},
};

// SH101: the feedback delay of the OTA loop, the same way (7 % at 5 kHz).
constexpr PeakRatios sh101 = {{0.325f, 0.392f, 0.420f, 0.442f, 0.492f, 0.528f, 0.552f, 0.578f, 0.602f, 0.625f, 0.649f, 0.658f, 0.689f, 0.726f, 0.764f, 0.801f, 0.844f},
     {-1.13f, -1.01f, -1.23f, -1.15f, -0.89f}, 0.00f};

// XPander LP1, LP2, LP3, LP4, BP2, BP4, HP1, HP2, HP3, HP4, Notch, Phaser. The high-pass modes
// and the phaser show a peak only from about "Rez" 0.5 (below it their ratio holds); the notch,
// which has none, takes the band-pass ratio, the frequency of its poles.
constexpr PeakRatios xpander[12] = {
    {{0.749f, 0.783f, 0.811f, 0.836f, 0.859f, 0.880f, 0.900f, 0.919f, 0.938f, 0.955f, 0.972f, 0.989f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.706f, 0.751f, 0.788f, 0.819f, 0.847f, 0.872f, 0.894f, 0.916f, 0.935f, 0.954f, 0.972f, 0.989f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.663f, 0.720f, 0.765f, 0.802f, 0.835f, 0.863f, 0.889f, 0.912f, 0.933f, 0.953f, 0.971f, 0.988f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.617f, 0.686f, 0.740f, 0.785f, 0.822f, 0.855f, 0.883f, 0.908f, 0.931f, 0.952f, 0.971f, 0.988f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.832f, 0.838f, 0.848f, 0.862f, 0.876f, 0.892f, 0.908f, 0.924f, 0.940f, 0.956f, 0.972f, 0.989f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.856f, 0.854f, 0.859f, 0.868f, 0.880f, 0.894f, 0.909f, 0.924f, 0.940f, 0.956f, 0.973f, 0.989f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.889f, 0.889f, 0.881f, 0.883f, 0.890f, 0.901f, 0.914f, 0.928f, 0.942f, 0.957f, 0.973f, 0.989f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.912f, 0.912f, 0.912f, 0.912f, 0.912f, 0.914f, 0.922f, 0.932f, 0.945f, 0.959f, 0.973f, 0.989f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.930f, 0.930f, 0.930f, 0.930f, 0.930f, 0.930f, 0.930f, 0.937f, 0.947f, 0.960f, 0.974f, 0.989f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.950f, 0.950f, 0.950f, 0.950f, 0.950f, 0.950f, 0.950f, 0.950f, 0.950f, 0.961f, 0.974f, 0.989f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.856f, 0.854f, 0.859f, 0.868f, 0.880f, 0.894f, 0.909f, 0.924f, 0.940f, 0.956f, 0.973f, 0.989f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
    {{0.893f, 0.881f, 0.878f, 0.880f, 0.888f, 0.898f, 0.911f, 0.926f, 0.941f, 0.957f, 0.973f, 0.989f, 1.001f, 1.000f, 1.000f, 1.000f, 1.000f}},
};

// Moog and diode ladders: LPF1..LPF4, ANM_LPF1..ANM_LPF4. The analog-matched outputs lift the
// highs, so their peak climbs with the cutoff against the host rate: at a tenth of it, 25 %
// (Moog) and 45 % (diode) above where they peak at low cutoffs.
constexpr PeakRatios moog[8] = {
    {{0.649f, 0.649f, 0.649f, 0.708f, 0.749f, 0.782f, 0.810f, 0.835f, 0.857f, 0.878f, 0.897f, 0.916f, 0.934f, 0.951f, 0.968f, 0.984f, 1.000f}},
    {{0.564f, 0.564f, 0.564f, 0.648f, 0.706f, 0.750f, 0.786f, 0.817f, 0.844f, 0.869f, 0.891f, 0.912f, 0.932f, 0.950f, 0.967f, 0.984f, 1.000f}},
    {{0.590f, 0.590f, 0.590f, 0.590f, 0.663f, 0.718f, 0.763f, 0.800f, 0.832f, 0.860f, 0.885f, 0.908f, 0.929f, 0.949f, 0.967f, 0.984f, 1.000f}},
    {{0.617f, 0.617f, 0.617f, 0.617f, 0.617f, 0.685f, 0.738f, 0.782f, 0.819f, 0.851f, 0.879f, 0.904f, 0.927f, 0.947f, 0.966f, 0.984f, 1.000f}},
    {{0.642f, 0.642f, 0.642f, 0.703f, 0.745f, 0.779f, 0.807f, 0.833f, 0.856f, 0.877f, 0.897f, 0.916f, 0.935f, 0.952f, 0.969f, 0.986f, 1.001f},
     {2.17f, 2.17f, 2.17f, 2.17f, 2.17f}, 1.10f},
    {{0.554f, 0.554f, 0.554f, 0.640f, 0.699f, 0.745f, 0.782f, 0.813f, 0.842f, 0.867f, 0.890f, 0.912f, 0.932f, 0.951f, 0.969f, 0.986f, 1.003f},
     {1.96f, 1.96f, 1.96f, 1.96f, 1.96f}, 0.94f},
    {{0.579f, 0.579f, 0.579f, 0.579f, 0.654f, 0.711f, 0.757f, 0.795f, 0.829f, 0.857f, 0.884f, 0.907f, 0.930f, 0.951f, 0.969f, 0.987f, 1.004f},
     {1.76f, 1.76f, 1.76f, 1.76f, 1.76f}, 0.78f},
    {{0.603f, 0.603f, 0.603f, 0.603f, 0.603f, 0.673f, 0.728f, 0.774f, 0.813f, 0.846f, 0.876f, 0.902f, 0.926f, 0.948f, 0.968f, 0.986f, 1.004f},
     {1.85f, 1.85f, 1.85f, 1.85f, 1.85f}, -4.80f},
};

constexpr PeakRatios diode[8] = {
    {{0.368f, 0.368f, 0.368f, 0.368f, 0.422f, 0.464f, 0.498f, 0.528f, 0.554f, 0.578f, 0.599f, 0.620f, 0.639f, 0.657f, 0.675f, 0.691f, 0.707f},
     {0.13f, 0.13f, 0.13f, 0.13f, 0.13f}, 1.37f},
    {{0.315f, 0.315f, 0.315f, 0.315f, 0.387f, 0.438f, 0.480f, 0.514f, 0.544f, 0.571f, 0.595f, 0.617f, 0.637f, 0.656f, 0.674f, 0.691f, 0.707f},
     {0.13f, 0.13f, 0.13f, 0.13f, 0.13f}, 1.37f},
    {{0.355f, 0.355f, 0.355f, 0.355f, 0.355f, 0.415f, 0.462f, 0.501f, 0.535f, 0.564f, 0.590f, 0.614f, 0.636f, 0.655f, 0.674f, 0.691f, 0.707f},
     {0.13f, 0.13f, 0.13f, 0.13f, 0.13f}, 1.37f},
    {{0.341f, 0.341f, 0.341f, 0.341f, 0.341f, 0.403f, 0.453f, 0.495f, 0.530f, 0.561f, 0.588f, 0.612f, 0.634f, 0.655f, 0.674f, 0.691f, 0.707f},
     {0.13f, 0.13f, 0.13f, 0.13f, 0.13f}, 1.37f},
    {{0.282f, 0.282f, 0.282f, 0.365f, 0.420f, 0.462f, 0.496f, 0.527f, 0.552f, 0.576f, 0.599f, 0.621f, 0.640f, 0.658f, 0.676f, 0.693f, 0.709f},
     {5.06f, 5.06f, 5.06f, 5.06f, 5.06f}, -4.10f},
    {{0.314f, 0.314f, 0.314f, 0.314f, 0.385f, 0.437f, 0.478f, 0.513f, 0.543f, 0.570f, 0.595f, 0.617f, 0.638f, 0.658f, 0.676f, 0.693f, 0.710f},
     {4.93f, 4.93f, 4.93f, 4.93f, 4.93f}, -3.70f},
    {{0.353f, 0.353f, 0.353f, 0.353f, 0.353f, 0.413f, 0.460f, 0.500f, 0.533f, 0.563f, 0.590f, 0.614f, 0.636f, 0.657f, 0.676f, 0.694f, 0.710f},
     {4.79f, 4.79f, 4.79f, 4.79f, 4.79f}, -3.30f},
    {{0.339f, 0.339f, 0.339f, 0.339f, 0.339f, 0.403f, 0.453f, 0.494f, 0.530f, 0.561f, 0.589f, 0.614f, 0.637f, 0.658f, 0.677f, 0.696f, 0.712f},
     {4.50f, 4.50f, 4.50f, 4.50f, 4.50f}, -2.50f},
};

template <std::size_t N>
const PeakRatios& pick(const PeakRatios (&rows)[N], int mode) noexcept
{
    return rows[static_cast<std::size_t>(std::clamp(mode, 0, static_cast<int>(N) - 1))];
}
} // namespace

float PeakRatios::at(float r, float cycles) const noexcept
{
    const float x = (r > 0.0f ? std::min(r, 1.0f) : 0.0f) * static_cast<float>(kPoints - 1);
    const int i = std::min(static_cast<int>(x), kPoints - 2);
    const float atRez = ratio[i] + (ratio[i + 1] - ratio[i]) * (x - static_cast<float>(i));
    const float c = cycles > 0.0f ? std::min(cycles, 0.25f) : 0.0f;
    const float u = std::clamp((x / static_cast<float>(kPoints - 1) - 0.5f) * 8.0f, 0.0f, 4.0f);
    const int j = std::min(static_cast<int>(u), 3);
    const float slope = rise[j] + (rise[j + 1] - rise[j]) * (u - static_cast<float>(j));
    return atRez * (1.0f + (slope + rise2 * c) * c);
}

const PeakRatios& otaPeakRatios(int mode, bool twelveDb) noexcept
{
    return ota[(twelveDb ? 3 : 0) + std::clamp(mode, 0, 2)];
}

const PeakRatios& sh101PeakRatios() noexcept
{
    return sh101;
}

const PeakRatios& xpanderPeakRatios(int mode) noexcept
{
    return pick(xpander, mode);
}

const PeakRatios& moogPeakRatios(int mode) noexcept
{
    return pick(moog, mode);
}

const PeakRatios& diodePeakRatios(int mode) noexcept
{
    return pick(diode, mode);
}

float feedbackDelayCycles(float hz, long long oversample) noexcept
{
    const float subSteps = oversample == 0 ? 1.0f : (oversample == 2 ? 4.0f : 2.0f);
    return hz / (Tolvane::Dsp::FeedbackDelay::referenceRate * subSteps);
}

std::string peakText(float hz, float ratio)
{
    return cutoffText(hz * ratio);
}
} // namespace Znt::Filter

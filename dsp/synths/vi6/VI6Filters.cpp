// The two voice filters of VI6: four-stage low-pass cascades as lanes 0 and 1 of one loop, with a
// five-tap output mix per type, a compensated saturating resonance loop and a driven side path.

#include "dsp/synths/vi6/VI6.h"
#include "dsp/synths/vi6/VI6Voice.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M::VI6
{
namespace
{
// Tap weights on input and stages 1..4, by list index minus one.
constexpr float filterTaps[23][5] = {
    {0, 0, 0, 0, 1},     {0, 0, 0, 1, 0},     {0, 0, 1, 0, 0},       {0, 1, 0, 0, 0},       {0, 1, -1, 0, 0},
    {0, 0, 2, -4, 2},    {0, 1, -2, 1, 0},    {0, 1, -3, 3, -1},     {1, -4, 6, -4, 1},     {1, -3, 3, -1, 0},
    {1, -2, 1, 0, 0},    {1, -1, 0, 0, 0},    {1, -2, 2, 0, 0},      {1, -3, 5, -4, 2},     {0, 1, -2, 2, 0},
    {0, 0, 1, -2, 2},    {1, -3, 4, -2, 0},   {0, 2, -6, 8, -4},     {0, 0, 1.5f, -1.5f, 0}, {0, 0, 0, 2, -2},
    {1, -3, 6, -4, 0},   {0, 1, -3, 6, -4},   {1, -4, 9, -10, 4},
};

/** One-pole coefficient of the filter's fixed corners. */
float cornerPole(float x) noexcept { return (0.83067f * x - 1.8323f) * x + 1.0f; }

constexpr float halfPi = 1.5707963f;

float flush(float x) noexcept { return (x + 1e-18f) - 1e-18f; }

} // namespace

void VI6Voice::setFilterType(int lane, int type) noexcept
{
    for (int t = 0; t < 5; ++t)
        tap[t][lane] = type >= 0 && type < 23 ? filterTaps[type][t] : 0.0f;
}

void VI6Voice::resetFilters() noexcept
{
    const float fs = engine ? engine->sampleRate() : 44100.0f;
    for (int l = 0; l < 4; ++l)
    {
        fTarget[l] = fCut[l] = 0.01f;
        fC[l] = 0.0625f;
        fK[l] = fQ[l] = fD[l] = fG[l] = fN[l] = fDrive[l] = 0.0f;
        for (auto& t : tap)
            t[l] = 0.0f;
        s1[l] = s2[l] = s3[l] = s4[l] = prevO4[l] = fb[l] = prevH[l] = lp[l] = prevSat[l] = hpOut[l] = wet[l] = 0.0f;
    }
    const float x10 = 2.0f * 10.0f / fs;
    p10 = cornerPole((x10 < 0.0002f ? 0.0002f : x10) * halfPi);
    p120 = cornerPole(std::min(std::max(2.0f * 120.0f / fs, 0.0002f), 0.999f) * halfPi);
    p8k = cornerPole(std::min(std::max(2.0f * 8000.0f / fs, 0.0002f), 0.999f) * halfPi);
    if (!engine)
        return;
    const int t1 = engine->getFilterType(1), t2 = engine->getFilterType(2);
    filter1Active = t1 != 0;
    filter2Active = t2 != 0;
    if (filter1Active)
    {
        setFilterType(0, t1 - 1);
        wet[0] = 1.0f;
    }
    if (filter2Active)
    {
        setFilterType(1, t2 - 1);
        wet[1] = 1.0f;
    }
}

void VI6Voice::updateFilters() noexcept
{
    const int t1 = engine->getFilterType(1), t2 = engine->getFilterType(2);
    filter1Active = t1 != 0;
    filter2Active = t2 != 0;
    if (!filter1Active && !filter2Active)
        return;
    const float fs = engine->sampleRate();
    const auto& cutoffType = *engine->getParameterInfo(16)->type;
    for (int l = 0; l < 4; ++l)
    {
        const bool active = (l == 0 && filter1Active) || (l == 1 && filter2Active);
        if (!active)
        {
            fTarget[l] = 0.000004f;
            fQ[l] = fK[l] = 0.0f;
            fDrive[l] = 0.0f;
            wet[l] = 0.0f;
            continue;
        }
        setFilterType(l, (l == 0 ? t1 : t2) - 1);
        wet[l] = 1.0f;
        const int base = l == 0 ? 16 : 19;
        const float hz = cutoffType.normalisedToValue(modulated(base));
        const float x = modulated(base + 1);
        fDrive[l] = modulated(base + 2);
        fTarget[l] = std::min(0.99f, std::max(0.000004f, 1.95f * hz / fs));
        fQ[l] = 0.8f * x * (2.0f - 0.8f * x);
    }
    for (int l = 0; l < 4; ++l)
    {
        const float z = fDrive[l];
        fK[l] = 1.1f * fQ[l];
        fG[l] = 4.0f - 3.5f * z;
        fN[l] = 100.0f * z * z;
        fD[l] = (z + 1.0f) * (fQ[l] * fC[l] + fC[l]);
        s1[l] = flush(s1[l]);
        s2[l] = flush(s2[l]);
        s3[l] = flush(s3[l]);
        s4[l] = flush(s4[l]);
        prevO4[l] = flush(prevO4[l]);
        fb[l] = flush(fb[l]);
        lp[l] = flush(lp[l]);
        hpOut[l] = flush(hpOut[l]);
    }
}

void VI6Voice::renderFilters(std::int32_t frames) noexcept
{
    Lanes* scratch = engine->busScratch;
    const float g10 = (p10 + 1.0f) * 0.5f, g120 = (p120 + 1.0f) * 0.5f, g8k = (1.0f - p8k) * 0.5f;
    for (std::int32_t i = 0; i < frames; ++i)
    {
        Lanes& io = scratch[i];
        for (int l = 0; l < 2; ++l)
        {
            const float x = io[l];
            float& a = fCut[l];
            a = a + (fTarget[l] - a) * 0.05f;
            const float q = (-1.16f * a * a + 3.1416f) * a;
            const float r = q * 0.5f, w = 1.0f - q;
            const float na = 1.0f - a;
            const float na2 = na * na;
            const float comp = (1.0f - na2 * na2) * (1.8f - 1.2f * a) + 4.5f * na2 * na2 * na;
            float u = std::min(1.2f, std::max(0.0f, -0.85f * fK[l] * comp * fb[l] + fD[l] * x + 1e-10f + 0.5f)) - 0.5f;
            u = u + u * u * (0.3f - u);
            const float o1 = s1[l] + r * u;
            s1[l] = w * o1 + r * u;
            const float o2 = s2[l] + r * o1;
            s2[l] = w * o2 + r * o1;
            const float o3 = s3[l] + r * o2;
            s3[l] = w * o3 + r * o2;
            const float o4 = s4[l] + r * o3;
            s4[l] = w * o4 + r * o3;
            const float h = tap[0][l] * u + tap[1][l] * o1 + tap[2][l] * o2 + tap[3][l] * o3 + tap[4][l] * o4;
            fb[l] = g10 * (o4 - prevO4[l]) + p10 * fb[l];
            prevO4[l] = o4;
            lp[l] = g8k * (h + prevH[l]) + p8k * lp[l];
            prevH[l] = h;
            const float z = std::min(2.0f, std::max(0.0f, fN[l] * lp[l] - 0.05f + 1.0f)) - 1.0f;
            const float sat = (-0.12f * z * z + 0.36f) * z + 0.018f;
            hpOut[l] = g120 * (sat - prevSat[l]) + p120 * hpOut[l];
            prevSat[l] = sat;
            io[l] = x + wet[l] * (4.15f * (fG[l] * h + hpOut[l]) - x);
        }
    }
}
} // namespace Olvex::J5M::VI6

#include "ProfiledEQ.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/J5Random.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString profileType(
    "Neutral|Amp Bass 1|Amp Bass 2|Amp Guitar 1|Amp Guitar 2|Dance Mix|Earbuds New|Earbuds Old|Boom Box 1|Boom Box 2|Gramophone 1|"
    "Gramophone 2|Headphones 1|Headphones 2|Into The Pale|Low & Soft|Megaphone 1|Megaphone 2|Phone Handset|Phone Mobile|"
    "Radio Transistor 1|Radio Transistor 2|Radio Tube 1|Radio Tube 2|Speaker Old 1|Speaker Old 2|Speaker Old 3|Studio Large|"
    "Studio Medium|Studio Old|Studio Small|Studio Tiny");

const ParameterRow profiledTable[ProfiledEQ::rowCount] = {
    {"EQDepth", "Timbre Depth", &percentType, nullptr, 0, 0, 0.0f, 0},
    {"EQVary", "Timbre Vary", &percentType, nullptr, 1, 0, 0.0f, 0},
    {"EQProfile", "Timbre Profile", &profileType, nullptr, 2, 0, 0.0f, 0},
    {"EQDepthOffset", "Timbre Depth Offset", &percentType, nullptr, 3, 0, 1.0f, 0},
};

struct Peak
{
    float f, dB, q;
};
/** One timbre: the optional sections that run (HP1 HP2 A B C D; the low-passes always run),
    the high-pass corners, the four peaks, the low-pass corners and the output gain. */
struct Profile
{
    const char* on;
    float hp1, hp2;
    Peak a, b, c, d;
    float lp1, lp2, outDb;
};

// clang-format off
const Profile profiles[ProfiledEQ::profileCount] = {
    {"",       1, 1,       {100, 0, 0.7f}, {2000, 0, 2}, {200, 0, 1}, {2000, 0, 1}, 20000, 20000, 0},
    {"12ABCD", 20, 20,     {383, -2.2f, 1.94f}, {141, 16.6f, 1}, {2400, 9.2f, 0.7f}, {4830, -4.5f, 8.1f}, 16300, 16300, -10.4f},
    {"12ABCD", 49, 49,     {315, -2.7f, 0.94f}, {331, 6.3f, 4.5f}, {1000, -7, 7.1f}, {1900, -5.9f, 7.6f}, 4650, 4650, 1},
    {"12BCD",  80, 80,     {100, 0, 0.7f}, {368, -3.1f, 2.9f}, {460, -8.1f, 0.6f}, {4000, 3.1f, 3.5f}, 4500, 20000, 4.4f},
    {"12ABCD", 87, 87,     {169, -3.8f, 0.4f}, {609, 1.3f, 2.6f}, {1200, -5.9f, 8.5f}, {3500, 1.6f, 1.6f}, 5860, 5860, 1.2f},
    {"12CD",   90, 200,    {100, 0, 0.7f}, {2000, 0, 2}, {8500, 6, 1}, {8500, 7, 0.9f}, 14000, 14000, -2},
    {"1BCD",   153, 1,     {100, 0, 0.7f}, {1600, 6.5f, 9.5f}, {2550, -10.8f, 10}, {8500, -8.6f, 8.6f}, 7380, 20000, 0},
    {"12CD",   1000, 1000, {100, 0, 0.7f}, {2000, 0, 2}, {1550, 6.3f, 4.2f}, {2800, 16, 4.3f}, 1550, 1550, 2.2f},
    {"12ABCD", 160, 160,   {431, 0.9f, 3.14f}, {955, -6.8f, 3.7f}, {8900, 3.6f, 2}, {1200, -7.6f, 0.4f}, 7380, 20000, 9.6f},
    {"12ABCD", 140, 140,   {391, 12.6f, 3.14f}, {955, 9.2f, 3.7f}, {2100, -7.7f, 1.2f}, {5000, 12, 6.8f}, 10600, 10600, -4.4f},
    {"12ABCD", 370, 370,   {415, 6.7f, 6.91f}, {860, -11, 1.2f}, {5200, -12.1f, 7.4f}, {6500, 7.6f, 7.7f}, 4100, 4100, 6.8f},
    {"12B",    200, 200,   {100, 0, 0.7f}, {2000, 6, 2}, {200, 0, 1}, {2000, 0, 1}, 2800, 2800, 2.5f},
    {"1ABCD",  144, 1,     {507, -18, 2.49f}, {5600, -10.3f, 0.4f}, {7140, 5.6f, 6.5f}, {9600, -8.1f, 4.9f}, 9770, 20000, 11.2f},
    {"1ABCD",  380, 1,     {507, -7.7f, 0.55f}, {5600, -12.4f, 0.4f}, {7140, 7.4f, 10}, {11500, 9, 10}, 7760, 20000, 14},
    {"1ABCD",  77, 1,      {317, 7.4f, 0.94f}, {400, -11.3f, 5.3f}, {734, 9.9f, 8.5f}, {1500, -9, 4.3f}, 3420, 20000, -0.2f},
    {"12",     100, 200,   {100, 0, 0.7f}, {2000, 0, 2}, {200, 0, 1}, {2000, 0, 1}, 800, 800, 0},
    {"1BCD",   248, 1,     {100, 0, 0.7f}, {430, 7.9f, 3.2f}, {1320, 11.3f, 8}, {3000, 14.2f, 7.6f}, 3700, 20000, -4.2f},
    {"12BCD",  490, 490,   {100, 0, 0.7f}, {595, -3.6f, 0.9f}, {4940, -12.4f, 5.5f}, {7900, -18, 8.5f}, 2860, 20000, 4.4f},
    {"1B",     1500, 1,    {100, 0, 0.7f}, {800, 5, 7.9f}, {100, 0, 1}, {2000, 0, 1}, 2270, 2270, 8.4f},
    {"1ABCD",  700, 1,     {811, 2.8f, 1.82f}, {770, -4, 5.3f}, {1950, -1.6f, 10}, {4630, -11, 8.8f}, 2720, 2720, 3.6f},
    {"12ABC",  600, 600,   {535, -15.8f, 6.17f}, {1500, -7, 2.1f}, {2260, 2.9f, 6.5f}, {2000, 0, 1}, 2580, 20000, 7.6f},
    {"12CD",   980, 980,   {100, 0, 0.7f}, {2000, 0, 2}, {2260, -4.9f, 1.1f}, {6000, -6.3f, 1.2f}, 6170, 6170, 7},
    {"12ABCD", 80, 80,     {124, -9.4f, 0.4f}, {610, -9.9f, 4.1f}, {1460, 10.1f, 6.5f}, {1800, -13.7f, 2.3f}, 3010, 20000, 9.2f},
    {"12ABCD", 50, 50,     {205, -8.5f, 3.14f}, {200, 7.4f, 1.5f}, {600, 8.1f, 6.8f}, {2200, 3.1f, 2.9f}, 7010, 20000, -1.6f},
    {"12ABCD", 90, 90,     {193, -2.7f, 3.14f}, {300, 15.5f, 7.7f}, {682, 9, 4.3f}, {3800, -16.6f, 6.7f}, 3890, 20000, -3.2f},
    {"12ACD",  100, 100,   {249, 12.2f, 3.14f}, {2000, 0, 2}, {1200, 9.2f, 10}, {1800, -5, 5.7f}, 6010, 20000, -2.8f},
    {"12ABCD", 100, 100,   {153, 4.1f, 1}, {240, -18, 7.7f}, {700, 7.9f, 5.6f}, {1650, 7.2f, 3.1f}, 5860, 20000, -3},
    {"12ABCD", 65, 65,     {139, -9.2f, 3.93f}, {560, -7.6f, 9.2f}, {4000, 4, 10}, {6900, 4.7f, 5.6f}, 16700, 20000, 0},
    {"12ABCD", 90, 90,     {341, 1.3f, 3.9f}, {490, -6.5f, 8.1f}, {3340, 7.7f, 9.4f}, {4900, 4.5f, 7.9f}, 15100, 20000, 0.2f},
    {"1ABC",   50, 1,      {362, 3.6f, 7.9f}, {610, 7.6f, 7.9f}, {890, -6.1f, 9.5f}, {2000, 0, 1}, 7570, 20000, -0.4f},
    {"12ABCD", 140, 140,   {431, -10.6f, 7.1f}, {625, -13, 7.9f}, {2500, -6.3f, 0.5f}, {2800, -5.2f, 4.7f}, 13300, 13300, 7.4f},
    {"1ABCD",  480, 1,     {535, -6.5f, 2.59f}, {880, 6.5f, 7.9f}, {940, -8.6f, 0.4f}, {8840, 4, 7.7f}, 14700, 20000, 9},
};
// clang-format on

bool hasSection(const char* on, char c) noexcept
{
    for (; *on; ++on)
        if (*on == c)
            return true;
    return false;
}

constexpr int danceMix = 5; ///< its section D is a high shelf
/** Added at every section's input: each state then settles on a tiny constant instead of
    decaying through subnormal values after the input stops (about -300 dB, lost in rounding
    against any audible signal). */
constexpr float denormalGuard = 1e-15f;
} // namespace

ProfiledEQ::ProfiledEQ(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(profiledTable, 3, rowCount);
}

void ProfiledEQ::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case depth:
        DT = n * offsetScale;
        DV = DT;
        break;
    case vary: V = 0.6f * n; break;
    case profile: requested = std::min(profileType.normalisedToIndex(n), profileCount - 1); break;
    case depthOffset:
        offsetScale = n;
        setParameter(depth, value(depth));
        break;
    default: break;
    }
}

void ProfiledEQ::designFilters(bool clear) noexcept
{
    const Profile& p = profiles[requested];
    const float fs = std::max(sampleRate, 1.0f);
    const float w = 1.0f - (1.0f - d) * (1.0f - d);
    active[hp1] = requested != 0;
    active[hp2] = hasSection(p.on, '2');
    active[peakA] = hasSection(p.on, 'A');
    active[peakB] = hasSection(p.on, 'B');
    active[peakC] = hasSection(p.on, 'C');
    active[peakD] = hasSection(p.on, 'D');
    active[lp1] = active[lp2] = true;
    const auto copyRight = [this, clear](int s) { sections[s][1].copyFrom(sections[s][0], clear); };
    const float hpCorner[2] = {p.hp1, p.hp2};
    for (int h = 0; h < 2; ++h)
        if (active[hp1 + h])
        {
            const float f = (hpCorner[h] - 10.0f) * w + 10.0f;
            fade[h] = f < 40.0f ? (f - 10.0f) / 30.0f : 1.0f;
            sections[hp1 + h][0].setHighpass(clear, std::max(f, 40.0f), 1.0f, 1.0f, fs);
            copyRight(hp1 + h);
        }
    const float lpCorner[2] = {p.lp1, p.lp2};
    for (int l = 0; l < 2; ++l)
    {
        sections[lp1 + l][0].setLowpass(clear, 20000.0f - (20000.0f - lpCorner[l]) * w, 1.0f, 1.0f, fs);
        copyRight(lp1 + l);
    }
    const Peak* peaks[4] = {&p.a, &p.b, &p.c, &p.d};
    for (int k = 0; k < 4; ++k)
        if (active[peakA + k])
        {
            const float g = gainOfDecibels(w * peaks[k]->dB);
            if (k == 3 && requested == danceMix)
                sections[peakD][0].setTrebleShelf(clear, peaks[k]->f, std::sqrt(g), peaks[k]->q, 1.0f, fs);
            else
                sections[peakA + k][0].setPeak(clear, peaks[k]->f, std::sqrt(g), peaks[k]->q, 1.0f, fs);
            copyRight(peakA + k);
        }
    if (clear)
        for (int s = 0; s < sectionCount; ++s)
            if (!active[s])
                for (Biquad& b : sections[s])
                    b.setSampleRate(0.0f);
    x = 0.0f;
    step = 0.0f;
    applied = requested;
    outputGain = gainOfDecibels(w * p.outDb);
}

bool ProfiledEQ::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = std::max(sampleRate, 1.0f);
    controlGrid.reset(static_cast<std::int32_t>(0.00073f * fs));
    varyGrid.reset(static_cast<std::int32_t>(0.3f * fs));
    controlCoef = onePoleCoefficient(0.5f * static_cast<float>(controlGrid.period()) / fs);
    reapplyParameters();
    DV = DT;
    d = DT;
    designFilters(true);
    return true;
}

void ProfiledEQ::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        if (applied != requested || d != DT)
        {
            d = DT;
            designFilters(true);
        }
        DV = DT;
        x = step = 0.0f;
        // Both grids go on counting the silent frames, and the variation takes its draw at each
        // boundary as it does while rendering (the depth itself rests at its target), so the
        // steps and draws after a pause are the same at every call size.
        controlGrid.advance(frames);
        varyGrid.split(frames, [] { static_cast<void>(randomBipolar()); }, NoGridWork{});
        return;
    }
    if (x == 0.0f && applied != requested)
        x = step = 0.001f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (controlGrid.frameStartsCell())
        {
            if (d != DV && x == 0.0f)
            {
                const float next = d + (DV - d) * controlCoef;
                d = std::fabs(next - DV) < 1e-4f ? DV : next;
                designFilters(false);
            }
        }
        if (varyGrid.frameStartsCell())
        {
            DV = std::min(1.0f, (1.0f + randomBipolar() * V) * DT);
        }
        x += step;
        if (x >= 1.0f)
        {
            designFilters(true);
            x = 0.999f;
            step = -0.001f;
        }
        else if (x <= 0.0f)
            x = step = 0.0f;

        const float inL = in[0][offset + i], inR = in[1][offset + i];
        float l = inL, r = inR;
        for (int h = 0; h < 2; ++h)
            if (active[hp1 + h])
            {
                l = l * (1.0f - fade[h]) + sections[hp1 + h][0].processSample(l + denormalGuard) * fade[h];
                r = r * (1.0f - fade[h]) + sections[hp1 + h][1].processSample(r + denormalGuard) * fade[h];
            }
        for (int s = peakA; s < sectionCount; ++s)
            if (active[s])
            {
                l = sections[s][0].processSample(l + denormalGuard);
                r = sections[s][1].processSample(r + denormalGuard);
            }
        out[0][offset + i] = inL * x + l * outputGain * (1.0f - x);
        out[1][offset + i] = inR * x + r * outputGain * (1.0f - x);
    }
}
} // namespace Olvex::J5M

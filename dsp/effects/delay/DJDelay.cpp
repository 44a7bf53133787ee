#include "DJDelay.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString modeList("Echo|Time Sweep|Ducking Echo|Echo Out|Fill Out|Spiral|Duck Down|Scale Down|Scale Ride|Helix|Helix "
                                     "Out|Roll|TR-Echo|TR-HPEcho|TR-DuckDown|TR-TimeSweep|TR-Helix");
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat lphpType("%.1f %%", nullptr, -100.0f, 100.0f);
const xvParameterTypeFloat resonanceType("%.1f %%", nullptr, 0.7f, 3.0f);
const xvParameterTypeString s4List("Scl Maj|Scl Min|Scl Whole|Scl Penta");
const xvParameterTypeString s5List("Scl Maj|Scl Min|Scl Oct1|Scl Oct2|Scl Penta");
const xvParameterTypeString p13List("Patt 1|Patt 2|Patt 3|Patt 4|Patt 5|Patt 6|Patt 7|Patt 8|Patt 9|Patt 10(T)|Patt 11(T)|Patt 12(T)|Patt 13(T)");
const xvParameterTypeString n9List("1|2|3|4|5|6|7|8|9");
const xvParameterTypeString n8List("1|2|3|4|5|6|7|8");
const xvParameterTypeString n10List("1|2|3|4|5|6|7|8|9|10");
const xvParameterTypeString l9List("Length 1|Length 2|Length 3|Length 4|Length 5|Length 6|Length 7|Length 8|Length 9");
const xvParameterTypeString r3List("Reso Low|Reso Mid|Reso High");
const xvParameterTypeString b3List("1 Bar|2 Bars|3/4 Bars");
const xvParameterTypeString dashList("--");
// Built as the library builds them; no row shows or reads them.
const xvParameterTypeString chokeList("Choke Off|Choke 1|Choke 2|Choke 3|Choke 4|Choke 5|Choke 6|Choke 7|Choke 8");
const xvParameterTypeString hpfList("HPF 1|HPF 2|HPF 3|HPF 4|HPF 5|HPF 6|HPF 7|HPF 8|HPF 9");
const xvParameterTypeFloat param2FloatType("%.1f %%", nullptr, 0.0f, 9.0f);
const xvParameterTypeExp param2MsType("", "%.0f ms", 2.0f, 4000.0f);

const ParameterRow rows[DJDelay::count] = {
    {"Mode", "Mode", &modeList, nullptr, 0, 0, 0.0f, 0},
    {"On", "On", &onOffType, nullptr, 1, 0, 0.0f, 0},
    {"Depth", "Depth", &percentType, nullptr, 2, 0, 0.0f, 0},
    {"Param1", "Param1", &timeDivisionsT12.type, nullptr, 3, 0, 0.5f, 0},
    {"Param2", "Param2", &n9List, nullptr, 4, 0, 0.0f, 0},
    {"LPHP", "LP/HP", &lphpType, nullptr, 5, 0, 0.5f, 0},
    {"FilterResonance", "Resonance", &resonanceType, nullptr, 6, 0, 0.0f, 0},
    {"Fader", "Fader", &percentType, nullptr, 7, 0, 1.0f, 0},
};

#define V3_ROW(name, index, type) ParameterRow{name, name, type, nullptr, index, 0, rows[index].defaultValue, 0}
const ParameterRow param1Rows[] = {V3_ROW("Param1", 3, &timeDivisionsT12.type), V3_ROW("Param1", 3, &timeDivisionsT11.type),
                                   V3_ROW("Param1", 3, &timeDivisionsT9.type),  V3_ROW("Param1", 3, &p13List),
                                   V3_ROW("Param1", 3, &timeDivisionsT8b.type), V3_ROW("Param1", 3, &timeDivisionsT5.type),
                                   V3_ROW("Param1", 3, &timeDivisionsT7.type),  V3_ROW("Param1", 3, &timeDivisionsT8a.type)};
const ParameterRow param2Rows[] = {V3_ROW("Param2", 4, &dashList), V3_ROW("Param2", 4, &r3List),     V3_ROW("Param2", 4, &param2MsType),
                                   V3_ROW("Param2", 4, &l9List),   V3_ROW("Param2", 4, &b3List),     V3_ROW("Param2", 4, &s4List),
                                   V3_ROW("Param2", 4, &s5List),   V3_ROW("Param2", 4, &param2FloatType)};
const ParameterRow dashDepthRow = V3_ROW("Depth", 2, &dashList);
const ParameterRow dashLphpRow = V3_ROW("LPHP", 5, &dashList);
#undef V3_ROW
// Per mode: the Param1 and Param2 rows above.
const int param1Of[DJDelay::modeCount] = {0, 1, 0, 2, 3, 0, 4, 4, 4, 0, 5, 6, 7, 0, 4, 1, 3};
const int param2Of[DJDelay::modeCount] = {0, 3, 0, 0, 4, 1, 3, 5, 6, 2, 3, 0, 7, 3, 3, 3, 4};

const float sweepTable[96] = {
    1.0f / 256, 1.0f / 224, 1.0f / 192, 1.0f / 160, 1.0f / 128, 1.0f / 112, 1.0f / 96, 1.0f / 80, 1.0f / 64, 1.0f / 60, 1.0f / 56, 1.0f / 52,
    1.0f / 48,  1.0f / 44,  1.0f / 40,  1.0f / 36,  1.0f / 32,  1.0f / 30,  1.0f / 28, 1.0f / 26, 1.0f / 24, 1.0f / 22, 1.0f / 20, 1.0f / 18,
    1.0f / 16,  1.0f / 15,  1.0f / 14,  1.0f / 13,  1.0f / 12,  1.0f / 11,  1.0f / 10, 1.0f / 9,  0.125f,    0.125f,    0.125f,    0.125f,
    0.25f,      0.25f,      0.25f,      0.25f,      0.25f,      0.25f,      0.25f,     0.25f,     0.25f,     0.25f,     0.25f,     0.25f,
    0.25f,      0.25f,      0.25f,      0.25f,      0.5f,       0.5f,       0.5f,      0.5f,      0.5f,      0.5f,      0.5f,      0.5f,
    0.5f,       0.5f,       0.5f,       0.5f,       1,          1,          1,         1,         1,         1,         1,         1,
    2,          2,          2,          2,          2,          2,          2,         2,         3,         3,         3,         3,
    3,          3,          3,          3,          4,          4,          4,         4,         4,         4,         4,         4};
const float sweepSteps[9] = {4.0f, 3.0f, 2.0f, 1.5f, 1.0f, 0.75f, 0.5f, 1.0f / 3.0f, 0.25f};
const float stepLengths[8] = {1.0f / 16, 1.0f / 8, 0.25f, 1.0f / 6, 0.25f, 0.25f, 0.25f, 0.25f};
const float stepsPerUnitTable[8] = {1, 1, 1, 2, 2, 3, 4, 8};
const float loopDecays[9] = {0.5f, 0.6f, 0.7f, 0.81f, 0.87f, 0.91f, 0.94f, 0.96f, 0.975f};
const float speedFactors[9] = {0.7f, 0.59f, 0.49f, 0.4f, 0.32f, 0.25f, 0.19f, 0.14f, 0.1f};
constexpr float a1 = 0.9438743f, a2 = 0.8908987f, a3 = 0.8408964f;
const float downRatios[4][8] = {{a1, a2, a2, a2, a1, a2, a2, 1}, {a2, a2, a1, a2, a2, a1, a2, 1}, {a2, a2, a2, a2, a2, a2, 1, 1},
                                {a2, a3, a2, a2, a3, 1, 1, 1}};
const float rideRatios[5][6] = {{a1, a2, a2, 1.122462f, 1.122462f, 1.059463f},
                                {a2, a2, a1, 1.059463f, 1.122462f, 1.122462f},
                                {0.5f, 2.0f, 1, 1, 1, 1},
                                {0.7491536f, 0.6674199f, 2.0f, 1, 1, 1},
                                {a2, a3, 1.189207f, 1.122462f, 1, 1}};
const int rideLengths[5] = {6, 6, 2, 3, 4};

/** One step of a pattern: its length in beats, its gain, and its marker (1, 2 at a bar
    boundary, 3 at the end). */
struct Step
{
    float length, gain;
    int marker;
};
constexpr float t3 = 0.3333333f, t6 = 0.1666667f, t23 = 0.6666667f;
const Step pattern1[] = {{0.5f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 1}, {0.5f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 2}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0, 1, 3}};
const Step pattern2[] = {{0.5f, 1, 0}, {0.5f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 1}, {0.5f, 1, 0}, {0.5f, 1, 2}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0.5f, 1, 0}, {0.5f, 1, 0}, {0, 1, 3}};
const Step pattern3[] = {{0.25f, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0.5f, 1, 0}, {0.25f, 1, 1}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0.5f, 1, 0}, {0.25f, 1, 2}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0, 1, 3}};
const Step pattern4[] = {{0.25f, 1, 0}, {0.25f, 1, 0}, {0.375f, 1, 0}, {0.125f, 0.5f, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 1}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.375f, 1, 2}, {0.125f, 0.5f, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0, 1, 3}};
const Step pattern5[] = {{0.25f, 1, 0}, {0.125f, 0.5f, 0}, {0.125f, 0.7f, 0}, {0.25f, 1, 1}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0.5f, 1, 0}, {0.25f, 1, 0}, {0.125f, 0.5f, 0}, {0.125f, 0.7f, 0}, {0.25f, 1, 2}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0.5f, 1, 0}, {0.5f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0, 1, 3}};
const Step pattern6[] = {{0.125f, 0.2f, 0}, {0.125f, 0.4f, 0}, {0.125f, 0.6f, 0}, {0.125f, 0.8f, 0}, {0.5f, 1, 1}, {0.125f, 0.2f, 0}, {0.125f, 0.4f, 0}, {0.125f, 0.6f, 0}, {0.125f, 0.8f, 0}, {0.5f, 1, 2}, {0.125f, 0.2f, 0}, {0.125f, 0.4f, 0}, {0.125f, 0.6f, 0}, {0.125f, 0.8f, 0}, {0.5f, 1, 0}, {0.0625f, 0.1f, 0}, {0.0625f, 0.15f, 0}, {0.0625f, 0.2f, 0}, {0.0625f, 0.25f, 0}, {0.0625f, 0.5f, 0}, {0.0625f, 0.6f, 0}, {0, 1, 3}};
const Step pattern7[] = {{0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 1}, {0.25f, 0, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 2}, {0.25f, 0, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0, 1, 3}};
const Step pattern8[] = {{0.25f, 1, 0}, {0.5f, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 1}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 2}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0, 1, 3}};
const Step pattern9[] = {{0.5f, 1, 0}, {0.125f, 1, 1}, {0.125f, 0.7f, 0}, {0.125f, 0.6f, 0}, {0.125f, 0.5f, 0}, {0.125f, 0.3f, 0}, {0.125f, 0.2f, 0}, {0.125f, 0.4f, 0}, {0.125f, 0.6f, 0}, {0.5f, 1, 0}, {0.5f, 1, 0}, {0.25f, 0.25f, 2}, {0.25f, 0.5f, 0}, {0.25f, 0.7f, 0}, {0.25f, 1, 0}, {0.5f, 1, 0}, {0.5f, 1, 0}, {0.125f, 0.2f, 0}, {0.125f, 0.4f, 0}, {0.125f, 0.6f, 0}, {0.125f, 0.8f, 0}, {0.5f, 1, 0}, {0, 1, 3}};
const Step pattern10[] = {{t3, 1, 0}, {0.5f, 1, 1}, {t6, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 2}, {0.5f, 1, 0}, {t6, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {0, 1, 3}};
const Step pattern11[] = {{t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t23, 1, 1}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t23, 1, 2}, {t6, 1, 0}, {t6, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {0, 1, 3}};
const Step pattern12[] = {{t3, 1, 0}, {t3, 0, 0}, {t3, 1, 0}, {t3, 1, 0}, {t23, 1, 1}, {t3, 1, 0}, {t3, 0, 0}, {t3, 1, 2}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t23, 1, 0}, {0, 1, 3}};
const Step pattern13[] = {{t6, 0.5f, 0}, {t6, 0.6f, 0}, {t6, 0.7f, 0}, {t6, 0.8f, 0}, {t3, 1, 1}, {t3, 1, 0}, {t3, 1, 0}, {t23, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {t6, 0.6f, 2}, {t6, 0.7f, 0}, {t3, 1, 0}, {t3, 1, 0}, {t3, 1, 0}, {0, 1, 3}};
const Step* const patterns[13] = {pattern1, pattern2, pattern3, pattern4, pattern5, pattern6, pattern7,
                                  pattern8, pattern9, pattern10, pattern11, pattern12, pattern13};

int listIndex(const xvParameterType& type, float n) noexcept
{
    return std::clamp(type.normalisedToIndex(n), 0, std::max(0, type.getNumSteps()));
}

float wOf(float d) noexcept { return d < 0.5f ? 1.4f * d : 0.6f * (d - 0.5f) + 0.7f; }
float eOf(float d) noexcept { return d < 0.5f ? 0.7f : 0.6f * (d - 0.5f) + 0.7f; }
float rOf(float d) noexcept { return d > 0.5f ? 0.0f : (0.5f - d) * 2.0f; }
float vOf(float d) noexcept { return d > 0.5f ? 1.0f : 2.0f * d; }

float softClip(float x) noexcept
{
    const float y = x / 0.9f;
    const float a = std::fabs(y);
    return 0.9f * (a > 2.0f ? std::copysign(1.0f, y) : std::copysign(a - 0.25f * y * y, y));
}
} // namespace

DJDelay::DJDelay(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info), compressor(parentNode, info)
{
    filterBank.init();
    initParameters(rows, count, count);
}

bool DJDelay::waitsForGrid(int m) noexcept
{
    switch (m)
    {
    case timeSweep: case echoOut: case fillOut: case duckDown: case scaleDown: case scaleRide: case helixOut: case roll: case trHPEcho:
    case trTimeSweep: return true;
    default: return false;
    }
}

bool DJDelay::waitsOnUnit(int m) noexcept { return m == fillOut || m == duckDown || m == scaleDown || m == scaleRide || m == roll; }

bool DJDelay::isLoopPlayer(int m) noexcept
{
    return m == fillOut || m == duckDown || m == scaleDown || m == scaleRide || m == helixOut || m == roll || m == trDuckDown || m == trHelix;
}

const xvParameterInfo* DJDelay::getParameterInfo(std::int64_t index) const noexcept
{
    if (selected < 0) // no mode chosen yet: the table's rows
        return xvDSP::getParameterInfo(index);
    const int m = std::min(selected, modeCount - 1);
    if (index == param1)
        return &param1Rows[param1Of[m]];
    if (index == param2)
        return &param2Rows[param2Of[m]];
    if (isTrigger(m) && index == depthRow)
        return &dashDepthRow;
    if (isTrigger(m) && index == lphp)
        return &dashLphpRow;
    return xvDSP::getParameterInfo(index);
}

void DJDelay::tempoChanged(std::int32_t, double) noexcept
{
    spb = static_cast<float>(samplesPerBeat());
    tempoValue = static_cast<float>(tempo());
    applyModeTime();
}

void DJDelay::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case modeRow:
        selected = listIndex(modeList, v);
        if (isTrigger(selected))
            target[faderGain] = 1.0f;
        if (selected != applied)
        {
            // Before the first set-up nothing runs yet, so the mode applies at once and an
            // "On" set before preparation is kept.
            if (inReapply || applied < 0)
            {
                applied = selected;
                applyModeGains();
                applyModeTime();
                applyModeFilter(true);
            }
            else
                setParameter(on, 0.0f);
        }
        for (int row : {param1, param2, lphp, depthRow})
            setParameter(row, value(row));
        break;
    case on:
        if (v > 0.0f && selected != applied)
        {
            setParameter(on, 0.0f); // snaps back off until process has applied the new mode
            break;
        }
        if (isTrigger(applied))
        {
            if (v > 0.5f)
            {
                hpSweepPosition = 3.0f;
                hpLastPosition = -1.0f;
                armed = true;
            }
            else
            {
                armed = triggered = engaged = waiting = false;
                applyModeGains();
            }
        }
        else if (waitsForGrid(applied))
        {
            if (v > 0.5f)
            {
                waiting = true;
                unitWait = waitsOnUnit(applied);
                firstFrame = true;
                previousGridPhase = -1.0f;
            }
            else
            {
                engaged = waiting = false;
                target[faderGain] = fader * fader;
                applyModeGains();
            }
        }
        else
        {
            engaged = v > 0.5f;
            sweepIndex = sweepLength = 0.0f;
            previousEighth = -1.0f;
            helixRelease = false;
            applyModeGains();
        }
        break;
    case depthRow:
        depth = v;
        applyModeGains();
        break;
    case param1:
        t12 = listIndex(timeDivisionsT12.type, v);
        t11 = listIndex(timeDivisionsT11.type, v) + 1;
        t8b = listIndex(timeDivisionsT8b.type, v);
        t5 = listIndex(timeDivisionsT5.type, v);
        t7 = listIndex(timeDivisionsT7.type, v);
        t9 = listIndex(timeDivisionsT9.type, v);
        t8a = listIndex(timeDivisionsT8a.type, v);
        pattern = listIndex(p13List, v);
        if (applied == helix)
        {
            const float t = timeDivisionsT12.beats[t12] * 1000.0f * spb * inverseSampleRate;
            setParameter(param2, std::log(std::max(t, 2.0f) / 2.0f) / 7.600902f);
            directParam2 = false;
        }
        else
            applyModeTime();
        break;
    case param2:
        n9 = listIndex(n9List, v);
        r3 = listIndex(r3List, v);
        bars = listIndex(b3List, v) + 1;
        s4 = listIndex(s4List, v);
        s5 = listIndex(s5List, v);
        param2Float = param2FloatType.normalisedToValue(v);
        param2Ms = param2MsType.normalisedToValue(v);
        scaleLength = s4 < 2 ? 7 : (s4 == 2 ? 6 : 5);
        rideLength = rideLengths[s5];
        levelDecay = applied == scaleDown ? 0.94f : applied == scaleRide ? 1.0f : loopDecays[n9];
        speedFactor = speedFactors[n9];
        sweepStep = sweepSteps[n9];
        if (applied == helix)
        {
            directParam2 = true;
            applyModeTime();
        }
        hpSweepIncrement = sampleRate > 0.0f ? 10.0f / ((2.0f * static_cast<float>(n9) + 1.0f) * sampleRate) : 0.0f;
        applyModeFilter(false);
        break;
    case lphp: filterBank.setPosition(v); break;
    case filterResonance: filterBank.setResonance(v); break;
    case faderRow:
        fader = v;
        if (isTrigger(applied))
            faderTrigger(v);
        else
            target[faderGain] = v * v;
        applyModeGains();
        break;
    default: break;
    }
}

void DJDelay::faderTrigger(float x) noexcept
{
    if (x < 0.01f && armed)
    {
        armed = false;
        triggered = true;
        if (applied == trHPEcho || applied == trTimeSweep)
        {
            waiting = true;
            firstFrame = true;
            previousGridPhase = -1.0f;
        }
        else
            engage();
    }
    else if (x >= 0.01f && triggered)
    {
        engaged = waiting = false;
        armed = true;
        triggered = false;
    }
}

void DJDelay::applyModeGains() noexcept
{
    const int m = applied;
    float d = depth;
    const float f2 = target[faderGain];
    float e12 = 0.0f, e13 = 0.0f;
    if (isTrigger(m))
    {
        d = depth = 0.5f;
        values[depthRow] = 0.5f;
        const float t = timeUnit * 60.0f / tempoValue;
        e12 = std::pow(0.025f, t / (1.3f * param2Float + 1.0f));
        e13 = std::pow(0.05f, t / (1.8f * static_cast<float>(n9) + 1.0f));
    }
    const bool on = engaged;
    target[send] = on ? 1.0f : 0.0f;
    previousWetTarget = target[wet];
    previousDryTarget = target[dry];
    target[wet] = wOf(d);
    target[dry] = 1.0f;
    dryRamp = wetRamp = 0.0f;
    baseFeedback = m == trEcho ? e12 : m == trHPEcho ? e13 : eOf(d);
    boostTarget = 0.0f;
    switch (m)
    {
    case echo: target[feedback] = eOf(d); break;
    case timeSweep:
    case trTimeSweep:
        if (on)
        {
            target[wet] = f2 * (d < 0.5f ? 2.0f * d : 1.0f);
            target[dry] = rOf(d);
            if (!sweepFinished)
            {
                target[feedback] = 0.7f;
                target[send] = 1.0f;
            }
            else
            {
                target[send] = 0.0f;
                target[feedback] = std::pow(d > 0.5f ? d : 0.5f, timeDivisionsT12.beats[std::clamp(t11, 0, 11)]);
            }
        }
        else
        {
            sweepFinished = false;
            target[feedback] = 0.5f;
            target[send] = 1.0f;
            target[wet] = 0.0f;
        }
        break;
    case duckingEcho:
        if (fader > 0.05f)
            target[wet] = target[feedback] = 0.0f;
        else
            target[feedback] = eOf(d);
        break;
    case echoOut:
        if (on)
        {
            baseFeedback = target[feedback] = d < 0.5f ? 0.7f : 0.30000007f * (d - 0.5f) + 0.7f;
            target[send] = target[dry] = d > 0.5f ? 0.0f : 1.0f;
        }
        else
        {
            target[send] = 1.0f;
            target[feedback] = target[wet] = 0.0f;
        }
        break;
    case spiral:
        if (d < 0.02f)
        {
            baseFeedback = 0.0f;
            target[wet] = 0.0f;
            boostTarget = 0.0f;
        }
        else if (d < 0.8f)
        {
            baseFeedback = d * 1.25f * 0.85f + 0.15f;
            target[wet] = d * 1.25f * 0.7f;
            boostTarget = 0.05f;
        }
        else
        {
            baseFeedback = 1.0f;
            target[wet] = 0.7f;
            boostTarget = (d - 0.8f) * 5.0f * 0.1f + 0.05f;
        }
        target[feedback] = baseFeedback;
        break;
    case helix:
        if (on)
        {
            target[send] = target[dry] = d > 0.5f ? 2.0f - 2.0f * d : 1.0f;
            target[wet] = wOf(d) * f2;
            target[feedback] = eOf(d);
            helixRelease = false;
        }
        else
        {
            target[dry] = previousDryTarget;
            target[wet] = previousWetTarget * f2;
            if (!(previousDryTarget == 1.0f && target[wet] <= 0.0f))
            {
                helixRelease = true;
                dryRamp = inverseSampleRate;
                wetRamp = -inverseSampleRate;
            }
        }
        break;
    case trEcho:
    case trHPEcho:
        if (on)
        {
            target[feedback] = m == trEcho ? e12 : e13;
            target[send] = 0.0f;
            target[dry] = rOf(0.5f);
        }
        else
        {
            target[send] = 1.0f;
            target[feedback] = target[wet] = 0.0f;
        }
        break;
    case fillOut:
    case trHelix:
        gateCloseFraction = d > 0.5f ? 1.5f - d : 1.0f;
        if (on)
        {
            if (framesToRecord == -1)
            {
                target[send] = 1.0f;
                framesToRecord = static_cast<std::int32_t>(sampleRate * 0.005f) + 1;
            }
            target[dry] = rOf(d);
            target[wet] = vOf(d);
        }
        else
        {
            target[send] = 1.0f;
            target[wet] = 0.0f;
            framesToRecord = -1;
        }
        break;
    case duckDown:
    case scaleDown:
    case scaleRide:
    case trDuckDown:
        gateCloseFraction = 1.0f;
        if (on)
        {
            target[send] = 0.0f;
            target[dry] = rOf(d);
            target[wet] = vOf(d);
        }
        else
        {
            target[send] = 1.0f;
            target[wet] = 0.0f;
        }
        break;
    case helixOut:
        speedTarget = d > 0.5f ? 0.25f - 0.375f * (d - 0.5f) : 0.25f;
        if (on)
        {
            target[send] = 0.0f;
            target[dry] = rOf(d);
            target[wet] = vOf(d);
        }
        else
        {
            target[send] = 1.0f;
            target[wet] = 0.0f;
        }
        break;
    case roll:
        gateCloseFraction = 1.0f;
        if (on)
        {
            if (framesToRecord == -1)
            {
                target[send] = 1.0f;
                framesToRecord = static_cast<std::int32_t>(sampleRate * 0.005f) + 1;
            }
            if (rolling)
            {
                target[send] = 0.0f;
                target[dry] = 1.0f - d;
                target[wet] = d * f2;
            }
        }
        else
        {
            target[send] = 1.0f;
            target[wet] = 0.0f;
            framesToRecord = -1;
        }
        break;
    default: break;
    }
}

void DJDelay::applyModeTime() noexcept
{
    targetLength = static_cast<std::int32_t>(0.5f * spb);
    quantise = 1.0f;
    switch (applied)
    {
    case echoOut:
        quantise = timeUnit = timeDivisionsT9.beats[t9];
        targetLength = static_cast<std::int32_t>(spb * timeUnit);
        break;
    case helix: targetLength = static_cast<std::int32_t>(param2Ms * sampleRate / 1000.0f); break;
    case echo:
    case duckingEcho:
    case spiral:
    case trHPEcho:
        quantise = timeDivisionsT12.beats[std::clamp(t11, 0, 11)];
        timeUnit = timeDivisionsT12.beats[t12];
        targetLength = static_cast<std::int32_t>(spb * timeUnit);
        break;
    case trEcho:
        quantise = timeDivisionsT12.beats[std::clamp(t11, 0, 11)];
        timeUnit = timeDivisionsT8a.beats[t8a];
        targetLength = static_cast<std::int32_t>(spb * timeUnit);
        break;
    case timeSweep:
    case trTimeSweep:
    {
        const float b = timeDivisionsT12.beats[std::clamp(t11, 0, 11)];
        quantise = b;
        sweepLength = std::min(sweepTable[std::clamp(static_cast<int>(sweepIndex), 0, 95)], b);
        timeUnit = sweepLength;
        targetLength = static_cast<std::int32_t>(spb * timeUnit);
        if (sweepLength == b)
        {
            target[send] = 0.0f;
            target[feedback] = endFeedback;
            sweepFinished = true;
        }
        break;
    }
    case fillOut:
    case trHelix: timeUnit = pattern >= 9 ? 0.6666667f : 0.5f; break;
    case duckDown:
    case scaleDown:
    case scaleRide:
    case trDuckDown:
        stepLength = stepLengths[t8b];
        stepsPerUnit = stepsPerUnitTable[t8b];
        timeUnit = timeDivisionsT8b.beats[t8b];
        break;
    case helixOut: quantise = timeUnit = timeDivisionsT5.beats[t5]; break;
    case roll: timeUnit = timeDivisionsT7.beats[t7]; break;
    default: break;
    }
    // Every length stays inside the line.
    targetLength = std::clamp(targetLength, 0, std::max(0, lineLength - 1));
    if (applied == trEcho || applied == trHPEcho)
        applyModeGains();
}

void DJDelay::applyModeFilter(bool clear) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    if (applied == trHPEcho)
    {
        if (hpSweepPosition > hpLastPosition + 0.1f)
        {
            hpLastPosition = hpSweepPosition;
            static const float points[9] = {40, 80, 140, 244, 427, 748, 1308, 2287, 4000};
            float hz = 4000.0f;
            if (hpSweepPosition < 8.0f)
            {
                const int i = std::max(0, static_cast<int>(hpSweepPosition));
                const float f = hpSweepPosition - static_cast<float>(i);
                hz = points[i] + (points[i + 1] - points[i]) * f;
            }
            highpass.setHighpass(clear, hz, 0.7f, 1.0f, fs);
        }
    }
    else if (applied == spiral)
    {
        highpass.setHighpass(clear, 250.0f, 0.7f, 1.0f, fs);
        spiralHigh.setOnePoleHighpass(clear, 200.0f + 100.0f * static_cast<float>(r3), fs);
        spiralLow.setOnePoleLowpass(clear, 10000.0f + 2000.0f * static_cast<float>(r3), fs);
    }
}

void DJDelay::engage() noexcept
{
    capturedSpb = spb;
    engaged = true;
    waiting = false;
    sweepIndex = sweepLength = 0.0f;
    previousEighth = previousGridPhase = -1.0f;
    loopStart = write;
    unitAtEngage = timeUnit;
    eventCount = 0;
    applyModeGains();
    if (isLoopPlayer(applied) && applied != roll)
        startLoop();
}

std::int64_t DJDelay::wrapLine(std::int64_t p) const noexcept
{
    const std::int64_t n = lineLength;
    p %= n;
    return p < 0 ? p + n : p;
}

float DJDelay::readHead(const float* line, std::int64_t position, float fraction) const noexcept
{
    return line[wrapLine(position + static_cast<std::int64_t>(std::floor(fraction)))];
}

void DJDelay::startLoop() noexcept
{
    const std::int64_t n = lineLength;
    loopStart = write;
    restartPoint = write;
    if (applied == helixOut)
        framesToRecord = static_cast<std::int32_t>(sampleRate * 0.005f * 16.0f);
    unitStart = wrapLine(write + n - static_cast<std::int64_t>(capturedSpb * timeUnit));
    if ((applied == fillOut || applied == trHelix) && pattern >= 9)
    {
        // The middle between unit start and the write index.
        const std::int64_t span = wrapLine(write - unitStart);
        restartPoint = wrapLine(unitStart + span / 2);
    }
    level = levelSmoothed = stepGain = stepGainSmoothed = 1.0f;
    stepCounter = -1;
    nextEvent = 0;
    headA = 0;
    helixOutRecorded = 0;
    switch (applied)
    {
    case fillOut:
    case trHelix: patternScheduler(); break;
    case helixOut: slowDownScheduler(); break;
    default: pitchStepScheduler(); break;
    }
}

void DJDelay::openGateB(float threshold) noexcept
{
    const float step = 1.0f / (0.005f * sampleRate);
    if (gateB >= threshold)
        gateB = 1.0f;
    gateBStep = step;
}

void DJDelay::pitchStepScheduler() noexcept
{
    ++eventCount;
    const float fs = sampleRate;
    const auto spbCaptured = static_cast<double>(capturedSpb);
    if (stepCounter < 0)
    {
        stepCounter = 0;
        scalePosition = 0;
        float r = 0.9438743f - 1.0f;
        if (applied == scaleRide)
            r = rideRatios[s5][0] - 1.0f;
        else if (applied == scaleDown)
            r = downRatios[s4][0] - 1.0f;
        rateA = rateB = r;
        fracA = fracB = 0.0f;
        pitchFade = 1.0f;
        pitchFadeStep = 0.0f;
        headB = headA;
        levelA = levelB = 1.0f;
        headA = unitStart;
        nextEvent = headA + static_cast<std::int64_t>(stepLength * spbCaptured) - static_cast<std::int64_t>(0.01f * fs);
    }
    else
    {
        ++stepCounter;
        float r = rateA;
        if (static_cast<float>(stepCounter) >= stepsPerUnit)
        {
            stepCounter = 0;
            if (applied == scaleRide)
            {
                scalePosition = (scalePosition + 1) % std::max(1, rideLength);
                r = rideRatios[s5][scalePosition] - 1.0f;
            }
            else if (applied == scaleDown)
            {
                scalePosition = (scalePosition + 1) % std::max(1, scaleLength);
                r = downRatios[s4][scalePosition] - 1.0f;
            }
            else
                r = (r + 1.0f) * 0.9438743f - 1.0f;
        }
        fracB = fracA;
        rateB = r;
        levelB = levelA;
        fracA = 0.0f;
        rateA = r;
        pitchFade = 0.0f;
        pitchFadeStep = 1.0f / (0.01f * fs);
        headB = headA;
        levelA *= levelDecay;
        if (levelA < 5e-4f)
        {
            headA = 0;
            nextEvent = -2;
            return;
        }
        headA = wrapLine(unitStart + static_cast<std::int64_t>(static_cast<double>(stepCounter) * stepLength * spbCaptured) -
                         static_cast<std::int64_t>((r + 1.0f) * 0.01f * fs));
        nextEvent = headA + static_cast<std::int64_t>(stepLength * spbCaptured);
    }
    if (stepCounter == 0)
    {
        openGateB(0.9f);
        gateBClose = gateCloseFraction < 1.0f ? headA + static_cast<std::int64_t>(timeUnit * gateCloseFraction * spbCaptured) : -2;
    }
}

void DJDelay::patternScheduler() noexcept
{
    ++eventCount;
    const float fs = sampleRate;
    const auto spbCaptured = static_cast<double>(capturedSpb);
    const Step* steps = patterns[std::clamp(pattern, 0, 12)];
    if (nextEvent == -1)
    {
        // The pattern has finished: the stretch from the unit start loops, 0.6 quieter each pass.
        noteGate = 1.0f;
        level *= 0.6f;
        openGateB(0.1f);
        if (level < 5e-4f)
        {
            nextEvent = -2;
            return;
        }
        headB = headA;
        headFade = 0.0f;
        headFadeStep = 1.0f / (0.005f * fs);
        headA = unitStart;
        return;
    }
    ++stepCounter;
    headB = headA;
    headFade = 0.0f;
    headFadeStep = 1.0f / (0.005f * fs);
    headA = unitStart;
    const Step& step = steps[std::min(stepCounter, 24)];
    if (step.marker == bars || step.marker == 3)
    {
        nextEvent = -1;
        level *= 0.6f;
        noteGate = 1.0f;
        stepGain = 1.0f;
        return;
    }
    stepGain = step.gain;
    nextEvent = unitStart + static_cast<std::int64_t>(spbCaptured * step.length);
    noteGate = noteGate >= 0.1f ? 1.0f : noteGate;
    noteGateStep = 1.0f / (0.01f * fs);
    const Step& following = steps[std::min(stepCounter + 1, 24)];
    const bool finishes = following.marker == bars || following.marker == 3;
    noteGateClose = finishes || following.gain >= 1.0f ? -2 : nextEvent - static_cast<std::int64_t>(0.01f * fs);
    openGateB(0.1f);
    gateBClose = gateCloseFraction < 1.0f ? headA + static_cast<std::int64_t>(spbCaptured * step.length * gateCloseFraction) : -2;
}

void DJDelay::slowDownScheduler() noexcept
{
    ++eventCount;
    const auto spbCaptured = static_cast<double>(capturedSpb);
    if (stepCounter < 0)
    {
        stepCounter = 0;
        speed = (speedTarget - 1.0f) * speedFactor + 1.0f;
        rateA = rateB = 1.0f / speed - 1.0f;
        fracA = fracB = 0.0f;
        level = 1.0f;
        levelDecayPerFrame = 1.0f;
        unitStart = wrapLine(loopStart + lineLength - static_cast<std::int64_t>(spbCaptured * timeUnit));
        headB = unitStart;
    }
    else
    {
        speed += (speedTarget - speed) * speedFactor;
        rateB = rateA;
        rateA = 1.0f / speed - 1.0f;
        fracB = fracA;
        fracA = 0.0f;
        if (speed < 1.05f * speedTarget)
            levelDecayPerFrame = tenthPerSecond; // -20 dB per second
        unitStart = wrapLine(loopStart + lineLength - static_cast<std::int64_t>(spbCaptured * timeUnit));
        headB = headA;
    }
    headFade = 0.0f;
    headFadeStep = 1.0f / (0.005f * sampleRate);
    headA = unitStart;
    nextEvent = unitStart + static_cast<std::int64_t>(spbCaptured * timeUnit / (1.0f + rateA)) - 1;
}

void DJDelay::rollScheduler() noexcept
{
    ++eventCount;
    const auto spbCaptured = static_cast<double>(capturedSpb);
    const std::int64_t start = wrapLine(loopStart - static_cast<std::int64_t>(spbCaptured * std::max(timeUnit, unitAtEngage)));
    headB = headA;
    headFade = 0.0f;
    headFadeStep = 1.0f / (0.005f * sampleRate);
    headA = start;
    nextEvent = start + static_cast<std::int64_t>(spbCaptured * timeUnit);
    openGateB(0.9f);
    gateBClose = gateCloseFraction < 1.0f ? headA + static_cast<std::int64_t>(spbCaptured * timeUnit * gateCloseFraction) : -2;
}

void DJDelay::record(float l, float r) noexcept
{
    lineL[write] = l;
    lineR[write] = r;
    writePeak = std::max({writePeak, std::fabs(l), std::fabs(r)});
    if (++write >= lineLength)
        write = 0;
}

void DJDelay::renderEchoFrame(float inL, float inR, float& tapL, float& tapR) noexcept
{
    advanceLengthCrossfade();
    const std::int64_t oldRead = wrapLine(static_cast<std::int64_t>(write) - oldLength);
    const std::int64_t newRead = wrapLine(static_cast<std::int64_t>(write) - currentLength);
    tapL = (1.0f - lengthCrossfade) * lineL[oldRead] + lengthCrossfade * lineL[newRead];
    tapR = (1.0f - lengthCrossfade) * lineR[oldRead] + lengthCrossfade * lineR[newRead];
    float wL, wR;
    if (applied == spiral)
    {
        float xL, xR;
        highpass.processStereoSmoothed(&xL, &xR, inL, inR);
        float aL = tapL * (current[feedback] + boost) + xL * current[send];
        float aR = tapR * (current[feedback] + boost) + xR * current[send];
        spiralLow.processOnePoleStereo(&aL, &aR, aL, aR);
        float bL, bR;
        spiralHigh.processOnePoleStereo(&bL, &bR, aL, aR);
        wL = softClip((aL + bL) * 0.5f);
        wR = softClip((aR + bR) * 0.5f);
        if (std::fabs(wL) > 0.05f)
        {
            quietCount = 0;
            boost += (boostTarget - boost) * boostCoef;
        }
        else if (++quietCount >= quietLimit)
            boost += (0.0f - boost) * boostCoef;
    }
    else
    {
        float fL = tapL, fR = tapR;
        if (applied == trHPEcho)
            highpass.processStereoSmoothed(&fL, &fR, tapL, tapR);
        wL = fL * current[feedback] + inL * current[send];
        wR = fR * current[feedback] + inR * current[send];
        if (applied == echo)
            compressor.processFrame(&wL, &wR);
    }
    record(wL, wR);
}

void DJDelay::renderHelixFrame(float inL, float inR, float& tapL, float& tapR) noexcept
{
    const auto goal = static_cast<float>(targetLength);
    if (current[wet] > 0.0f)
    {
        if (helixLength < goal - helixSlew)
            helixLength += helixSlew;
        else if (helixLength > goal + helixSlew)
            helixLength -= helixSlew;
    }
    else
        helixLength = goal;
    helixLength = std::clamp(helixLength, 0.0f, static_cast<float>(lineLength - 2));
    const auto whole = static_cast<std::int64_t>(helixLength);
    const float a = helixLength - static_cast<float>(whole);
    const std::int64_t p1 = wrapLine(write - whole - 1), p0 = wrapLine(write - whole);
    tapL = lineL[p1] * a + lineL[p0] * (1.0f - a);
    tapR = lineR[p1] * a + lineR[p0] * (1.0f - a);
    record(tapL * current[feedback] + inL * current[send], tapR * current[feedback] + inR * current[send]);
}

void DJDelay::renderPitchStepFrame(float inL, float inR, float& tapL, float& tapR) noexcept
{
    tapL = tapR = 0.0f;
    if ((engaged || current[wet] > 0.0f) && nextEvent >= -1)
    {
        if (pitchFadeStep != 0.0f)
        {
            pitchFade += pitchFadeStep;
            if (pitchFade >= 1.0f)
            {
                pitchFade = 1.0f;
                pitchFadeStep = 0.0f;
            }
        }
        gateB = std::clamp(gateB + gateBStep, 0.0f, 1.0f);
        const float b = gateB;
        tapL = b * (readHead(lineL.get(), headB, fracB) * (1.0f - pitchFade) * levelB + readHead(lineL.get(), headA, fracA) * pitchFade * levelA);
        tapR = b * (readHead(lineR.get(), headB, fracB) * (1.0f - pitchFade) * levelB + readHead(lineR.get(), headA, fracA) * pitchFade * levelA);
        ++headA;
        ++headB;
        if (headA == gateBClose)
            gateBStep = -1.0f / (0.005f * sampleRate);
        if (eventReached(headA, nextEvent))
            pitchStepScheduler();
        fracA += rateA;
        fracB += rateB;
    }
    else
        gateB = 1.0f;
    if (!engaged)
        record(inL * current[send], inR * current[send]);
}

void DJDelay::renderPatternFrame(float inL, float inR, float& tapL, float& tapR) noexcept
{
    const float fs = sampleRate;
    noteGate = std::clamp(noteGate + noteGateStep, 0.0f, 1.0f);
    if (noteGate == 0.0f || noteGate == 1.0f)
        noteGateStep = 0.0f;
    gateB = std::clamp(gateB + gateBStep, 0.0f, 1.0f);
    if (gateB == 0.0f || gateB == 1.0f)
        gateBStep = 0.0f;
    tapL = tapR = 0.0f;
    if ((engaged || current[wet] > 0.0f) && nextEvent >= -1)
    {
        levelSmoothed += (level - levelSmoothed) * patternGlide;
        stepGainSmoothed += (stepGain - stepGainSmoothed) * patternGlide;
        if (headFade < 1.0f)
            headFade = std::min(1.0f, headFade + headFadeStep);
        const float g = gateB * noteGate * stepGainSmoothed * levelSmoothed;
        tapL = g * (readHead(lineL.get(), headB, 0.0f) * (1.0f - headFade) + readHead(lineL.get(), headA, 0.0f) * headFade);
        tapR = g * (readHead(lineR.get(), headB, 0.0f) * (1.0f - headFade) + readHead(lineR.get(), headA, 0.0f) * headFade);
        ++headA;
        ++headB;
        if (headA == noteGateClose)
            noteGateStep = -1.0f / (0.01f * fs);
        if (headA == gateBClose)
            gateBStep = -1.0f / (0.005f * fs);
        if (nextEvent == -1 && headA >= restartPoint && wrapLine(headA) == restartPoint)
            patternScheduler();
        else if (eventReached(headA, nextEvent))
            patternScheduler();
        if (engaged)
        {
            if (framesToRecord > 0)
            {
                if (--framesToRecord == 0)
                    target[send] = 0.0f;
                record(inL * current[send], inR * current[send]);
            }
            return;
        }
    }
    record(inL * current[send], inR * current[send]);
}

void DJDelay::renderHelixOutFrame(float inL, float inR, float& tapL, float& tapR) noexcept
{
    tapL = tapR = 0.0f;
    if ((engaged || current[wet] > 0.0f) && nextEvent >= -1)
    {
        level *= levelDecayPerFrame;
        if (level < 5e-4f)
        {
            level = levelDecayPerFrame = 0.0f;
            nextEvent = -2;
        }
        else
        {
            const float aL = readHead(lineL.get(), headA, fracA), aR = readHead(lineR.get(), headA, fracA);
            const float bL = readHead(lineL.get(), headB, fracB), bR = readHead(lineR.get(), headB, fracB);
            tapL = level * (bL + (aL - bL) * headFade);
            tapR = level * (bR + (aR - bR) * headFade);
            ++headA;
            ++headB;
            if (eventReached(headA, nextEvent))
                slowDownScheduler();
            fracA += rateA;
            fracB += rateB;
            headFade = std::min(1.0f, headFade + headFadeStep);
        }
    }
    if (!engaged || helixOutRecorded < static_cast<std::int64_t>(0.08f * sampleRate))
    {
        if (engaged)
            ++helixOutRecorded;
        record(inL, inR);
    }
}

void DJDelay::renderRollFrame(float inL, float inR, float& tapL, float& tapR, double blockPosition) noexcept
{
    tapL = tapR = 0.0f;
    if (engaged && !rolling)
    {
        if (static_cast<double>(timeUnit) < blockPosition)
        {
            capturedSpb = spb;
            target[send] = current[send] = 0.0f;
            const float d = depth;
            target[dry] = d > 0.5f ? 0.0f : (0.5f - d) * 2.0f;
            target[wet] = (d > 0.5f ? 1.0f : 2.0f * d) * target[faderGain];
            rolling = true;
            loopStart = write;
            unitStart = wrapLine(write + lineLength - static_cast<std::int64_t>(timeUnit * capturedSpb));
            headA = 0;
            nextEvent = 0;
            gateB = 1.0f;
            headFade = 1.0f;
            rollScheduler();
        }
        else
        {
            record(inL, inR);
            return;
        }
    }
    if ((rolling && engaged) || (!engaged && rolling && current[wet] > 0.0f))
    {
        if (nextEvent >= -1)
        {
            gateB = std::clamp(gateB + gateBStep, 0.0f, 1.0f);
            headFade = std::min(1.0f, headFade + headFadeStep);
            const float aL = readHead(lineL.get(), headA, 0.0f), aR = readHead(lineR.get(), headA, 0.0f);
            const float bL = readHead(lineL.get(), headB, 0.0f), bR = readHead(lineR.get(), headB, 0.0f);
            tapL = gateB * (bL + (aL - bL) * headFade);
            tapR = gateB * (bR + (aR - bR) * headFade);
            ++headA;
            ++headB;
            if (headA == gateBClose)
                gateBStep = -1.0f / (0.005f * sampleRate);
            if (eventReached(headA, nextEvent))
                rollScheduler();
        }
        if (engaged)
        {
            if (framesToRecord > 0)
            {
                --framesToRecord;
                record(inL * current[send], inR * current[send]);
            }
        }
        else
            record(inL, inR);
    }
    else
    {
        if (!engaged)
            rolling = false;
        record(inL * current[send], inR * current[send]);
    }
}

bool DJDelay::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    compressor.setStreamInfo(info);
    compressor.setParameter(Compressor::threshold, 1.0f);
    compressor.setParameter(Compressor::attack, 0.0f);
    compressor.setParameter(Compressor::release, 0.4f);
    compressor.setParameter(Compressor::ratio, 0.7f);
    filterBank.setSampleRate(fs);
    filterBank.setResonance(0.0f);
    filterBank.setBypassed(false);
    filterBank.setKeepGain(false);
    spb = static_cast<float>(samplesPerBeat());
    capturedSpb = spb;
    tempoValue = static_cast<float>(tempo());
    write = 0;
    const auto length = std::max<std::int32_t>(16, static_cast<std::int32_t>(4.0f * fs));
    if (length != lineLength || !lineL)
    {
        lineL = std::make_unique<float[]>(static_cast<std::size_t>(length));
        lineR = std::make_unique<float[]>(static_cast<std::size_t>(length));
        lineLength = length;
    }
    else
    {
        std::fill_n(lineL.get(), lineLength, 0.0f);
        std::fill_n(lineR.get(), lineLength, 0.0f);
    }
    quietFrames = lineLength;
    writePeak = 0.0f;
    // The block buffers hold the largest chunk the frame hands to renderBlock.
    const std::int64_t capacity = std::max<std::int64_t>(streamInfo ? streamInfo->blockSize : 0, chunkLimit());
    if (capacity != blockCapacity || !blockBuffers[0])
    {
        for (auto& buffer : blockBuffers)
            buffer = std::make_unique<float[]>(static_cast<std::size_t>(capacity));
        blockCapacity = capacity;
    }
    inReapply = true;
    reapplyParameters();
    inReapply = false;
    std::copy(std::begin(target), std::end(target), current);
    dryRamp = wetRamp = 0.0f;
    crossfadeRate = 1.0f / (0.02f * fs);
    tenthPerSecond = std::pow(0.1f, 1.0f / fs);
    helixSlew = fs / 48000.0f * 0.35f;
    boostCoef = onePoleCoefficient(4.0f / fs);
    quietLimit = std::max<std::int32_t>(1, static_cast<std::int32_t>(0.02f * fs));
    // The pattern players' level and step gain glide with 44.1 kHz's time constant at every
    // rate: 0.05 per frame there (exactly), a factor of 0.95 per 1 / 44100 s elsewhere (a fixed
    // 0.05 per frame landed each pattern step's gain 4.35 times as fast at 192 kHz).
    patternGlide = static_cast<float>(1.0 - std::pow(0.95, 44100.0 / static_cast<double>(fs)));
    lengthCrossfade = 0.0f;
    currentLength = oldLength = targetLength;
    helixLength = static_cast<float>(targetLength);
    highpass.setHighpass(true, 40.0f, 0.7f, 1.0f, fs);
    highpass.setSampleRate(fs);
    spiralHigh.setSampleRate(fs);
    spiralLow.setSampleRate(fs);
    applyModeFilter(true);
    boost = 0.0f;
    quietCount = 99999999;
    hpSweepPosition = 0.0f;
    hpLastPosition = -1.0f;
    sweepIndex = sweepLength = 0.0f;
    nextEvent = -2;
    stepCounter = -1;
    framesToRecord = -1;
    rolling = false;
    gateB = noteGate = 1.0f;
    gateBStep = noteGateStep = 0.0f;
    return true;
}

void DJDelay::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!lineL || !blockBuffers[0] || frames > blockCapacity)
        return;
    const std::uint64_t startFlags = *flags;
    if (selected != applied && !engaged)
    {
        applied = selected;
        applyModeGains();
        applyModeTime();
        applyModeFilter(false);
        std::fill_n(lineL.get(), lineLength, 0.0f);
        std::fill_n(lineR.get(), lineLength, 0.0f);
        quietFrames = lineLength;
    }
    // The frame's tail rule, while idle only: an engaged, waiting or armed effect renders every
    // block, since its players and grid run on whatever the input holds.
    if (*flags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0 && !engaged && !waiting && !armed && !triggered)
        {
            *flags |= xvProcessFlags::outputSilent;
            return;
        }
        silenceCountdown -= frames;
    }
    else
        silenceCountdown = tailLength;
    const double songPosition = streamInfo && std::isfinite(chunkSongPosition()) ? chunkSongPosition() : 0.0;
    const double inverseSpb = spb > 0.0f ? 1.0 / spb : 0.0;
    float* const wetL = blockBuffers[0].get();
    float* const wetR = blockBuffers[1].get();
    float* const dryL = blockBuffers[2].get();
    float* const dryR = blockBuffers[3].get();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // The gains glide per frame from where they stand, toward the targets of this frame.
        {
            float dryGoal = target[dry];
            if (applied == helixOut && depth > 0.01f)
                dryGoal *= level;
            for (int g = 0; g < gainCount; ++g)
                glideFrame(current[g], g == dry ? dryGoal : target[g], smoothingFactor);
        }
        if (applied == helix)
        {
            if (dryRamp != 0.0f && target[dry] < 1.0f)
            {
                target[dry] += dryRamp;
                if (target[dry] >= 1.0f)
                {
                    target[dry] = 1.0f;
                    dryRamp = 0.0f;
                }
            }
            if (wetRamp != 0.0f && target[wet] > 0.0f)
            {
                target[wet] += wetRamp;
                if (target[wet] <= 0.0f)
                {
                    target[wet] = 0.0f;
                    wetRamp = 0.0f;
                }
            }
            if (current[wet] <= 0.0f && helixRelease)
            {
                helixRelease = false;
                target[send] = 1.0f;
                target[feedback] = 0.0f;
                if (directParam2)
                    setParameter(param1, value(param1));
            }
        }
        const double beat = static_cast<double>(i) * inverseSpb + songPosition;
        if ((applied == timeSweep || applied == trTimeSweep) && engaged && sweepLength < timeDivisionsT12.beats[std::clamp(t11, 0, 11)])
        {
            const auto phase = static_cast<float>(std::fmod(beat, 0.125));
            if (phase < 0.0625f && previousEighth > 0.0625f)
            {
                sweepIndex = std::min(95.0f, sweepIndex + sweepStep);
                const int k = static_cast<int>(sweepIndex);
                if (k >= 52)
                {
                    const float len = sweepTable[k];
                    target[send] = 1.0f - (1.0f - 0.25f / len) * (1.0f - 0.25f / len);
                }
                applyModeTime();
            }
            previousEighth = phase;
        }
        if (applied == trHPEcho && triggered)
        {
            hpSweepPosition += hpSweepIncrement;
            applyModeFilter(false);
        }
        if (waiting)
        {
            const double period = unitWait ? timeUnit : quantise;
            if (period > 0.0)
            {
                const auto phase = static_cast<float>(std::fmod(beat, period));
                const auto half = static_cast<float>(period * 0.5);
                bool go;
                if (unitWait)
                {
                    if (firstFrame)
                    {
                        elapsed = phase < half ? phase : 0.0f;
                        firstFrame = false;
                    }
                    elapsed += static_cast<float>(inverseSpb);
                    go = phase < half && elapsed >= 0.99f * static_cast<float>(period) && previousGridPhase > half;
                }
                else
                    go = phase < half && previousGridPhase > half;
                previousGridPhase = phase;
                if (go)
                    engage();
            }
        }
        const float inL = in[0][offset + i] * current[faderGain];
        const float inR = in[1][offset + i] * current[faderGain];
        float tapL = 0.0f, tapR = 0.0f;
        switch (applied)
        {
        case helix: renderHelixFrame(inL, inR, tapL, tapR); break;
        case duckDown:
        case scaleDown:
        case scaleRide:
        case trDuckDown: renderPitchStepFrame(inL, inR, tapL, tapR); break;
        case fillOut:
        case trHelix: renderPatternFrame(inL, inR, tapL, tapR); break;
        case helixOut: renderHelixOutFrame(inL, inR, tapL, tapR); break;
        case roll: renderRollFrame(inL, inR, tapL, tapR, songPosition); break;
        default: renderEchoFrame(inL, inR, tapL, tapR); break;
        }
        float dryScaleL = inL * current[dry], dryScaleR = inR * current[dry];
        if (applied == roll && rolling)
        {
            const float g = gateB;
            dryScaleL = inL * ((1.0f - g) * current[dry] + g);
            dryScaleR = inR * ((1.0f - g) * current[dry] + g);
        }
        wetL[i] = tapL * current[wet];
        wetR[i] = tapR * current[wet];
        dryL[i] = dryScaleL;
        dryR[i] = dryScaleR;
    }
    float* wetBuffers[2] = {wetL, wetR};
    filterBank.process(wetBuffers, wetBuffers, frames);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        out[0][offset + i] = wetL[i] + dryL[i];
        out[1][offset + i] = wetR[i] + dryR[i];
    }
    *flags &= ~xvProcessFlags::outputSilent;
    restartTailIfSounding(startFlags, out, frames, offset);
    quietFrames = writePeak <= quietLevel ? std::min<std::int64_t>(quietFrames + frames, lineLength) : 0;
    writePeak = 0.0f;
}

bool DJDelay::passesInputUnchanged() const noexcept
{
    bool echoMode = false;
    switch (applied)
    {
    case echo:
    case timeSweep:
    case duckingEcho:
    case echoOut:
    case spiral:
    case trEcho:
    case trHPEcho:
    case trTimeSweep: echoMode = true; break;
    default: break;
    }
    if (!echoMode || selected != applied || engaged || waiting || armed || triggered || boost != 0.0f || quietFrames < lineLength)
        return false;
    for (int g = 0; g < gainCount; ++g)
        if (current[g] != target[g])
            return false;
    return target[send] == 0.0f && target[dry] == 1.0f && target[faderGain] == 1.0f;
}

void DJDelay::passThroughChunk(float* const*, std::int64_t frames, std::int64_t) noexcept
{
    // What the echo path moves while the line holds silence: the write position (every read is
    // relative to it) and the crossfade cycle (a later length change starts from its phase).
    write = static_cast<std::int32_t>((write + frames) % lineLength);
    for (std::int64_t i = 0; i < frames; ++i)
        advanceLengthCrossfade();
}
} // namespace Olvex::J5M

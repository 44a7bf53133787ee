#include "dsp/synths/patch/ModulatorParams.h"

#include "dsp/core/J5Effect.h"
#include "dsp/core/J5Random.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/core/xvStreamInfo.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace Olvex::J5M
{
namespace
{
constexpr int headerBytes = 8;
constexpr int minimumShapeBytes = 24; // a header and two points

float readFloat(const std::uint8_t* p, bool swap) noexcept
{
    std::uint8_t b[4] = {p[0], p[1], p[2], p[3]};
    if (swap)
    {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
    }
    float f;
    std::memcpy(&f, b, 4);
    return f;
}

float round3(double v) noexcept { return static_cast<float>(std::round(v * 1000.0) / 1000.0); }

ModulatorShape shapeOf(std::initializer_list<ModulatorShape::Point> points, int loopStart, int loopEnd, int startSteps = 0) noexcept
{
    ModulatorShape s;
    s.count = static_cast<std::int8_t>(points.size());
    s.loopStart = static_cast<std::int8_t>(loopStart);
    s.loopEnd = static_cast<std::int8_t>(loopEnd);
    s.startSteps = static_cast<std::int8_t>(startSteps);
    int i = 0;
    for (const ModulatorShape::Point& p : points)
        s.points[i++] = p;
    return s;
}

// The sine's 25 phases: dense near the peaks at 0.25 and 0.75.
constexpr float sineQuarter[7] = {0.0f, 0.07f, 0.13f, 0.17f, 0.205f, 0.23f, 0.25f};

float sinePhase(int i) noexcept
{
    // Points 0..6 rise to the peak, 7..12 mirror them to 0.5, 13..24 repeat the half.
    const int half = i / 12;
    const int j = i % 12;
    const float base = half * 0.5f;
    if (i == 24)
        return 1.0f;
    return base + (j <= 6 ? sineQuarter[j] : 0.5f - sineQuarter[12 - j]);
}

ModulatorShape sineShape(bool cosine) noexcept
{
    ModulatorShape s;
    s.count = 25;
    s.loopStart = 0;
    s.loopEnd = 24;
    for (int i = 0; i < 25; ++i)
    {
        // The cosine takes the sine's phases a quarter later, so its points are dense near 0, 0.5 and 1.
        float x = sinePhase(i);
        if (cosine)
            x = sinePhase((i + 6) % 24) + (i + 6 >= 24 ? 1.0f : 0.0f) - 0.25f;
        s.points[i] = {x, round3(cosine ? std::cos(2.0 * M_PI * x) : std::sin(2.0 * M_PI * x))};
    }
    return s;
}

struct PresetTable
{
    ModulatorPreset presets[ModulatorParams::presetCount];

    PresetTable() noexcept
    {
        presets[0] = {0.0f, 0.0f, 0.0f, sineShape(false)};
        presets[1] = {0.0f, 0.0f, 0.0f, sineShape(true)};
        presets[2] = {0.0f, 0.0f, 0.2f,
                      shapeOf({{0, 0}, {0.1f, 0}, {0.2f, 0.03f}, {0.3f, 0.11f}, {0.385f, 0.25f}, {0.487f, 0.5f}, {0.6f, 0.9f},
                               {0.64f, 0.96f}, {0.7f, 0.99f}, {0.78f, 0.975f}, {0.81f, 0.92f}, {0.85f, 0.7f}, {0.9f, 0.11f},
                               {0.935f, 0.04f}, {1, 0}},
                              0, 14)};
        presets[3] = {0.0f, 0.0f, 0.0f, ModulatorShape::makeDefault()};
        presets[4] = {0.0f, 0.0f, 0.0f, shapeOf({{0, 1}, {1, -1}}, 0, 1)};
        presets[5] = {1.0f, 0.0f, 0.0f, shapeOf({{0, 1}, {0.5f, -1}, {1, -1}}, 0, 2)};
        presets[6] = {1.0f, 0.0f, 1.0f, shapeOf({{0, 1}, {0.5f, -1}, {1, -1}}, 0, 2)};
        presets[7] = {1.0f, 0.0f, 0.4f, shapeOf({{0, -1}, {0.5f, 1}, {1, 1}}, 0, 2)};
        presets[8] = {0.0f, 0.0f, 1.0f, shapeOf({{0, 0}, {0.5f, 1}, {1, 0}}, 0, 2)};
        const float eight[9] = {-1, -0.5f, 0, 0.5f, 1, 0.5f, 0, -0.5f, -1};
        ModulatorShape s8 = shapeOf({}, 0, 8, 8);
        s8.count = 9;
        for (int k = 0; k < 9; ++k)
            s8.points[k] = {k / 8.0f, eight[k]};
        presets[9] = {1.0f, 0.0f, 0.0f, s8};
        const float sixteen[17] = {-1, 1, 0.5f, -1, 0.25f, -0.5f, 1, 0, -1, 0.75f, -0.5f, 0, 0.5f, -1, -0.25f, 0.25f, 0.25f};
        ModulatorShape s16 = shapeOf({}, 0, 16, 16);
        s16.count = 17;
        for (int k = 0; k < 17; ++k)
            s16.points[k] = {k / 16.0f, sixteen[k]};
        presets[10] = {1.0f, 0.0f, 0.0f, s16};
        presets[11] = {0.0f, 0.0f, 0.0f, shapeOf({{0, -1}, {0.1f, 1}, {0.5f, 0}, {1, -0.5f}}, 3, 3)};
    }
};

/** A stored shape is usable only when every index and phase the walk reads is in range; values
    are limited to -1..1. */
bool validShape(const std::uint8_t* data, std::int64_t length, ModulatorShape& out) noexcept
{
    const int n = static_cast<std::int8_t>(data[3]);
    const int loopStart = static_cast<std::int8_t>(data[4]);
    const int loopEnd = static_cast<std::int8_t>(data[5]);
    if (n < 2 || n > ModulatorShape::maxPoints || length < headerBytes + 8 * static_cast<std::int64_t>(n))
        return false;
    if (loopStart < 0 || loopStart >= n || loopEnd < 0 || loopEnd >= n)
        return false;
    const bool swap = data[1] != 0;
    float previous = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float x = readFloat(data + headerBytes + 8 * i, swap);
        const float y = readFloat(data + headerBytes + 8 * i + 4, swap);
        if (!(x >= previous && x <= 1.0f) || !std::isfinite(y))
            return false;
        out.points[i] = {x, y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y)};
        previous = x;
    }
    return true;
}
} // namespace

ModulatorShape ModulatorShape::makeDefault() noexcept
{
    ModulatorShape s;
    s.points[0] = {0.0f, 0.0f};
    s.points[1] = {0.25f, 1.0f};
    s.points[2] = {0.75f, -1.0f};
    s.points[3] = {1.0f, 0.0f};
    return s;
}

const double ModulatorParams::cyclesPerBeatTable[divisionCount] = {
    0.125, 1.0 / 6.0, 0.2, 0.25, 1.0 / 3.0, 0.375, 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0, 8.0 / 3.0, 3.0, 4.0};

ModulatorParams::ModulatorParams() noexcept : shape(ModulatorShape::makeDefault())
{
    // The shared lists allocate their item texts when first built: build them here, with the
    // owner, so that no first use on the audio thread allocates.
    (void)modeType();
    (void)rateHzType();
    (void)divisionType();
    (void)secondsType();
    (void)triggerType();
    (void)presetType();
    (void)getPreset(0);
    randomWarmUp();
}

const xvParameterTypeString& ModulatorParams::modeType() noexcept
{
    static const xvParameterTypeString type("Ramp|Step");
    return type;
}

const xvParameterType& ModulatorParams::rateHzType() noexcept
{
    static const xvParameterTypeLfoRate type("Hz", 0.01f, 20.0f);
    return type;
}

const xvParameterTypeString& ModulatorParams::divisionType() noexcept
{
    static const xvParameterTypeString type("8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16");
    return type;
}

const xvParameterType& ModulatorParams::secondsType() noexcept
{
    static const xvParameterTypeLfoRate type("s", 0.0f, 10.0f);
    return type;
}

const xvParameterTypeString& ModulatorParams::triggerType() noexcept
{
    static const xvParameterTypeString type("Off|1st|On");
    return type;
}

const xvParameterTypeString& ModulatorParams::presetType() noexcept
{
    static const xvParameterTypeString type("Sine|Cosine|Fret|Triangle|Saw|Square|S&&H|S&&H Alt|Random|8-Step|16-Step|Envelope");
    return type;
}

const ModulatorPreset* ModulatorParams::getPreset(int index) noexcept
{
    static const PresetTable table;
    return index >= 0 && index < presetCount ? &table.presets[index] : nullptr;
}

double ModulatorParams::tempo() const noexcept
{
    return streamInfo && streamInfo->tempo > 0.0 ? streamInfo->tempo : 120.0;
}

void ModulatorParams::setRate(const xvStreamInfo* info, float rateTicks) noexcept
{
    streamInfo = info;
    controlRate = rateTicks > 0.0f ? rateTicks : 1.0f;
    inverseControlRate = 1.0f / controlRate;
    const float sampleRate = streamRate(info);
    inverseSampleRate = 1.0f / sampleRate;
    ticksPerSample = controlRate / sampleRate;
    freePhase = 0.0;
    pendingIncrement = 0.0;
    recomputeRate();
}

void ModulatorParams::recomputeRate() noexcept
{
    const int item = divisionType().normalisedToIndex(rate);
    cyclesPerBeat = cyclesPerBeatTable[item >= 0 && item < divisionCount ? item : 0];
    const double cyclesPerSecond = sync ? static_cast<double>(static_cast<float>(cyclesPerBeat * tempo() / 60.0))
                                        : static_cast<double>(rateHzType().normalisedToValue(rate));
    cyclesPerTick = cyclesPerSecond / controlRate;
    cyclesPerSample = ticksPerSample * cyclesPerTick;
}

void ModulatorParams::tempoChanged(int mask) noexcept
{
    if (!(mask & 0x20) || !sync)
        return;
    cyclesPerTick = static_cast<float>(cyclesPerBeat * tempo() / 60.0) / controlRate;
    cyclesPerSample = ticksPerSample * cyclesPerTick;
}

void ModulatorParams::advanceBlock(int frames, double songPosition) noexcept
{
    const double beat = std::fmod(songPosition * cyclesPerBeat + 8.0, 1.0);
    beatPhase = std::isfinite(beat) && beat >= 0.0 ? beat : 0.0;
    freePhase = std::fmod(freePhase + pendingIncrement, 1.0);
    if (!(freePhase >= 0.0))
        freePhase = 0.0;
    pendingIncrement = frames * cyclesPerSample;
}

void ModulatorParams::setParameter(int index, float n) noexcept
{
    ++changeCounter;
    n = unitClamped(n);
    switch (index)
    {
    case 0: on = n >= 0.5f; break;
    case 1: stepMode = n >= 0.5f; break;
    case 2: sync = n >= 0.5f; recomputeRate(); break;
    case 3: rate = n; recomputeRate(); break;
    case 4: triggerMode = triggerType().normalisedToIndex(n); break;
    case 5: delay = secondsType().normalisedToValue(n) * controlRate; break;
    case 6: fadeIncrement = 1.0f / (secondsType().normalisedToValue(n) * controlRate + 1.0f); break;
    case 7: randomRate = 1.1513f * n * n; break;
    case 8: randomDepth = 2.0f * n; break;
    case 9: randomStart = n; break;
    default: break;
    }
}

const xvParameterType* ModulatorParams::getRateType() const noexcept
{
    return sync ? static_cast<const xvParameterType*>(&divisionType()) : &rateHzType();
}

void ModulatorParams::setShape(const std::uint8_t* data, std::int64_t length) noexcept
{
    ++changeCounter;
    ModulatorShape loaded = shape;
    if (!data || length < minimumShapeBytes || data[0] != 1 || !validShape(data, length, loaded))
    {
        shape = ModulatorShape::makeDefault();
        return;
    }
    const int n = static_cast<std::int8_t>(data[3]);
    for (int i = n; i < ModulatorShape::maxPoints; ++i)
        loaded.points[i].x = 1.0f;
    loaded.capacity = data[2];
    loaded.count = static_cast<std::int8_t>(data[3]);
    loaded.loopStart = static_cast<std::int8_t>(data[4]);
    loaded.loopEnd = static_cast<std::int8_t>(data[5]);
    loaded.startSteps = static_cast<std::int8_t>(data[6]);
    loaded.reserved = static_cast<std::int8_t>(data[7]);
    loaded.version = 1;
    loaded.byteOrder = 0; // kept in native order from here on
    shape = loaded;
}

const std::uint8_t* ModulatorParams::getShape(std::int64_t* length) const noexcept
{
    if (length)
        *length = headerBytes + 8 * static_cast<std::int64_t>(shape.count);
    return &shape.version;
}

double ModulatorParams::initialPhase(bool firstNote) noexcept
{
    if (triggerMode == triggerOn || shape.loopStart > 0)
        return 0.0;
    if (triggerMode == triggerFirst)
    {
        if (firstNote)
        {
            freePhase = 0.0;
            return 0.0;
        }
        return freePhase;
    }
    return sync ? beatPhase : freePhase;
}

int ModulatorParams::segmentAt(float p) const noexcept
{
    const int n = shape.count;
    const ModulatorShape::Point* x = shape.points;
    if (n < 2 || p < x[1].x)
        return 0;
    int i = static_cast<int>(static_cast<float>(n - 2) * p);
    i = i < 0 ? 0 : (i > n - 2 ? n - 2 : i);
    while (i > 0 && p < x[i].x)
        --i;
    while (i < n - 2 && p > x[i + 1].x)
        ++i;
    return i;
}

float ModulatorParams::valueAt(float p) const noexcept
{
    const int i = segmentAt(p);
    const ModulatorShape::Point* pt = shape.points;
    if (stepMode)
        return pt[i].y;
    const float width = pt[i + 1].x - pt[i].x;
    return width > 0.0f ? pt[i].y + (p - pt[i].x) * (pt[i + 1].y - pt[i].y) / width : pt[i].y;
}

float ModulatorParams::slopeAt(int point) const noexcept
{
    if (point < 0 || point >= ModulatorShape::maxPoints - 1)
        return 0.0f;
    const ModulatorShape::Point* pt = shape.points;
    const float width = pt[point + 1].x - pt[point].x;
    return width != 0.0f ? (pt[point + 1].y - pt[point].y) / width : 0.0f;
}
} // namespace Olvex::J5M

#include "dsp/synths/patch/ModMatrixRow.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/J5TextFormat.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
// Process-wide, as every matrix shares one control rate; relaxed atomics keep the unlocked
// sharing free of data races.
std::atomic<float> matrixControlRate{1378.125f};
std::atomic<float> matrixLogTerm{std::log(100.0f / 1378.125f)};

constexpr float crossFadeCentre[20] = {0, 1, 0, 0.5f, 1, 0, 0.333f, 0.667f, 1, 0, 0.25f, 0.5f, 0.75f, 1, 0, 0.2f, 0.4f, 0.6f, 0.8f, 1};
constexpr float crossFadeCount[20] = {1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};

float max0(float v) noexcept { return v > 0.0f ? v : 0.0f; }
float sign(float v) noexcept { return v < 0.0f ? -1.0f : 1.0f; }
int clampIndex(int i, int count) noexcept { return i < 0 ? 0 : (i >= count ? count - 1 : i); }

// Operation cores: update the state and answer the adding term ----

using Core = float (*)(ModRoute&) noexcept;

float coreSwitch(ModRoute& r) noexcept { return *r.source > r.a ? r.b : 0.0f; }
float coreOffset(ModRoute& r) noexcept { return (*r.source + r.a) * r.b; }
float coreScale(ModRoute& r) noexcept { return r.b * *r.source * r.a; }
float coreClipAbove(ModRoute& r) noexcept { return std::min(*r.source, r.a) * r.b; }
float coreClipBelow(ModRoute& r) noexcept { return std::max(*r.source, r.a) * r.b; }
float coreDrive(ModRoute& r) noexcept { return std::clamp(*r.source * r.a, -1.0f, 1.0f) * r.b; }
float coreWrap(ModRoute& r) noexcept
{
    const float u = std::fmod(r.a * *r.source + 101.0f, 4.0f);
    return (u < 2.0f ? u - 1.0f : 3.0f - u) * r.b;
}
float coreXFade(ModRoute& r) noexcept
{
    const float x = (*r.source - r.c) * r.a;
    const float ax = std::fabs(x);
    return (ax > 0.618f ? 0.0f : 1.0f - ax - x * x) * r.b;
}
float coreCurve(ModRoute& r) noexcept
{
    const float s = *r.source;
    const float z = r.c != 0.0f ? sign(s) : 0.0f;
    const float t = s - z;
    return ((t * t * t + z - s) * r.a + s) * r.b;
}
float coreExp(ModRoute& r) noexcept { return (std::exp(*r.source * r.a) - 1.0f) * r.b; }
float coreQuantize(ModRoute& r) noexcept { return (std::floor(*r.source * r.a + r.c) + 0.5f - r.c) * r.b; }
float coreSampleHold(ModRoute& r) noexcept
{
    r.c -= r.a;
    if (r.c <= 0.0f)
    {
        r.c += 1.0f;
        r.d = *r.source;
    }
    return r.d * r.b;
}
float coreDrift(ModRoute& r) noexcept
{
    r.d += (r.c - r.d) * r.a;
    if (std::fabs(r.c - r.d) < 0.1f)
        r.c = randomBipolar();
    return r.b * *r.source * r.d;
}
float fadeInLevel(ModRoute& r) noexcept
{
    if (r.c < 1.0f)
        r.c = std::min(1.0f, r.c + r.a);
    return r.c * r.c;
}
float fadeOutLevel(ModRoute& r) noexcept
{
    if (r.c > 0.0f)
        r.c = std::max(0.0f, r.c - r.a);
    return r.c * r.c;
}
float coreLag(ModRoute& r) noexcept
{
    const float s = *r.source;
    r.c = r.c < s - r.a ? r.c + r.a : (r.c > s + r.a ? r.c - r.a : s);
    return r.c * r.b;
}
float coreSmooth(ModRoute& r) noexcept
{
    r.c += (*r.source + 0.00000001f - r.c) * r.a;
    return r.c * r.b;
}
float corePeakHold(ModRoute& r) noexcept
{
    const float s = *r.source;
    if (s > r.c)
        r.c = s;
    else
        r.c += (s + 0.00000001f - r.c) * r.a;
    return r.c * r.b;
}

template <Core F>
void addingForm(ModRoute& r) noexcept
{
    *r.destination += F(r);
}

template <Core F>
void scalingForm(ModRoute& r) noexcept
{
    *r.destination = max0(F(r) + r.e) * *r.destination;
}

void scalingExp(ModRoute& r) noexcept { *r.destination = max0(coreExp(r) + 1.0f) * *r.destination; }
void scalingWrap(ModRoute& r) noexcept
{
    const float v = coreWrap(r) + r.e;
    if (v < 1.0f)
        *r.destination = max0(v) * *r.destination;
}
template <Core Level>
void addingFade(ModRoute& r) noexcept
{
    *r.destination += r.b * Level(r) * *r.source;
}
template <Core Level>
void scalingFade(ModRoute& r) noexcept
{
    const float k = Level(r);
    *r.destination = max0((r.b * *r.source + r.e - 1.0f) * k + 1.0f) * *r.destination;
}

// The adding and scaling forms of codes 33..50, in code order.
constexpr ModRouteOps::Pair operationTable[18] = {
    {addingForm<coreSwitch>, scalingForm<coreSwitch>},
    {addingForm<coreOffset>, scalingForm<coreOffset>},
    {addingForm<coreScale>, scalingForm<coreScale>},
    {addingForm<coreClipAbove>, scalingForm<coreClipAbove>},
    {addingForm<coreClipBelow>, scalingForm<coreClipBelow>},
    {addingForm<coreDrive>, scalingForm<coreDrive>},
    {addingForm<coreWrap>, scalingWrap},
    {addingForm<coreXFade>, scalingForm<coreXFade>},
    {addingForm<coreCurve>, scalingForm<coreCurve>},
    {addingForm<coreExp>, scalingExp},
    {addingForm<coreQuantize>, scalingForm<coreQuantize>},
    {addingForm<coreSampleHold>, scalingForm<coreSampleHold>},
    {addingForm<coreDrift>, scalingForm<coreDrift>},
    {addingFade<fadeInLevel>, scalingFade<fadeInLevel>},
    {addingFade<fadeOutLevel>, scalingFade<fadeOutLevel>},
    {addingForm<coreLag>, scalingForm<coreLag>},
    {addingForm<coreSmooth>, scalingForm<coreSmooth>},
    {addingForm<corePeakHold>, scalingForm<corePeakHold>},
};
} // namespace

// Amplitude forms ----

void ModRouteOps::amplitudeBlend(ModRoute& r) noexcept
{
    const float k = *r.modifier * r.a + r.b;
    *r.destination = max0(k * *r.source + 1.0f - std::fabs(k)) * *r.destination;
}

void ModRouteOps::amplitudeBlendOneSided(ModRoute& r) noexcept
{
    const float k = *r.modifier * r.a + r.b;
    *r.destination = max0(k * *r.source + 1.0f) * *r.destination;
}

void ModRouteOps::amplitudeTilt(ModRoute& r) noexcept
{
    const float m = *r.modifier;
    *r.destination = max0(m * r.d + (r.a * m + r.b) * *r.source + r.e) * *r.destination;
}

void ModRouteOps::amplitudeCurve(ModRoute& r) noexcept
{
    const float s = *r.source;
    *r.destination = max0(*r.modifier * r.a * s + r.c * s * s + r.b * s + r.e) * *r.destination;
}

ModRouteOps::Pair ModRouteOps::forOperation(int op) noexcept
{
    if (op < ModMatrixRow::opSwitch || op > ModMatrixRow::opPeakHold)
        return {nullptr, nullptr};
    return operationTable[op - ModMatrixRow::opSwitch];
}

ModRoute& ModRoute::operator=(const ModRoute& other) noexcept
{
    operation = other.operation;
    source = other.source;
    modifier = other.modifier == &other.a ? &a : other.modifier;
    a = other.a;
    b = other.b;
    destination = other.destination;
    c = other.c;
    d = other.d;
    e = other.e;
    return *this;
}

// Value types ----

ModMatrixRow::xvParameterTypeExpInf::xvParameterTypeExpInf() noexcept : xvParameterTypeExp("s", nullptr, 0.01f, 100.0f) {}

void ModMatrixRow::xvParameterTypeExpInf::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (normalised >= 0.99f)
        copyText(out, capacity, "inf");
    else
        xvParameterTypeExp::getValueText(out, capacity, normalised);
}

void ModMatrixRow::xvParameterTypeExpInf::getUnitText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (normalised >= 0.99f)
        copyText(out, capacity, "");
    else
        xvParameterTypeExp::getUnitText(out, capacity, normalised);
}

const xvParameterTypeString& ModMatrixRow::sourceList() noexcept
{
    static const xvParameterTypeString type(
        "-|LFO 1|LFO 2|LFO 3|LFO 4|Filt Env|Amp Env|Pitch Bend|Aftertouch|Poly Press|Mod Wheel|Breath Ctl|Wheel 3|Foot Ctl|"
        "Sustain|Soft Pedal|Knob 1|Knob 2|Knob 3|Knob 4|Knob 5|Knob 6|Bus A|Bus B|Gate|Legato|Vel|Off Vel|Key|Pitch|Constant|"
        "Alternate|Random");
    return type;
}

const xvParameterTypeString& ModMatrixRow::modifierList() noexcept
{
    static const xvParameterTypeString type(
        "-|LFO 1|LFO 2|LFO 3|LFO 4|Filt Env|Amp Env|Pitch Bend|Aftertouch|Poly Press|Mod Wheel|Breath Ctl|Wheel 3|Foot Ctl|"
        "Sustain|Soft Pedal|Knob 1|Knob 2|Knob 3|Knob 4|Knob 5|Knob 6|Bus A|Bus B|Gate|Legato|Vel|Off Vel|Key|Pitch|Constant|"
        "Alternate|Random|Switch|Offset|Scale|Clip +|Clip -|Drive|Wrap|X-Fade|Curve|Exp|Quantize|S&H|Drift|Fade In|Fade Out|"
        "Lag|Smooth|Peak Hold");
    return type;
}

const xvParameterTypeString& ModMatrixRow::destinationList() noexcept
{
    static const xvParameterTypeString type(
        "-|Delay|Pitch|Cutoff|Reso|Amp|Pan|Filt Attack|Filt Hold|Filt Decay|Filt Release|Amp Attack|Amp Hold|Amp Decay|"
        "Amp Release|LFO 3 Rate|LFO 4 Rate|Bus A|Bus B");
    return type;
}

const xvParameterTypeString& ModMatrixRow::crossFadeList() noexcept
{
    static const xvParameterTypeString type("1/2|2/2|1/3|2/3|3/3|1/4|2/4|3/4|4/4|1/5|2/5|3/5|4/5|5/5|1/6|2/6|3/6|4/6|5/6|6/6");
    return type;
}

const ModMatrixRow::xvParameterTypeExpInf& ModMatrixRow::timeType() noexcept
{
    static const xvParameterTypeExpInf type;
    return type;
}

const xvParameterType& ModMatrixRow::bipolarPercentType() noexcept
{
    static const xvParameterTypeBiPercent type("%+.1f", "%", -100.0f, 100.0f);
    return type;
}

const xvParameterType& ModMatrixRow::semitoneType() noexcept
{
    static const xvParameterTypeBiSquared type("%+.2f", "semi", -12.0f, 12.0f);
    return type;
}

const xvParameterType& ModMatrixRow::scaleType() noexcept
{
    static const xvParameterTypeSquared type("%.2f", "x", 1.0f, 10.0f);
    return type;
}

const xvParameterTypeInt& ModMatrixRow::stepsType() noexcept
{
    static const xvParameterTypeInt type("%d", "steps", 2, 32);
    return type;
}

// Control rate and curves ----

void ModMatrixRow::setControlRate(float ticksPerSecond) noexcept
{
    if (!(ticksPerSecond > 0.0f) || !std::isfinite(ticksPerSecond))
        return;
    matrixControlRate.store(ticksPerSecond, std::memory_order_relaxed);
    matrixLogTerm.store(std::log(1.0f / (0.01f * ticksPerSecond)), std::memory_order_relaxed);
}

float ModMatrixRow::getControlRate() noexcept { return matrixControlRate.load(std::memory_order_relaxed); }

float ModMatrixRow::lagCoefficient(float n) noexcept
{
    if (n > 0.99f)
        return 0.0f;
    return std::exp(-9.21034f * n + matrixLogTerm.load(std::memory_order_relaxed));
}

float ModMatrixRow::slewCoefficient(float n) noexcept { return lagCoefficient(n < 0.25f ? 2.0f * n - 0.25f : n); }

float ModMatrixRow::pitchDepth(float x) noexcept
{
    const float c = x - 0.5f;
    return 2.7725887f * c * std::fabs(c);
}

float ModMatrixRow::cutoffDepth(float x) noexcept
{
    const float e = 2.0f * x - 1.0f;
    const float e2 = e * e;
    return 3.80045f * (e + sign(e) * e2 * e2);
}

int ModMatrixRow::polarityOf(int source) noexcept
{
    switch (source)
    {
    case srcLfo1: case srcLfo2: case srcLfo3: case srcLfo4: case srcBusA: case srcBusB: case srcRandom: return 1;
    case srcPitchBend: case srcKey: case srcPitch: return 2;
    default: return 0;
    }
}

// Entries ----

ModMatrixRow::ModMatrixRow() noexcept
{
    (void)sourceList();
    (void)modifierList();
    (void)destinationList();
    (void)crossFadeList();
    (void)timeType();
    (void)bipolarPercentType();
    (void)semitoneType();
    (void)scaleType();
    (void)stepsType();
    randomWarmUp();
    reset();
}

void ModMatrixRow::reset() noexcept
{
    for (Entry& e : entries)
        e = Entry{};
    activeCount = 0;
    changeCounter = 0;
}

void ModMatrixRow::reshapeDepth(Entry& e) noexcept
{
    const float x = e.depth;
    switch (e.destination)
    {
    case dstCutoff: e.shapedDepth = cutoffDepth(x); break;
    case dstPitch: e.shapedDepth = pitchDepth(x); break;
    case dstLfo3Rate:
    case dstLfo4Rate: e.shapedDepth = (x - 0.5f) * 4.60517f; break; // 0.1 .. 10 times the rate
    default: e.shapedDepth = 2.0f * x - 1.0f; break;
    }
}

void ModMatrixRow::recode(Entry& e) noexcept
{
    const int op = e.modifier >= firstOperation ? e.modifier : 0;
    if (e.destination != dstAmp)
    {
        e.code = op;
        return;
    }
    int p = polarityOf(e.source);
    if (e.modifier < firstOperation)
        p |= polarityOf(e.modifier);
    if (op)
        e.code = op + 256 + (p != 0 ? 256 : 0);
    else
        e.code = p == 2 ? 0 : (p == 0 ? 2 : 1);
}

void ModMatrixRow::setParameter(int index, int listIndex, float x) noexcept
{
    ++changeCounter;
    if (index < 0 || index >= parameterCount)
        return;
    x = unitClamped(x);
    const int k = index / 5;
    Entry& e = entries[k];
    switch (index % 5)
    {
    case 0: e.source = clampIndex(listIndex, sourceCount); break;
    case 1: e.modifier = clampIndex(listIndex, modifierCount); break;
    case 2: e.amount = x; break;
    case 3:
        e.destination = clampIndex(listIndex, destinationLimit);
        reshapeDepth(e);
        break;
    default:
        e.depth = x;
        reshapeDepth(e);
        break;
    }
    recode(e);

    if (e.destination != dstNone)
    {
        if (k >= activeCount)
            activeCount = k + 1;
    }
    else if (k == activeCount - 1)
    {
        int count = 0;
        for (int i = k - 1; i >= 0; --i)
            if (entries[i].destination != dstNone)
            {
                count = i + 1;
                break;
            }
        activeCount = count;
    }
}

const xvParameterType* ModMatrixRow::getParameterType(int index) const noexcept
{
    if (index < 0 || index >= parameterCount)
        return nullptr;
    const Entry& e = entries[index / 5];
    switch (index % 5)
    {
    case 0: return &sourceList();
    case 1: return &modifierList();
    case 3: return &destinationList();
    case 4: return e.destination == dstPitch ? &semitoneType() : &bipolarPercentType();
    default:
        switch (e.modifier)
        {
        case opScale: case opDrive: case opWrap: return &scaleType();
        case opXFade: return &crossFadeList();
        case opQuantize: return &stepsType();
        case opSampleHold: case opDrift: case opFadeIn: case opFadeOut: case opLag: case opSmooth: case opPeakHold:
            return &timeType();
        default: return &bipolarPercentType();
        }
    }
}

// Compiling ----

void ModMatrixRow::compileRoute(ModRoute& route, const float* source, const float* modifier, float* destination, int code,
                                float r, float b) noexcept
{
    const int form = code >> 8;
    const int low = code & 0xFF;
    const ModRoute::Operation previous = route.operation;
    route.source = source;
    route.destination = destination;
    route.modifier = modifier ? modifier : &route.a;
    route.e = form == 0 ? 0.0f : (b >= 0.0f ? 1.0f - b : (form == 1 ? 1.0f : 1.0f + b));
    const float g = 2.0f * r - 1.0f;

    if (low >= opSwitch && low <= opPeakHold)
    {
        const ModRouteOps::Pair pair = ModRouteOps::forOperation(low);
        const bool same = previous == pair.adding || previous == pair.scaling;
        route.operation = form != 0 ? pair.scaling : pair.adding;
        route.modifier = &route.a; // operations read no modifier source
        route.b = b;
        switch (low)
        {
        case opSwitch: route.a = 1.98f * r - 0.99f; break;
        case opOffset: case opClipPlus: case opClipMinus: route.a = g; break;
        case opScale: case opDrive: case opWrap: route.a = 9.0f * r * r + 1.0f; break;
        case opXFade:
        {
            const int slot = clampIndex(static_cast<int>(19.0f * r + 0.5f), 20);
            route.c = crossFadeCentre[slot];
            route.a = 0.618f * crossFadeCount[slot];
            break;
        }
        case opCurve:
            route.c = r < 0.5f ? 0.0f : 1.0f;
            route.a = std::fabs(g);
            break;
        case opExp: route.a = (r - 0.5f) * 4.60517f; break;
        case opQuantize:
        {
            const int q = static_cast<int>(30.0f * r + 0.5f);
            route.a = static_cast<float>(q + 2) * 0.5f - 0.000001f;
            route.c = (q & 1) ? 0.5f : 0.0f;
            route.b = b * 2.0f / static_cast<float>(q + 1);
            break;
        }
        case opSampleHold:
            route.a = lagCoefficient(r);
            if (!same)
                route.c = 0.0f;
            break;
        case opDrift:
            route.a = slewCoefficient(r);
            if (!same)
                route.c = route.d = randomBipolar();
            break;
        case opFadeIn:
            route.a = lagCoefficient(r);
            if (!same)
                route.c = 0.0f;
            break;
        case opFadeOut:
            route.a = lagCoefficient(r);
            if (!same)
                route.c = 1.0f;
            break;
        case opLag:
        case opSmooth:
            route.a = slewCoefficient(r);
            if (!same)
                route.c = source ? *source : 0.0f;
            break;
        default: // Peak Hold
            route.a = 2.0f * slewCoefficient(r);
            if (!same)
                route.c = source ? *source : 0.0f;
            break;
        }
        return;
    }

    if (low == 3)
    {
        route.operation = ModRouteOps::amplitudeTilt;
        route.a = (r - 0.5f) * b;
        route.d = -std::fabs(route.a);
        route.b = (1.0f - r) * b;
        route.e = 1.0f - std::fabs(route.b);
        return;
    }
    if (low == 4)
    {
        route.operation = ModRouteOps::amplitudeCurve;
        route.e = b < 0.0f ? 1.0f : 1.0f - (1.0f - r) * 2.0f * b;
        route.a = (r - 0.5f) * b;
        const float t = b < 0.0f ? (1.5f - r) * b : (2.5f - 3.0f * r) * b;
        if (t > 0.0f)
        {
            route.c = t;
            route.b = 0.0f;
        }
        else
        {
            route.c = -t;
            route.b = 2.0f * t;
        }
        return;
    }

    // Plain route (0, 5..32) and the amplitude blends (1, 2).
    if (low == 1 || low == 2)
        route.operation = (low == 2 && b < 0.0f) ? ModRouteOps::amplitudeBlendOneSided : ModRouteOps::amplitudeBlend;
    else
        route.operation = nullptr;
    route.b = b;
    if (modifier)
    {
        route.a = g * b;
        const bool split = (low == 1 || low == 2) ? r > 0.0f : g > 0.0f; // the blends test r, not g
        if (split)
            route.b = (1.0f - g) * b;
    }
    else
        route.a = 0.0f;
}
} // namespace Olvex::J5M

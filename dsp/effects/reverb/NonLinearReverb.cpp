#include "NonLinearReverb.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared dryDelayType("%.0f", "ms", 0.0f, 1500.0f);
const xvParameterTypeSquared preDelayType("%.0f", "ms", 0.0f, 250.0f);
const xvParameterTypeSquared timeType("%.0f", "ms", 0.0f, 1000.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString shapeType("Gated|Reverse");

enum Index : std::int64_t
{
    dryDelayIndex,
    preDelayIndex,
    revTime,
    diffusion,
    lowCut,
    highCut,
    widthIndex,
    shape,
    mix,
    count
};

const ParameterRow rows[] = {
    {"DryDelay", "Dry Delay", &dryDelayType, nullptr, 0, 0, 0.0f, 0},
    {"PreDelay", "Pre-Delay", &preDelayType, nullptr, 1, 0, 0.0f, 0},
    {"RevTime", "Time", &timeType, nullptr, 2, 0, 0.5f, 0},
    {"Diffusion", "Diffusion", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"LowCut", "Low Cut", &lowFreqType, nullptr, 4, 0, 0.5f, 0},
    {"HighCut", "High Cut", &highFreqType, nullptr, 5, 0, 0.75f, 0},
    {"Width", "Width", &percentType, nullptr, 6, 0, 0.5f, 0},
    {"Shape", "Shape", &shapeType, nullptr, 7, 0, 0.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 8, 0, 0.5f, 0},
};

constexpr float reverseLengths[17] = {479, 719, 1069, 1567, 2309, 503, 757, 1123, 1657, 2447, 3607, 659, 967, 1433, 2113, 3119, 4603};
constexpr float gatedLengths[6] = {659, 971, 1433, 2113, 3119, 4603};
/** Gated tap rows: h, then the five tap increments (the first is the gate length, an exact
    multiple of the other four, which is what makes the running sums cancel). */
constexpr std::int32_t gatedRows[7][6] = {{1, 1512, 378, 252, 216, 168}, {1, 1680, 336, 280, 240, 210}, {1, 2520, 504, 360, 315, 280},
                                          {1, 3465, 693, 495, 385, 315}, {2, 2520, 504, 360, 315, 280}, {2, 3465, 693, 495, 385, 315},
                                          {3, 2520, 504, 360, 315, 280}};
constexpr float reverseCoefficients[11] = {0.69f, 0.59f, 0.49f, 0.39f, 0.29f, 0.64f, 0.54f, 0.44f, 0.34f, 0.24f, 0.14f};
constexpr float sideCoefficients[5] = {0.59f, 0.49f, 0.39f, 0.29f, 0.19f};
constexpr float gatedCoefficients[6] = {0.69f, 0.59f, 0.49f, 0.39f, 0.29f, 0.19f};
} // namespace

NonLinearReverb::NonLinearReverb(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    mixRow = rows[mix];
    initParameters(rows, count, count);
}

const xvParameterInfo* NonLinearReverb::getParameterInfo(std::int64_t index) const noexcept
{
    return index == mix ? &mixRow : xvDSP::getParameterInfo(index);
}

bool NonLinearReverb::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("PTCC"))
        return false;
    mixRow.defaultValue = 1.0f;
    setParameter(mix, 1.0f);
    return true;
}

void NonLinearReverb::setParameter(std::int64_t index, float normalised) noexcept
{
    previousValue = isValidIndex(index) ? value(index) : 0.0f;
    EffectFrame::setParameter(index, normalised);
}

void NonLinearReverb::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case dryDelayIndex: dryPending = true; break; // even an unchanged value fades the dry path
    case preDelayIndex:
    case revTime:
    case shape:
        if (std::fabs(n - previousValue) > 0.001f)
        {
            reverbPending = true;
            if (index == revTime)
                fadeCounter = static_cast<std::int32_t>(1.2f * n * sampleRate);
        }
        break;
    case lowCut: lowCoefficient = onePoleCoefficient(lowFreqType.normalisedToValue(n) / sampleRate); break;
    case highCut: highCoefficient = n > 0.99f ? 1.0f : onePoleCoefficient(highFreqType.normalisedToValue(n) / sampleRate); break;
    case widthIndex:
        width.target = 0.5f - 0.5f * n;
        setParameter(mix, value(mix));
        break;
    case mix:
    {
        const float w = value(widthIndex);
        dry.target = 1.0f - n * n;
        wet.target = (0.1f - 0.04f * w) * (n < 0.5f ? 2.0f * n * n : n);
        break;
    }
    default: break;
    }
}

NonLinearReverb::GateDesign NonLinearReverb::gateDesign(float t, float fs) noexcept
{
    GateDesign d;
    // Above 48 kHz the design is the one of the rate halved (or quartered) with every length in
    // it multiplied back, so the gate, the taps and the diffusers keep their times.
    while (d.multiple < 64 && fs / static_cast<float>(d.multiple) > 48000.0f)
        d.multiple *= 2;
    const float fr = fs / static_cast<float>(d.multiple);
    d.g = 0.716f * t * t * fr;
    const auto gi = static_cast<std::int32_t>(d.g);
    if (d.g > 7560.0f)
    {
        d.h = gi / 2520;
        d.row = 2;
    }
    else
    {
        d.row = std::clamp(gi / 1100, 0, 6);
        d.h = gatedRows[d.row][0];
    }
    d.gateLength = static_cast<std::int64_t>(gatedRows[d.row][1]) * d.h * d.multiple;
    return d;
}

void NonLinearReverb::gateTaps(float t, float fs, std::int64_t* taps) noexcept
{
    const GateDesign d = gateDesign(t, fs);
    for (int k = 0; k < 5; ++k)
        taps[k] = static_cast<std::int64_t>(gatedRows[d.row][k + 1]) * d.h * d.multiple;
    if (!(fs < 44100.0f) || !(fs > 0.0f))
        return;
    // Below 44.1 kHz the rate's own design takes another row (at 22.05 kHz and a time of 20 %
    // the gate was 40 % longer than at 44.1 kHz, at 42 % 16 % shorter): 44.1 kHz's row is
    // taken instead, divided down where it divides exactly (at 22.05 kHz all but the rows of
    // an odd h with a tap of 315). Where it does not, the gate nearest 44.1 kHz's in seconds
    // that row 0's taps (4, 6, 7 and 9 copies) divide exactly: the running sums still cancel.
    const GateDesign reference = gateDesign(t, 44100.0f);
    std::int64_t referenceTaps[5];
    for (int k = 0; k < 5; ++k)
        referenceTaps[k] = static_cast<std::int64_t>(gatedRows[reference.row][k + 1]) * reference.h;
    const float ratio = 44100.0f / fs;
    const auto m = static_cast<std::int64_t>(std::lround(ratio));
    bool exact = m >= 1 && std::fabs(ratio - static_cast<float>(m)) < 1e-4f;
    for (int k = 0; exact && k < 5; ++k)
        exact = referenceTaps[k] % m == 0;
    if (exact)
    {
        for (int k = 0; k < 5; ++k)
            taps[k] = referenceTaps[k] / m;
        return;
    }
    constexpr std::int64_t unit = 252; // the least gate row 0's four taps divide
    const auto units = std::max<std::int64_t>(1, std::llround(static_cast<double>(referenceTaps[0]) * fs / 44100.0 / unit));
    taps[0] = unit * units;
    for (int k = 1; k < 5; ++k)
        taps[k] = taps[0] / (gatedRows[0][1] / gatedRows[0][k + 1]);
}

void NonLinearReverb::buildReverb() noexcept
{
    reverbPending = false;
    preDelay = 2 * static_cast<std::int32_t>(framesOfMilliseconds(preDelayType.normalisedToValue(value(preDelayIndex)), sampleRate));
    reverse = value(shape) >= 0.5f;
    const float t = value(revTime);
    const std::int32_t cells = lengthN + 1;
    const auto add = [cells](std::int32_t base, std::int64_t step) {
        auto p = static_cast<std::int32_t>(base + step);
        while (p >= cells)
            p -= cells;
        return p;
    };
    if (reverse)
    {
        const float tt = std::max(t, 0.04f);
        const float b = sampleRate * 2.5f * tt * tt / 48000.0f;
        for (int k = 1; k <= 17; ++k)
            q[k] = add(q[k - 1], static_cast<std::int64_t>(reverseLengths[k - 1] * b));
        nextWrap = 0;
        for (int k = 1; k < 18; ++k)
            if (q[k] < q[nextWrap])
                nextWrap = k;
        return;
    }
    const GateDesign d = gateDesign(t, sampleRate);
    // The diffusers' lengths follow the design's multiple h. Below 44.1 kHz the design takes a
    // shorter row (at 22.05 kHz and the default time h is 1, not 3), so there they take the h of
    // 44.1 kHz's design and keep its lengths in seconds (the first echo came at 21 ms, not 70).
    const std::int32_t diffuserH = sampleRate < 44100.0f ? gateDesign(t, 44100.0f).h : d.h;
    const float e = std::max(0.005f, static_cast<float>(diffuserH) * 0.1f * sampleRate / 48000.0f);
    q[0] = 0;
    for (int k = 1; k <= 6; ++k)
        q[k] = add(q[k - 1], static_cast<std::int64_t>(gatedLengths[k - 1] * e));
    std::int64_t taps[5];
    gateTaps(t, sampleRate, taps);
    for (int k = 7; k <= 11; ++k)
        q[k] = add(q[k - 1], taps[k - 7]);
    nextWrap = 0;
    primed = false;
}

void NonLinearReverb::updateDryDelay() noexcept
{
    dryPending = false;
    dryDelay = 2 * static_cast<std::int32_t>(framesOfMilliseconds(dryDelayType.normalisedToValue(value(dryDelayIndex)), sampleRate));
}

bool NonLinearReverb::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    q[0] = 0;
    lengthN = std::max(1, static_cast<std::int32_t>(1.65f * sampleRate));
    reverbLine.assign(static_cast<std::size_t>(lengthN) + 1, 0.0f);
    write = 1;
    lastOdd = 2 * lengthN + 1;
    inputLine.assign(static_cast<std::size_t>(2 * lengthN) + 2, 0.0f);
    tailLength = 2 * static_cast<std::int64_t>(lengthN) + 1;
    lowState = high1 = high2 = 0.0f;
    reapplyParameters();
    for (Ramp* r : {&width, &wet, &dry})
        r->current = r->target;
    buildReverb();
    // The width starts at the target of the shape in force (Reverse maps it), with no glide.
    width.current = reverse ? 0.33f - 0.66f * width.target : width.target;
    primed = true;
    fadeCounter = 0;
    updateDryDelay();
    return true;
}

void NonLinearReverb::stepPositions(int used) noexcept
{
    // A long time at a high rate places taps round the line out of order, so one may fall below
    // 0 out of its turn: it wraps at once, so no read or write leaves the line.
    for (int k = 0; k < used; ++k)
        if (--q[k] < 0 && k != nextWrap)
            q[k] = lengthN;
    if (q[nextWrap] < 0)
    {
        q[nextWrap] = lengthN;
        nextWrap = nextWrap + 1 < used ? nextWrap + 1 : 0;
    }
}

void NonLinearReverb::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames))
    {
        if (!dryPending && !reverbPending)
            return;
        *flags &= ~xvProcessFlags::outputSilent; // rendered through a pending change: real output
    }
    const std::int32_t cells = 2 * lengthN + 2;
    const auto behindWrite = [this, cells](std::int32_t delay) noexcept {
        std::int32_t p = write + delay;
        if (p >= cells)
            p -= cells;
        return p;
    };
    std::int32_t u = behindWrite(dryDelay);
    std::int32_t v = behindWrite(preDelay);
    const auto down = [this](std::int32_t& p) noexcept { p = p <= 1 ? lastOdd : p - 2; };

    const float sm = smoothingFactor;
    const float d = 0.4f + 0.6f * value(diffusion);
    float* R = reverbLine.data();
    float* I = inputLine.data();

    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        // The change fade counts frames, a pending change takes over on the frame its level has
        // faded (the reads aimed again from there) and the glides step per frame.
        if (dryPending && dry.current < 0.01f)
        {
            updateDryDelay();
            u = behindWrite(dryDelay);
        }
        if (reverbPending && wet.current < 0.01f)
        {
            buildReverb();
            v = behindWrite(preDelay);
        }
        if (fadeCounter > 0)
            --fadeCounter;
        const float inputGain = reverse ? 8.0f : 2.0f;
        I[write] = in[0][i];
        I[write - 1] = in[1][i];
        down(write);
        float x = (I[v] + I[v - 1]) * inputGain + 1e-8f;
        down(v);
        high1 += (x - high1) * highCoefficient;
        high2 += (high1 - high2) * highCoefficient;
        lowState += (high2 - lowState) * lowCoefficient;
        x = high2 - lowState + 1e-8f;

        const auto stage = [R, this](int k, float a, float input) noexcept {
            const float r = R[q[k]] - a * input;
            R[q[k - 1]] = input + a * r;
            return r;
        };
        float left = 0.0f, right = 0.0f;
        glideFrame(width.current, reverse ? 0.33f - 0.66f * width.target : width.target, sm);
        glideFrame(wet.current, reverbPending || fadeCounter > 0 ? 0.0f : wet.target, sm);
        glideFrame(dry.current, dryPending ? 0.0f : dry.target, sm);
        if (reverse)
        {
            float r[18];
            r[0] = x;
            for (int k = 1; k <= 11; ++k)
                r[k] = stage(k, reverseCoefficients[k - 1] * d, r[k - 1]);
            r[12] = R[q[12]] - 0.69f * d * r[5];
            R[q[11]] = r[4] + 0.69f * d * r[5];
            for (int k = 13; k <= 17; ++k)
                r[k] = stage(k, sideCoefficients[k - 13] * d, r[k - 1]);
            stepPositions(18);
            const float mainOut = r[11], side = r[17];
            left = mainOut - width.current * side;
            right = 1.155f * (mainOut + width.current * side);
        }
        else
        {
            float r = x;
            for (int k = 1; k <= 6; ++k)
                r = stage(k, gatedCoefficients[k - 1] * d, r);
            float p10 = 0.0f, p11 = 0.0f;
            if (primed)
            {
                R[q[6]] = r;
                const float s = r - R[q[7]];
                const float b8 = R[q[8]], b9 = R[q[9]], b10 = R[q[10]], b11 = R[q[11]];
                R[q[7]] = s + b8;
                R[q[8]] = s + b9;
                R[q[9]] = s + b10;
                R[q[10]] = s + b11;
                p10 = s - b9 + b8 + b10;
                p11 = s - b9 + b8 + b11;
            }
            else
                R[q[6]] = 0.0f;
            stepPositions(12);
            if (!primed && nextWrap == 11)
                primed = true;
            const float w2 = width.current * (p11 - p10);
            left = p11 - w2;
            right = p10 + w2;
        }
        out[0][i] = wet.current * left + dry.current * I[u];
        out[1][i] = wet.current * right + dry.current * I[u - 1];
        down(u);
    }
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M

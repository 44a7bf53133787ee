#include "MultiChorus.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared delayType("%.2f", "ms", 0.0f, 24.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString voicesType("3|4|6");
const xvParameterTypeString waveType("Triangle|Sine");

enum Index : std::int64_t
{
    rate,
    depthRow,
    preDelayRow,
    widthRow,
    lowCutRow,
    modeRow,
    lfoWave,
    mix,
    count
};

const ParameterRow rows[] = {
    {"Rate", "Rate", &lfoRateType, nullptr, 0, 0, 0.5f, 0},
    {"Depth", "Depth", &delayType, nullptr, 1, 0, 0.5f, 0},
    {"PreDelay", "Delay", &delayType, nullptr, 2, 0, 0.5f, 0},
    {"Width", "Width", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"LowCut", "Low Cut", &lowFreqTableType, nullptr, 4, 0, 0.0f, 0},
    {"Mode", "Voices", &voicesType, nullptr, 5, 0, 0.5f, 0},
    {"LfoWave", "LFO Wave", &waveType, nullptr, 6, 0, 1.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 7, 0, 0.5f, 0},
};

// Spacing of heads 3 and 4 (sine, triangle) and their weight, for 3, 4 and 6 voices.
const float sigmaSine[3] = {1.0f / 3.0f, 0.4f, 0.285714298f};
const float sigmaTriangle[3] = {0.5f, 1.0f, 1.0f};
const float betaOf[3] = {0.5f, 1.0f, 1.0f};

constexpr float denormalGuard = 1e-8f;
constexpr float emphasis = 1.45f;

float wrapOne(float p) noexcept { return p > 1.0f ? p - 2.0f : p; }

/** The two taps half a sample apart of the chorus reader, summed, at cell i and fraction f. */
float halfPairAt(const float* line, std::int32_t i, float f) noexcept
{
    if (f <= 0.5f)
        return 2.0f * (line[i] + (line[i + 1] - line[i]) * (f + 0.25f));
    return (1.0f - f) * line[i] + 1.5f * line[i + 1] + (f - 0.5f) * line[i + 2];
}
} // namespace

MultiChorus::MultiChorus(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

void MultiChorus::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case rate: lfoStep = lfoRateType.normalisedToValue(n) * 64.0f * inverseSampleRate; return;
    case depthRow: depthTarget = framesOfMilliseconds(delayType.normalisedToValue(n), sampleRate); break;
    case preDelayRow: preDelayTarget = std::max(framesOfMilliseconds(delayType.normalisedToValue(n), sampleRate), 1.01f); break;
    case widthRow:
        widthTarget = 0.5f - 0.5f * n;
        setParameter(mix, value(mix));
        break;
    case lowCutRow:
        lowCutTarget = onePoleCoefficient((n < 0.01f ? 5.0f : 2.0f * lowFreqTableType.normalisedToValue(n)) * inverseSampleRate);
        break;
    case modeRow:
        voiceMode = std::clamp(voicesType.normalisedToIndex(n), 0, 2);
        sigma = sine ? sigmaSine[voiceMode] : sigmaTriangle[voiceMode];
        beta = betaOf[voiceMode];
        break;
    case lfoWave:
        sine = waveType.normalisedToIndex(n) != 0;
        setParameter(modeRow, value(modeRow));
        break;
    case mix:
    {
        const float g = 0.8284f * (n - n * n);
        dryTarget = 1.0f - n + g;
        wetTarget = 0.33f * (n + g) * (1.0f - 0.293f * value(widthRow));
        break;
    }
    default: break;
    }
    changed = true;
}

bool MultiChorus::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const auto L = static_cast<std::int32_t>(std::min(0.055f * sampleRate, 1.0e7f));
    lineA.resize(L + 1, 4);
    lineB.resize(L + 1, 4);
    write = 0;
    for (Head& h : head)
        h = Head{std::clamp(100, 0, std::max(L, 0)), 0.0f, -1.0f};
    phase = 0.0f;
    controlGrid.reset();
    c32 = std::min(1.0f, static_cast<float>(controlPeriod) * smoothingFactor);
    lowCutState[0][0] = lowCutState[0][1] = lowCutState[1][0] = lowCutState[1][1] = 0.0f;
    wetState[0] = wetState[1] = 0.0f;
    reapplyParameters();
    modeInForce = voiceMode;
    sineInForce = sine;
    depth = depthTarget;
    preDelay = preDelayTarget;
    lowCut = lowCutTarget;
    width.snap(widthTarget);
    dry.snap(dryTarget);
    wet.snap(wetTarget);
    inputGain.snap(0.0f); // the line input fades in
    changed = true;
    return true;
}

float MultiChorus::getHeadDelay(int k) const noexcept
{
    std::int32_t d = head[k].index - write;
    if (d <= 0)
        d += lineA.length;
    return static_cast<float>(d) + head[k].fraction;
}

float MultiChorus::shape(float p) const noexcept
{
    const float t = std::fabs(wrapOne(p));
    return sineInForce ? t * t * (3.0f - 2.0f * t) : t;
}

void MultiChorus::steer(Head& h, float target) noexcept
{
    const float limit = static_cast<float>(lineA.length) - 3.0f; // the largest delay the line holds
    h.speed = std::min(0.0f, (std::min(target, limit) - getHeadDelay(static_cast<int>(&h - head))) / static_cast<float>(controlPeriod) - 1.0f);
}

void MultiChorus::controlUpdate() noexcept
{
    depth += (depthTarget - depth) * c32;
    preDelay += (preDelayTarget - preDelay) * c32;
    lowCut += (lowCutTarget - lowCut) * c32;
    phase = wrapOne(phase + lfoStep);
    const float D = depth;
    const float P = preDelay;
    const int mode = modeInForce;
    if (mode == 2 && !sineInForce)
    {
        const float g = 0.005f * sampleRate;
        const float Z = std::fabs(wrapOne(phase));
        const float a = std::fabs(wrapOne(phase + sigma));
        const float b = std::fabs(wrapOne(phase + 2.0f * sigma));
        steer(head[0], D * Z + P);
        steer(head[1], D * (1.0f - Z) + P + g);
        steer(head[2], 0.5f * P + 1.0f + D * a);
        steer(head[3], D * (1.0f - a) + 0.5f * P + g);
        steer(head[4], 0.5f * D * b + g);
        steer(head[5], 0.5f * D * (1.0f - b) + g);
        return;
    }
    const float Y = shape(phase);
    const float g = sineInForce ? 0.0f : 0.005f * sampleRate;
    const float D1 = sineInForce && mode == 1 ? 0.8695652f * D : D;
    const float D3 = sineInForce && mode == 2 ? 0.82608694f * D : D;
    const float P3 = !sineInForce && mode == 1 ? 0.5f * P + g : P;
    steer(head[0], D1 * Y + P);
    steer(head[1], mode == 0 ? D1 * shape(phase + 2.0f * sigma) + P : D1 * (1.0f - Y) + P);
    const float a = shape(phase + sigma);
    steer(head[2], D3 * a + P3);
    steer(head[3], mode == 0 ? P3 + D3 * a : P3 + D3 * (1.0f - a));
    if (mode == 2)
    {
        const float b = shape(phase + 2.0f * sigma);
        steer(head[4], 0.73913044f * D * b + P);
        steer(head[5], 0.73913044f * D * (1.0f - b) + P);
    }
}

void MultiChorus::moveHead(Head& h) noexcept
{
    h.fraction += h.speed;
    while (h.fraction < 0.0f)
    {
        h.fraction += 1.0f;
        h.index = h.index == 0 ? lineA.length - 1 : h.index - 1;
    }
}

float MultiChorus::readHead(Head& h, const float* line) noexcept
{
    moveHead(h);
    return halfPairAt(line, h.index, h.fraction);
}

void MultiChorus::moveWriteIndex() noexcept
{
    if (write <= 0)
    {
        write = lineA.length - 1;
        const std::int32_t end = lineA.length;
        std::copy_n(lineA.data.get(), 4, lineA.data.get() + end);
        std::copy_n(lineB.data.get(), 4, lineB.data.get() + end);
    }
    else
        --write;
}

template <int voices, bool cascadeLayout>
void MultiChorus::renderFrames(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames, bool ramp) noexcept
{
    float* a = lineA.data.get();
    float* b = lineB.data.get();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (ramp)
        {
            inputGain.advance();
            width.advance();
            dry.advance();
            wet.advance();
        }
        if (controlGrid.frameStartsCell())
            controlUpdate();
        const float x[2] = {inL[i], inR[i]};
        float h[2];
        for (int c = 0; c < 2; ++c)
        {
            float* s = lowCutState[c];
            h[c] = x[c] - 2.0f * s[0] - s[1] + denormalGuard;
            s[0] += h[c] * lowCut;
            s[1] += s[0] * lowCut;
        }
        float U, V;
        if constexpr (cascadeLayout)
        {
            a[write] = inputGain.current * 0.5f * (h[0] + h[1]);
            const float r5 = readHead(head[4], a);
            const float r6 = readHead(head[5], a);
            b[write] = inputGain.current * 0.3535f * (h[0] + h[1] + r5 + r6);
            moveWriteIndex();
            U = readHead(head[0], b) + readHead(head[2], b);
            V = readHead(head[1], b) + readHead(head[3], b);
        }
        else
        {
            a[write] = inputGain.current * h[0];
            b[write] = inputGain.current * h[1];
            moveWriteIndex();
            U = readHead(head[0], a) + beta * readHead(head[2], a);
            V = readHead(head[1], b) + beta * readHead(head[3], b);
            if constexpr (voices == 6)
            {
                U += readHead(head[4], a);
                V += readHead(head[5], b);
            }
        }
        wetState[0] += (U + denormalGuard - wetState[0]) * emphasis;
        wetState[1] += (V + denormalGuard - wetState[1]) * emphasis;
        const float delta = (wetState[0] - wetState[1]) * width.current;
        const float lowL = lowCutState[0][1];
        const float lowR = lowCutState[1][1];
        outL[i] = (wetState[0] - delta) * wet.current + (x[0] - lowL) * dry.current + lowL;
        outR[i] = (wetState[1] + delta) * wet.current + (x[1] - lowR) * dry.current + lowR;
    }
}

bool MultiChorus::beginBlock() noexcept
{
    if (voiceMode != modeInForce || sine != sineInForce)
    {
        modeInForce = voiceMode;
        sineInForce = sine;
        wet.snap(0.0f);
        changed = true;
    }
    if (!changed)
        return false;
    changed = false;
    const float s = smoothingFactor;
    inputGain.begin(1.0f, s);
    width.begin(widthTarget, s);
    dry.begin(dryTarget, s);
    wet.begin(wetTarget, s);
    changed = inputGain.step != 0.0f || width.step != 0.0f || dry.step != 0.0f || wet.step != 0.0f;
    return changed;
}

void MultiChorus::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        // The glides, the LFO's control updates and the heads' travel run on through the silent
        // frames as they do while rendering (the lines keep the silence the tail wrote), so
        // after a pause the voices read at the delays, and with the gains, the frames since the
        // reset put them at whatever calls they came in; the tail is counted while a glide runs.
        if (lineA.length >= 8)
        {
            const bool ramp = beginBlock();
            const int heads = modeInForce == 2 ? 6 : 4;
            for (std::int64_t i = 0; i < frames; ++i)
            {
                if (ramp)
                {
                    inputGain.advance();
                    width.advance();
                    dry.advance();
                    wet.advance();
                }
                if (controlGrid.frameStartsCell())
                    controlUpdate();
                moveWriteIndex();
                for (int h = 0; h < heads; ++h)
                    moveHead(head[h]);
            }
        }
        return;
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    if (lineA.length < 8)
    {
        std::copy_n(inL, frames, outL);
        std::copy_n(inR, frames, outR);
        return;
    }

    const bool ramp = beginBlock();
    switch (modeInForce)
    {
    case 0: renderFrames<3, false>(inL, inR, outL, outR, frames, ramp); break;
    case 1: renderFrames<4, false>(inL, inR, outL, outR, frames, ramp); break;
    default:
        if (sineInForce)
            renderFrames<6, false>(inL, inR, outL, outR, frames, ramp);
        else
            renderFrames<6, true>(inL, inR, outL, outR, frames, ramp);
        break;
    }
}
} // namespace Olvex::J5M

#include "DjFilterBank.h"

#include "dsp/blocks/BlockLimits.h"
#include "dsp/core/DesignLimits.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
const float DjFilterBank::cutoffTable[cutoffCount] = {
    60,    63,    66,    69,    72,    75,    79,    82,    86,    90,    94,    99,    103,   108,   113,   118,   124,   130,   136,
    142,   149,   156,   163,   170,   178,   187,   195,   204,   214,   224,   234,   245,   256,   268,   281,   294,   307,   321,
    336,   352,   368,   385,   403,   422,   442,   462,   484,   506,   529,   554,   580,   607,   635,   664,   695,   727,   761,
    796,   833,   872,   913,   955,   999,   1046,  1094,  1145,  1198,  1254,  1312,  1373,  1436,  1503,  1573,  1646,  1722,  1802,
    1886,  1973,  2065,  2161,  2261,  2366,  2476,  2591,  2711,  2837,  2968,  3106,  3250,  3401,  3559,  3724,  3897,  4078,  4267,
    4465,  4672,  4889,  5116,  5354,  5602,  5862,  6134,  6419,  6717,  7028,  7355,  7696,  8053,  8427,  8818,  9227,  9655,  10103,
    10572, 11063, 11576, 12114, 12676, 13264, 13880, 14524, 15198, 15903, 16641, 17414, 18222, 20000};

const float DjFilterBank::qualityTable[qualityCount] = {0.7f,       0.853333f,  1.006666f, 1.159999f, 1.313332f, 1.466665f,
                                                        1.619998f,  1.773331f,  1.926664f, 2.079997f, 2.23333f,  2.386663f,
                                                        2.539996f,  2.693329f,  2.846662f, 2.999995f};

namespace
{
constexpr float lowest = 60.0f;   // table[0]
constexpr float highest = 20000.0f;
constexpr float topOfKnob = 0.992f;
} // namespace

float DjFilterBank::lookup(const float* table, int count, float x) noexcept
{
    const float position = static_cast<float>(count - 1) * limitTo(x, 0.0f, 1.0f) + 0.5f;
    return table[std::clamp(static_cast<int>(position), 0, count - 1)];
}

void DjFilterBank::design(TwoChannelBiquad& filter, bool isHighPass, float frequency, float quality, float rate) noexcept
{
    const float f = limitTo(frequency, 1.0f, maxDesignRatio * rate);
    const float K = std::tan(3.14159265f * f / rate);
    const float K2 = K * K;
    const float D = 1.0f + K / quality + K2;
    if (isHighPass)
    {
        filter.b0 = 1.0f / D;
        filter.b1 = -2.0f / D;
        filter.b2 = 1.0f / D;
    }
    else
    {
        filter.b0 = K2 / D;
        filter.b1 = 2.0f * K2 / D;
        filter.b2 = K2 / D;
    }
    filter.a1 = -2.0f * (K2 - 1.0f) / D;
    filter.a2 = -(1.0f - K / quality + K2) / D;
}

void DjFilterBank::init() noexcept
{
    wet.init(0.0f);
    outputGain.init(0.0f);
    lowHighMix.init(0.0f);
    glideSamples = 0;
    lpCutoff = hpCutoff = 0.0f;
    hpPosition = hpTarget = hpStep = 0.0f;
    hpStepsLeft = lpStepsLeft = 0;
    setSampleRate(44100.0f);
}

void DjFilterBank::setSampleRate(float rate) noexcept
{
    sampleRate = rate > 0.0f && rate < 1.0e7f ? rate : 44100.0f;
    wet.setSampleRate(sampleRate);
    outputGain.setSampleRate(sampleRate);
    lowHighMix.setSampleRate(sampleRate);
    glideSamples = static_cast<std::int64_t>(0.2f * sampleRate);
    lpPosition = lpTarget = 1.0f;
    lpStepsLeft = hpStepsLeft = 0;
    lpCutoff = highest;
    hpCutoff = lowest;
    q = qualityTable[0];
    design(lowPass, false, lpCutoff, q, sampleRate);
    design(highPass, true, hpCutoff, q, sampleRate);
    lpDesigned = lpCutoff;
    hpDesigned = hpCutoff;
    outputGain.reset(1.0f);
    wet.reset(0.0f);
    lowHighMix.reset(0.5f);
    bypassed = 1;
    wet.setTarget(0.0f);
    side = false;
    atTop = false;
    updateCutoffs();
    lowPass.clear();
    highPass.clear();
    routine = Routine::highPass;
}

void DjFilterBank::highPassBranch(float x) noexcept
{
    bypassed = 0;
    wet.setTarget(1.0f);
    side = false;
    lowHighMix.setTarget(1.0f);
    atTop = x > topOfKnob;
    x = std::min(x, topOfKnob);
    hpTarget = limitTo((x - 0.5f) * 2.0f, 0.0f, 1.0f);
    if (glideSamples > 0)
    {
        hpStep = (hpTarget - hpPosition) / static_cast<float>(glideSamples);
        hpStepsLeft = glideSamples;
    }
    else
        hpPosition = hpTarget;
}

void DjFilterBank::lowPassBranch(float x) noexcept
{
    bypassed = 0;
    wet.setTarget(1.0f);
    side = true;
    lowHighMix.setTarget(0.0f);
    atTop = false;
    lpTarget = limitTo(2.0f * x, 0.0f, 1.0f);
    if (glideSamples > 0)
    {
        lpStep = (lpTarget - lpPosition) / static_cast<float>(glideSamples);
        lpStepsLeft = glideSamples;
    }
    else
        lpPosition = lpTarget;
}

void DjFilterBank::finishUpdate() noexcept
{
    updateCutoffs();
    chooseRoutine();
}

void DjFilterBank::setPosition(float x) noexcept
{
    x = limitTo(x, 0.0f, 1.0f);
    if (x > 0.505f)
        highPassBranch(x);
    else if (x < 0.495f)
        lowPassBranch(x);
    else
    {
        bypassed = 1;
        atTop = false;
        wet.setTarget(0.0f);
    }
    finishUpdate();
}

void DjFilterBank::setHighPass(float x) noexcept
{
    highPassBranch(limitTo(x, 0.0f, 1.0f));
    finishUpdate();
}

void DjFilterBank::setLowPass(float x) noexcept
{
    lowPassBranch(limitTo(x, 0.0f, 1.0f));
    finishUpdate();
}

void DjFilterBank::bypass() noexcept
{
    bypassed = 1;
    atTop = false;
    wet.setTarget(0.0f);
    finishUpdate();
}

void DjFilterBank::setBypassed(bool on) noexcept
{
    bypassed = on ? 1 : 0;
    wet.setTarget(on ? 0.0f : 1.0f);
}

void DjFilterBank::setResonance(float x) noexcept
{
    q = lookup(qualityTable, qualityCount, x);
    // Both filters take the new quality, so switching sides later never meets a stale one.
    design(lowPass, false, lpCutoff, q, sampleRate);
    design(highPass, true, hpCutoff, q, sampleRate);
    lpDesigned = lpCutoff;
    hpDesigned = hpCutoff;
}

void DjFilterBank::setKeepGain(bool on) noexcept
{
    keepGain = on ? 1 : 0;
    updateCutoffs();
}

void DjFilterBank::updateCutoffs() noexcept
{
    const bool mixSettled = lowHighMix.isSettled();
    if (!(!side && mixSettled))
        lpCutoff = lookup(cutoffTable, cutoffCount, lpPosition);
    if (!(side && mixSettled))
        hpCutoff = lookup(cutoffTable, cutoffCount, hpPosition);

    if (side)
        outputGain.setTarget(lpCutoff == lowest && !keepGain ? 0.0f : 1.0f);
    else if (hpCutoff < highest && !atTop)
        outputGain.setTarget(1.0f);
    else
        outputGain.setTarget(keepGain ? (atTop ? 0.7f : 1.0f) : 0.0f);

    // A muted bank skips redesigns, but remembers what it designed: a cutoff that moved while
    // muted is designed as soon as the gain comes back, instead of staying stale.
    if (outputGain.value() > 0.0f || outputGain.target() > 0.0f)
    {
        if (lpCutoff != lpDesigned)
        {
            design(lowPass, false, lpCutoff, q, sampleRate);
            lpDesigned = lpCutoff;
        }
        if (hpCutoff != hpDesigned)
        {
            design(highPass, true, hpCutoff, q, sampleRate);
            hpDesigned = hpCutoff;
        }
    }
}

void DjFilterBank::chooseRoutine() noexcept
{
    if (!lowHighMix.isSettled())
        routine = Routine::bothFilters;
    else
        routine = side ? Routine::lowPass : Routine::highPass;
}

void DjFilterBank::advanceGlides() noexcept
{
    bool moved = false;
    if (hpStepsLeft > 0)
    {
        --hpStepsLeft;
        hpPosition = hpTarget - static_cast<float>(hpStepsLeft) * hpStep; // lands exactly on the target
        moved = true;
    }
    if (lpStepsLeft > 0)
    {
        --lpStepsLeft;
        lpPosition = lpTarget - static_cast<float>(lpStepsLeft) * lpStep;
        moved = true;
    }
    if (moved)
        updateCutoffs();
}

void DjFilterBank::process(const float* const* inputs, float* const* outputs, std::int64_t count) noexcept
{
    if (!inputs || !outputs || count <= 0)
        return;
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];
    if (bypassed && wet.isSettled())
    {
        if (outL != inL)
            std::copy_n(inL, count, outL);
        if (outR != inR)
            std::copy_n(inR, count, outR);
        return;
    }
    for (std::int64_t i = 0; i < count; ++i)
    {
        const float left = inL[i];
        const float right = inR[i];
        // Glides and the low/high mix advance once per frame, so 0.2 s of glide is 0.2 s.
        advanceGlides();
        float fl, fr;
        switch (routine)
        {
        case Routine::lowPass:
            fl = lowPass.process(0, left);
            fr = lowPass.process(1, right);
            break;
        case Routine::bothFilters:
        {
            const float lpL = lowPass.process(0, left), lpR = lowPass.process(1, right);
            const float hpL = highPass.process(0, left), hpR = highPass.process(1, right);
            lowHighMix.tick();
            const float mix = lowHighMix.value();
            chooseRoutine();
            fl = lpL + mix * (hpL - lpL);
            fr = lpR + mix * (hpR - lpR);
            break;
        }
        case Routine::highPass:
        default:
            fl = highPass.process(0, left);
            fr = highPass.process(1, right);
            break;
        }
        wet.tick();
        outputGain.tick();
        const float w = wet.value();
        const float g = outputGain.value();
        outL[i] = g * (w * (fl - left) + left);
        outR[i] = g * (w * (fr - right) + right);
    }
}
} // namespace Olvex::J5M

#include "EconomyReverb.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared preDelayType("%.0f", "ms", 0.0f, 250.0f);
const xvParameterTypeSquared timeType("%.1f", "s", 0.5f, 10.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

enum Index : std::int64_t
{
    preDelay,
    revTime,
    lowCut,
    highCut,
    dampingIndex,
    size,
    widthIndex,
    mix,
    count
};

const ParameterRow rows[] = {
    {"PreDelay", "Pre-Delay", &preDelayType, nullptr, 0, 0, 0.0f, 0},
    {"RevTime", "Time", &timeType, nullptr, 1, 0, 0.5f, 0},
    {"LowCut", "Low Cut", &lowFreqType, nullptr, 2, 0, 0.5f, 0},
    {"HighCut", "High Cut", &highFreqType, nullptr, 3, 0, 0.75f, 0},
    {"Damping", "Damping", &highFreqType, nullptr, 4, 0, 0.75f, 0},
    {"Size", "Size", &percentType, nullptr, 5, 0, 1.0f, 0},
    {"Width", "Width", &percentType, nullptr, 6, 0, 0.5f, 0},
    {"Mix", "Mix", &percentType, nullptr, 7, 0, 0.5f, 0},
};

/** Offset of a tank read behind k, wrapped into the line. */
std::int32_t behind(std::int32_t k, float distance, std::int32_t length) noexcept
{
    std::int32_t p = k - static_cast<std::int32_t>(distance);
    while (p < 0)
        p += length;
    return p;
}
} // namespace

EconomyReverb::EconomyReverb(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

void EconomyReverb::setParameter(std::int64_t index, float normalised) noexcept
{
    previousValue = isValidIndex(index) ? value(index) : 0.0f;
    EffectFrame::setParameter(index, normalised);
}

float EconomyReverb::cutCoefficient(float n) const noexcept
{
    return n > 0.99f ? 1.0f : onePoleCoefficient(highFreqType.normalisedToValue(n) / sampleRate);
}

void EconomyReverb::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case preDelay:
    case size:
        if (std::fabs(n - previousValue) > 0.001f)
        {
            changePending = true;
            fadeCounter = static_cast<std::int32_t>((index == preDelay ? 0.2f : 0.5f) * sampleRate);
        }
        break;
    case revTime:
    {
        const float g = 1.0f - std::exp(-2.5f * n);
        const float h = 0.5f * (g + 0.5f * (g - g * g));
        feedback = g;
        c5 = 0.35f + h;
        c6 = 0.3f + h;
        break;
    }
    case lowCut: lowCoefficient = onePoleCoefficient(lowFreqType.normalisedToValue(n) / sampleRate); break;
    case highCut: highCoefficient = cutCoefficient(n); break;
    case dampingIndex: damping = cutCoefficient(n); break;
    case widthIndex:
        width.target = 0.5f - 0.5f * n;
        setParameter(mix, value(mix));
        break;
    case mix:
    {
        const float w = value(widthIndex);
        dry.target = 1.0f - n * n;
        wet.target = (0.37f - 0.1f * w) * (n < 0.5f ? 2.0f * n * n : n);
        break;
    }
    default: break;
    }
}

void EconomyReverb::buildPositions() noexcept
{
    changePending = false;
    const float s = value(size);
    tankSize = ((2.0f * s - s * s) * 0.54f + 0.45f) * static_cast<float>(tankLength);
    const float a1 = 0.181f * tankSize;
    const float steps[6] = {0.1706f, 0.2586f, 0.3344f, 0.4271f, 0.7309f, 1.0f};
    const std::int32_t cells = lengthA + 1;
    for (int k = 1; k <= 6; ++k)
    {
        positions[k] = positions[k - 1] + static_cast<std::int32_t>(steps[k - 1] * a1);
        if (positions[k] >= cells)
            positions[k] -= cells;
    }
    const float ms = preDelayType.normalisedToValue(value(preDelay));
    positions[7] = positions[6] + static_cast<std::int32_t>(framesOfMilliseconds(ms, sampleRate)) + 1;
    if (positions[7] >= cells)
        positions[7] -= cells;
    nextWrap = 0;
    for (int k = 1; k < 8; ++k)
        if (positions[k] < positions[nextWrap])
            nextWrap = k;
}

bool EconomyReverb::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    positions[0] = 0;
    lengthA = std::max(1, static_cast<std::int32_t>(0.5f * sampleRate));
    lineA.assign(static_cast<std::size_t>(lengthA) + 1, 0.0f);
    tailLength = lengthA;
    tankPosition = 0;
    tankLength = std::max(1, static_cast<std::int32_t>(0.2f * sampleRate));
    for (auto* line : {&lineB, &lineC, &lineD, &lineE})
        line->assign(static_cast<std::size_t>(tankLength), 0.0f);
    lowState = highState = 0.0f;
    oB = oC = oD = oE = 0.0f;
    reapplyParameters();
    for (Ramp* r : {&width, &wet, &dry})
        r->current = r->target;
    buildPositions();
    fadeCounter = 0;
    return true;
}

void EconomyReverb::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames))
    {
        if (!changePending)
            return;
        // A pending change is rendered through; the output it writes is real, so it is not
        // reported silent.
        *flags &= ~xvProcessFlags::outputSilent;
    }
    // The fade, the change it waits for and the glides all step per frame, so a change takes
    // over on the same frame whatever calls the frames come in.
    std::int32_t kB = 0, kC = 0, kD = 0, kD2 = 0, kE = 0, kE2 = 0;
    const auto aimTank = [&](std::int32_t k) noexcept {
        const float a = tankSize;
        const float a79 = a * 0.79f, a79_2 = a79 * 0.79f, a79_3 = a79_2 * 0.79f;
        kB = behind(k, a, tankLength);
        kC = behind(k, a79, tankLength);
        kD = behind(k, a79_2, tankLength);
        kD2 = behind(k, a79_3 * 0.79f * 0.72f, tankLength);
        kE = behind(k, a79_3, tankLength);
        kE2 = behind(k, a79_3 * 0.72f, tankLength);
    };
    aimTank(tankPosition);
    const float sm = smoothingFactor;

    float* A = lineA.data();
    std::int32_t* p = positions;
    const float g = feedback;
    const std::int32_t n = tankLength;
    std::int32_t kk = tankPosition;
    const auto next = [n](std::int32_t& q) noexcept {
        if (++q >= n)
            q = 0;
    };
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        if (changePending && wet.current < 0.01f)
        {
            buildPositions();
            aimTank(kk);
        }
        if (fadeCounter > 0)
            --fadeCounter;
        const float inL = in[0][i], inR = in[1][i];
        float x = inL + inR + 1e-8f;
        highState += (x - highState) * highCoefficient;
        lowState += (highState - lowState) * lowCoefficient;
        x = highState - lowState + 1e-8f;

        const float r1 = A[p[1]] - 0.5f * x;
        A[p[0]] = x + 0.5f * r1;
        const float r2 = A[p[2]] - 0.5f * r1;
        A[p[1]] = r1 + 0.5f * r2;
        const float r3 = A[p[3]] - 0.5f * r2;
        A[p[2]] = r2 + 0.5f * r3;
        const float r4 = A[p[4]] - 0.5f * r3;
        A[p[3]] = r3 + 0.5f * r4;
        const float r5 = A[p[5]] - c5 * r4;
        A[p[4]] = c5 * r5 + r4;
        const float r6 = A[p[6]] - c6 * r5;
        A[p[5]] = c6 * r6 + r5;
        A[p[6]] = r6;
        const float o = A[p[7]];
        for (int q = 0; q < 8; ++q)
            --p[q];
        if (p[nextWrap] < 0)
        {
            p[nextWrap] = lengthA;
            nextWrap = (nextWrap + 1) & 7;
        }

        const float m = o + 0.5f * g * (oB + oC + oD + oE);
        next(kk);
        lineB[static_cast<std::size_t>(kk)] = m - g * oB;
        lineC[static_cast<std::size_t>(kk)] = m - g * oC;
        lineD[static_cast<std::size_t>(kk)] = m - g * oD;
        lineE[static_cast<std::size_t>(kk)] = m - g * oE;
        next(kB);
        oB += (lineB[static_cast<std::size_t>(kB)] - oB) * damping;
        next(kC);
        oC += (lineC[static_cast<std::size_t>(kC)] - oC) * damping;
        next(kD);
        const float u = lineD[static_cast<std::size_t>(kD)];
        oD += (u - oD) * damping;
        next(kD2);
        const float v = lineD[static_cast<std::size_t>(kD2)];
        next(kE);
        const float q = lineE[static_cast<std::size_t>(kE)];
        oE += (q - oE) * damping;
        next(kE2);
        const float z = lineE[static_cast<std::size_t>(kE2)];

        const float right = v - u, left = q - z;
        glideFrame(width.current, width.target, sm);
        glideFrame(wet.current, changePending || fadeCounter > 0 ? 0.0f : wet.target, sm);
        glideFrame(dry.current, dry.target, sm);
        const float w2 = width.current * (right - left);
        out[0][i] = wet.current * (o + w2 + left) + dry.current * inL;
        out[1][i] = wet.current * (o - w2 + right) + dry.current * inR;
    }
    tankPosition = kk;
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M

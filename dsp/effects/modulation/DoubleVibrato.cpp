#include "DoubleVibrato.h"

#include "dsp/core/Denormals.h"
#include "dsp/core/GlideSnap.h"
#include "dsp/core/J5Random.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat flutterRateType("%.2f", "Hz", 0.5f, 20.0f);
const xvParameterTypeFloat wowRateType("%.2f", "Hz", 0.1f, 4.0f);
const xvParameterTypeString xModTypeList("Mult|Diff");
const xvParameterTypeStyleMix balanceType("F", "S");

const ParameterRow rows[DoubleVibrato::count] = {
    {"VibDepth", "Pitch Depth", &percentType, nullptr, 0, 0, 0.0f, 0},
    {"VibVary", "Pitch Vary", &percentType, nullptr, 1, 0, 0.0f, 0},
    {"VibFlutterRate", "Pitch Fast Rate", &flutterRateType, nullptr, 2, 0, 0.35f, 0},
    {"VibDrift", "Pitch Drift", &percentType, nullptr, 3, 0, 0.3f, 0},
    {"VibStereo", "Pitch Stereo", &percentType, nullptr, 4, 0, 0.0f, 0},
    {"VibWowRate", "Pitch Slow Rate", &wowRateType, nullptr, 5, 0, 0.5f, 0},
    {"VibXMod", "Pitch X-Mod", &percentType, nullptr, 6, 0, 0.0f, 0},
    {"VibXModType", "Pitch X-Mod Type", &xModTypeList, nullptr, 7, 0, 0.0f, 0},
    {"VibMix", "Pitch Mix", &percentType, nullptr, 8, 0, 1.0f, 0},
    {"VibWowFluttBal", "Pitch Fast/Slow", &balanceType, nullptr, 9, 0, 0.0f, 0},
    {"VibDepthOffset", "Pitch Depth Offset", &percentType, nullptr, 10, 0, 1.0f, 0},
};

/** One period close to -sin: fundamental -0.998487 and second harmonic -0.012773 (sine terms),
    with small third to fifth harmonics that put -1 at a quarter period and the extremes of
    about 1.00046 a little before the quarters, as the stored wave has them. */
const std::array<float, DoubleVibrato::waveLength> waveTable = [] {
    std::array<float, DoubleVibrato::waveLength> t{};
    for (int k = 0; k < DoubleVibrato::waveLength; ++k)
    {
        const double x = 6.283185307179586 * k / DoubleVibrato::waveLength;
        t[static_cast<std::size_t>(k)] = static_cast<float>(-0.998487 * std::sin(x) - 0.012773 * std::sin(2 * x) + 0.002313 * std::sin(3 * x) +
                                                            0.0012 * std::sin(4 * x) + 0.0008 * std::sin(5 * x));
    }
    t[0] = t[5000] = 0.0f;
    t[2500] = -1.0f;
    t[7500] = 1.0f;
    return t;
}();

/** 4q rising to 2 at q = 0.5, then falling back to 0 at 1. */
inline float tri(float q) noexcept { return q < 0.5f ? 4.0f * q : 2.0f - 4.0f * (q - 0.5f); }

inline void smoothToward(float& current, float target, float k) noexcept
{
    current += (target - current) * k;
    snapWhenClose(current, target);
}
} // namespace

float DoubleVibrato::waveEntry(int i) noexcept { return waveTable[static_cast<std::size_t>(i)]; }

float DoubleVibrato::wave(float phase) noexcept
{
    const float x = static_cast<float>(waveLength) * phase;
    auto i = static_cast<std::int32_t>(x);
    const float f = x - static_cast<float>(i);
    i %= waveLength;
    if (i < 0)
        i += waveLength;
    const std::int32_t j = i + 1 == waveLength ? 0 : i + 1;
    return waveTable[static_cast<std::size_t>(i)] * (1.0f - f) + waveTable[static_cast<std::size_t>(j)] * f;
}

DoubleVibrato::DoubleVibrato(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info), compressor(parentNode, info)
{
    initParameters(rows, primaryCount, count);
}

bool DoubleVibrato::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("exfr"))
        return false;
    externalRate = true;
    return true;
}

void DoubleVibrato::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case vibDepth:
    {
        const float b = n * depthOffset;
        depthTarget = std::pow(b, 1.5f);
        dryTarget = b < 0.05f ? 1.0f - 20.0f * b : 0.0f;
        break;
    }
    case vibVary: vary = 0.8f * n; break;
    case vibFlutterRate:
        fastBase = fastRandom = externalRate ? 20.0f * n * n + 0.2f : flutterRateType.normalisedToValue(n);
        break;
    case vibDrift: fastSpread = slowSpread = 4.0f * n; break;
    case vibStereo: fastStereoTarget = slowStereoTarget = 0.5f * n * n; break;
    case vibWowRate: slowBase = slowRandom = wowRateType.normalisedToValue(n); break;
    case vibXMod:
        if (n <= 0.5f)
        {
            directTarget = 1.0f;
            diffTarget = 4.0f * n * n;
        }
        else
        {
            directTarget = (2.0f - 2.0f * n) * (2.0f - 2.0f * n);
            diffTarget = 1.0f;
        }
        break;
    case vibXModType: diffType = n > 0.5f; break;
    case vibMix: mixTarget = n; break;
    case vibWowFluttBal: balanceTarget = n; break;
    case vibDepthOffset:
        depthOffset = n;
        setParameter(vibDepth, value(vibDepth));
        break;
    default: break;
    }
}

bool DoubleVibrato::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    compressor.setStreamInfo(info);
    compressor.setParameter(Compressor::attack, 0.0f);
    compressor.setParameter(Compressor::threshold, 0.7f);
    compressor.setParameter(Compressor::knee, 0.5f);
    compressor.setParameter(Compressor::output, 0.6f);

    const auto u = std::max<std::int32_t>(4, static_cast<std::int32_t>(sampleRate));
    if (u != lineLength || !lineL)
    {
        lineL = std::make_unique<float[]>(static_cast<std::size_t>(u));
        lineR = std::make_unique<float[]>(static_cast<std::size_t>(u));
        lineLength = u;
    }
    std::fill_n(lineL.get(), lineLength, 0.0f);
    std::fill_n(lineR.get(), lineLength, 0.0f);
    maxModulation = maxDelayFactor * 0.999f * sampleRate;
    rateCoefficient = sampleRate > 0.0f ? 1.0f - std::pow(1.39220596e-21f, 1.0f / sampleRate) : 1.0f;
    c50 = onePoleCoefficient(50.0f * inverseSampleRate);
    lowL = lowR = 0.0f;
    write = 0;
    fastPhase = slowPhase = 0.0f;
    fastCounter = slowCounter = driftCounter = depthCounter = 1;
    driftPeriod = depthPeriod = 1;
    reapplyParameters();
    dry = dryTarget;
    depth = depthTarget;
    balance = balanceTarget;
    fastStereo = fastStereoTarget;
    slowStereo = slowStereoTarget;
    direct = directTarget;
    diff = diffTarget;
    mix = mixTarget;
    depthStep = driftStep = 0.0f;
    drift = 1.0f;
    fastRate = fastRandom = fastBase;
    slowRate = slowRandom = slowBase;
    return true;
}

float DoubleVibrato::readLine(const float* line, float d) const noexcept
{
    // A delay stays far inside the line; the limit only guards a wild rate or depth.
    d = std::clamp(d, 1.0f, static_cast<float>(lineLength - 2));
    const auto n = static_cast<std::int32_t>(d);
    const float f = d - static_cast<float>(n);
    std::int32_t a = write - n;
    if (a < 0)
        a += lineLength;
    const std::int32_t b = a + 1 == lineLength ? 0 : a + 1;
    return f * line[a] + (1.0f - f) * line[b];
}

void DoubleVibrato::smoothRates(bool towardBase) noexcept
{
    const float k = rateCoefficient;
    if (towardBase)
    {
        fastRate += (fastBase - fastRate) * k;
        snapWhenClose(fastRate, fastRandom);
        slowRate += (slowBase - slowRate) * k;
        snapWhenClose(slowRate, slowRandom);
    }
    else
    {
        smoothToward(fastRate, fastRandom, k);
        smoothToward(slowRate, slowRandom, k);
        smoothToward(fastStereo, fastStereoTarget, k);
        smoothToward(slowStereo, slowStereoTarget, k);
    }
    smoothToward(balance, balanceTarget, k);
}

void DoubleVibrato::computeDelays(bool stereo, bool slowMoves, bool slowAdvances) noexcept
{
    const float d = depth * drift * (depth * drift);
    const float b = balance;
    float aF = d, aS = d;
    if (b < 0.5f)
        aS = 2.0f * b * d;
    else
        aF = (2.0f - 2.0f * b) * d;
    fastA = maxModulation * aF;
    slowA = maxModulation * aS;
    fastJ = 0.5f * fastA * std::min(1.0f, 6.0f / fastRate);
    slowJ = 0.5f * slowA * std::min(1.0f, 6.0f / slowRate);

    fastPhase += fastRate * inverseSampleRate;
    if (fastPhase > 1.0f)
        fastPhase -= 1.0f;
    if (slowAdvances)
    {
        slowPhase += slowRate * inverseSampleRate;
        if (slowPhase > 1.0f)
            slowPhase -= 1.0f;
    }
    const auto delayAt = [&](float fp, float sp) {
        float delay = 1.0f + fastJ * std::max(0.0f, 1.0f + wave(fp));
        if (slowMoves)
            delay += slowJ * std::max(0.0f, 1.0f + wave(sp));
        return std::max(1.0f, delay);
    };
    lastDelay[0] = delayAt(fastPhase, slowPhase);
    if (stereo)
    {
        float fr = fastStereo + fastPhase, sr = slowStereo + slowPhase;
        if (fr > 1.0f)
            fr -= 1.0f;
        if (sr > 1.0f)
            sr -= 1.0f;
        lastDelay[1] = delayAt(fr, sr);
    }
    else
        lastDelay[1] = lastDelay[0];
}

void DoubleVibrato::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        dry = dryTarget;
        depth = depthTarget;
        depthStep = 0.0f;
        fastStereo = fastStereoTarget;
        slowStereo = slowStereoTarget;
        balance = balanceTarget;
        direct = directTarget;
        diff = diffTarget;
        mix = mixTarget;
        fastRate = fastRandom = fastBase;
        slowRate = slowRandom = slowBase;
        for (std::int64_t i = 0; i < frames; ++i)
        {
            lineL[write] = lineR[write] = 0.0f;
            if (++write >= lineLength)
                write = 0;
        }
        return;
    }
    const float smoothing = smoothingFactor;
    const float fs = sampleRate;

    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        // 1-4: redraws of the random rates, the drift and the depth glide
        if (--fastCounter <= 0)
        {
            const float r1 = randomBipolar(), r2 = randomBipolar();
            fastRandom = std::exp2((r1 + r2) * 0.5f * fastSpread) * fastBase;
            fastCounter = fastRandom > 1.0f ? static_cast<std::int32_t>(fs / fastRandom) : static_cast<std::int32_t>(fs);
        }
        if (--slowCounter <= 0)
        {
            const float r1 = randomBipolar(), r2 = randomBipolar();
            slowRandom = std::exp2((r1 + r2) * 0.5f * slowSpread) * slowBase;
            slowCounter = 4.0f * slowRandom > 1.0f ? static_cast<std::int32_t>(fs / (4.0f * slowRandom)) : static_cast<std::int32_t>(fs);
        }
        if (--driftCounter <= 0)
        {
            const float target = 1.0f - 0.99f * vary * randomUnipolar();
            driftPeriod = std::max<std::int32_t>(1, static_cast<std::int32_t>((0.8f * randomUnipolar() + 0.4f) * fs));
            driftCounter = driftPeriod;
            driftStep = (target - drift) / static_cast<float>(driftPeriod);
        }
        if (--depthCounter <= 0)
        {
            depthPeriod = std::max<std::int32_t>(1, static_cast<std::int32_t>(0.1f * fs));
            depthCounter = depthPeriod;
            depthStep = (depthTarget - depth) / static_cast<float>(depthPeriod);
        }
        // 5: write, then the crossed glides
        const float xL = in[0][i], xR = in[1][i];
        lineL[write] = xL;
        lineR[write] = xR;
        drift += tri(static_cast<float>(depthCounter) / static_cast<float>(depthPeriod)) * driftStep;
        depth += tri(static_cast<float>(driftCounter) / static_cast<float>(driftPeriod)) * depthStep;
        // 6-8
        smoothRates(false);
        computeDelays(true, true, true);
        // 9-10
        const float readL = readLine(lineL.get(), lastDelay[0]);
        const float readR = readLine(lineR.get(), lastDelay[1]);
        // The glides step per frame from where they stand.
        glideFrame(mix, mixTarget, smoothing);
        glideFrame(direct, directTarget, smoothing);
        glideFrame(diff, diffTarget, smoothing);
        glideFrame(dry, dryTarget, smoothing);
        // 11: the X-Mod signal
        float aL, aR;
        if (diffType)
        {
            aL = readL - xL;
            aR = readR - xR;
        }
        else
        {
            const float uL = xL * readL, uR = xR * readR;
            lowL += (uL - lowL) * c50;
            lowR += (uR - lowR) * c50;
            // Kept out of the denormal range after silence, each frame whatever the calls.
            flushTiny(lowL, 1e-20f);
            flushTiny(lowR, 1e-20f);
            aL = (uL - lowL) * 12.0f * diff;
            aR = (uR - lowR) * 12.0f * diff;
            compressor.processFrame(&aL, &aR);
        }
        // 12
        const float b = dry;
        out[0][i] = xL * b + (1.0f - b) * ((readL * direct + aL) * mix + (1.0f - mix) * xL);
        out[1][i] = xR * b + (1.0f - b) * ((readR * direct + aR) * mix + (1.0f - mix) * xR);
        if (++write >= lineLength)
            write = 0;
    }
}

void DoubleVibrato::passThroughChunk(float* const* in, std::int64_t frames, std::int64_t offset) noexcept
{
    if (!lineL)
        return;
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        lineL[write] = in[0][i];
        lineR[write] = in[1][i];
        if (++write >= lineLength)
            write = 0;
    }
}

void DoubleVibrato::frameStep(float* left, float* right, bool slowMoves) noexcept
{
    if (!lineL)
        return;
    const float dryStep = glideStep(dry, dryTarget, smoothingFactor);
    if (--driftCounter <= 0)
    {
        driftPeriod = std::max<std::int32_t>(1, static_cast<std::int32_t>(0.3f * sampleRate));
        driftCounter = driftPeriod;
        depthStep = (depthTarget - depth) / static_cast<float>(driftPeriod);
    }
    depth += tri(static_cast<float>(driftCounter) / static_cast<float>(driftPeriod)) * depthStep;
    const float xL = *left, xR = *right;
    lineL[write] = xL;
    lineR[write] = xR;
    smoothRates(true);
    computeDelays(false, slowMoves, slowMoves);
    const float readL = readLine(lineL.get(), lastDelay[0]);
    const float readR = readLine(lineR.get(), lastDelay[1]);
    dry += dryStep;
    const float b = dry;
    *left = xL * b + (1.0f - b) * readL;
    *right = xR * b + (1.0f - b) * readR;
    if (++write >= lineLength)
        write = 0;
}

void DoubleVibrato::processFrame(float* left, float* right) noexcept { frameStep(left, right, true); }

void DoubleVibrato::processFrameFlutter(float* left, float* right) noexcept { frameStep(left, right, false); }
} // namespace Olvex::J5M

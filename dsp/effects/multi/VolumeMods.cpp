#include "VolumeMods.h"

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
const xvParameterTypeFloat fastRateType("%.2f", "Hz", 4.0f, 30.0f);
const xvParameterTypeFloat slowRateType("%.2f", "Hz", 0.1f, 4.0f);
const xvParameterTypeStyleMix balanceType("F", "S");

const ParameterRow rows[VolumeMods::count] = {
    {"VolDepth", "Volume Depth", &percentType, nullptr, 0, 0, 0.0f, 0},
    {"VolVary", "Volume Vary", &percentType, nullptr, 1, 0, 0.7f, 0},
    {"VolFastRate", "Volume Fast Rate", &fastRateType, nullptr, 2, 0, 0.2307f, 0},
    {"VolSlowRate", "Volume Slow Rate", &slowRateType, nullptr, 3, 0, 0.2307f, 0},
    {"VolBalance", "Volume Fast/Slow", &balanceType, nullptr, 4, 0, 0.5f, 0},
    {"VolFastDrift", "Volume Fast Drift", &percentType, nullptr, 5, 0, 0.0f, 0},
    {"VolSlowDrift", "Volume Slow Drift", &percentType, nullptr, 6, 0, 0.8f, 0},
    {"VolStereo", "Volume Stereo", &percentType, nullptr, 7, 0, 0.0f, 0},
    {"VolDropOuts", "Volume Dropouts", &percentType, nullptr, 8, 0, 0.0f, 0},
    {"VolDepthOffset", "Volume Depth Offset", &percentType, nullptr, 9, 0, 1.0f, 0},
};

/** One period of the cycle wave: for x <= 0.5 with u = 2x, -(32/21)(2u + u^2 - 7u^3 + 5u^4 - u^5);
    the second half is the first mirrored and negated. It reaches -1 exactly at a quarter and dips
    to about -1.00046 a little before it. */
const std::array<float, VolumeMods::waveLength> cycleWave = [] {
    std::array<float, VolumeMods::waveLength> t{};
    const auto half = [](double x) {
        const double u = 2.0 * x;
        return -(32.0 / 21.0) * (2.0 * u + u * u - 7.0 * u * u * u + 5.0 * u * u * u * u - u * u * u * u * u);
    };
    for (int i = 0; i < VolumeMods::waveLength; ++i)
    {
        const double x = static_cast<double>(i) / VolumeMods::waveLength;
        t[static_cast<std::size_t>(i)] = static_cast<float>(x <= 0.5 ? half(x) : -half(1.0 - x));
    }
    t[0] = t[5000] = 0.0f;
    t[2500] = -1.0f;
    t[7500] = 1.0f;
    return t;
}();

inline void smoothToward(float& current, float target, float k) noexcept { current += (target - current) * k; }
inline void wrapPhase(float& p) noexcept
{
    if (p > 1.0f)
        p -= 1.0f;
}
} // namespace

float VolumeMods::waveEntry(int i) noexcept { return cycleWave[static_cast<std::size_t>(((i % waveLength) + waveLength) % waveLength)]; }

float VolumeMods::lfoValue(float phase) noexcept
{
    const float q = phase * static_cast<float>(waveLength);
    auto j = static_cast<std::int32_t>(q);
    const float f = q - static_cast<float>(j);
    // Phases stay within 0..1 (a phase of exactly 1 reads entry 0); the limits only guard.
    if (j >= waveLength)
        j -= waveLength;
    j = std::clamp(j, 0, waveLength - 1);
    const std::int32_t next = j + 1 == waveLength ? 0 : j + 1;
    const float w = (1.0f - f) * cycleWave[static_cast<std::size_t>(j)] + f * cycleWave[static_cast<std::size_t>(next)];
    return std::max(0.0f, 0.5f * w + 0.5f);
}

VolumeMods::VolumeMods(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, primaryCount, count);
}

void VolumeMods::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case volDepth:
        depth = std::pow(v * depthOffset, 1.5f);
        setParameter(volDropOuts, value(volDropOuts));
        break;
    case volVary: vary = 0.8f * v; break;
    case volFastRate: fastRate = driftingFastRate = 4.0f + 26.0f * v; break;
    case volSlowRate: slowRate = driftingSlowRate = 0.1f + 3.9f * v; break;
    case volBalance: balance = v; break;
    case volFastDrift: fastDrift = 1.6f * v; break;
    case volSlowDrift: slowDrift = 1.6f * v; break;
    case volStereo:
        stereo = v;
        fastStereoOffset = slowStereoOffset = 0.5f * v;
        break;
    case volDropOuts:
    {
        const float g = depth;
        const float c = g < 0.4f ? 2.5f * g * v : v;
        dropoutLengthMin = 0.005f * c + 1e-6f;
        dropoutLengthRange = 0.1f * c;
        dropoutIntervalMin = 0.55f - 0.5f * c;
        dropoutIntervalRange = 1.5f - 1.3f * c;
        dropoutDepth = g < 0.05f ? 20.0f * g : 1.0f;
        break;
    }
    case volDepthOffset:
        depthOffset = v;
        setParameter(volDepth, value(volDepth));
        break;
    default: break;
    }
}

void VolumeMods::snapSmoothed() noexcept
{
    currentDepth.snap(depth);
    currentDropoutDepth.snap(dropoutDepth);
    smoothedFastRate = driftingFastRate = fastRate;
    smoothedSlowRate = driftingSlowRate = slowRate;
    currentFastStereoOffset = fastStereoOffset;
    currentSlowStereoOffset = slowStereoOffset;
    currentBalance = balance;
}

bool VolumeMods::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    rateCoefficient = onePoleCoefficient(10.0f * inverseSampleRate);
    dropoutCoefficient = onePoleCoefficient(20.0f * inverseSampleRate);
    fastPhase = slowPhase = 0.75f;
    fastRateCounter = slowRateCounter = varyCounter = dropoutIntervalCounter = 1;
    reapplyParameters();
    currentDepth.snap(depth);
    varyLevel = 1.0f;
    varyStep = 0.0f;
    smoothedFastRate = driftingFastRate = fastRate;
    smoothedSlowRate = driftingSlowRate = slowRate;
    currentFastStereoOffset = fastStereoOffset;
    currentSlowStereoOffset = slowStereoOffset;
    currentBalance = balance;
    dropoutCounter[0] = dropoutCounter[1] = 0;
    dropoutEnvelope[0] = dropoutEnvelope[1] = 1.0f;
    return true;
}

void VolumeMods::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        snapSmoothed();
        return;
    }
    currentDropoutDepth.begin(dropoutDepth, smoothingFactor);
    currentDepth.begin(depth, smoothingFactor);
    const float fs = sampleRate;
    const float k = rateCoefficient;
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];

    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        // Random events: each counter draws when it runs out (<= 0 also covers a zero rate).
        if (--fastRateCounter <= 0)
        {
            const float r = fastRate * std::exp2((randomBipolar() + randomBipolar()) * 0.5f * fastDrift);
            driftingFastRate = r;
            fastRateCounter = r > 1.0f ? static_cast<std::int32_t>(fs / r) : static_cast<std::int32_t>(fs);
        }
        if (--slowRateCounter <= 0)
        {
            const float r = slowRate * std::exp2((randomBipolar() + randomBipolar()) * 0.5f * slowDrift);
            driftingSlowRate = r;
            slowRateCounter = 4.0f * r > 1.0f ? static_cast<std::int32_t>(fs / (4.0f * r)) : static_cast<std::int32_t>(fs);
        }
        if (--varyCounter <= 0)
        {
            const float target = 1.0f - randomUnipolar() * vary;
            const auto n = std::max<std::int32_t>(1, static_cast<std::int32_t>((randomUnipolar() * 0.8f + 0.4f) * fs));
            varyCounter = n;
            varyStep = (target - varyLevel) / static_cast<float>(n);
        }
        if (dropoutCounter[0] == 0 && dropoutCounter[1] == 0 && --dropoutIntervalCounter <= 0)
        {
            dropoutCounter[0] = static_cast<std::int32_t>((randomUnipolar() * dropoutLengthRange + dropoutLengthMin) * fs);
            dropoutCounter[1] = stereo > 0.5f ? static_cast<std::int32_t>((randomUnipolar() * dropoutLengthRange + dropoutLengthMin) * fs)
                                              : dropoutCounter[0];
            dropoutIntervalCounter = static_cast<std::int32_t>((randomUnipolar() * dropoutIntervalRange + dropoutIntervalMin) * fs);
        }
        varyLevel += varyStep;
        const float d = currentDepth.advance();
        const float dropDepth = currentDropoutDepth.advance();

        smoothToward(smoothedFastRate, driftingFastRate, k);
        smoothToward(smoothedSlowRate, driftingSlowRate, k);
        fastIncrement = smoothedFastRate * inverseSampleRate;
        slowIncrement = inverseSampleRate * smoothedSlowRate;
        smoothToward(currentFastStereoOffset, fastStereoOffset, k);
        smoothToward(currentSlowStereoOffset, slowStereoOffset, k);
        smoothToward(currentBalance, balance, k);

        for (int c = 0; c < 2; ++c)
        {
            if (dropoutCounter[c] > 0)
                --dropoutCounter[c];
            const float target = dropoutCounter[c] > 0 ? 0.0f : 1.0f;
            dropoutEnvelope[c] += (target - dropoutEnvelope[c]) * dropoutCoefficient;
        }
        snapWhenClose(smoothedFastRate, driftingFastRate);
        snapWhenClose(smoothedSlowRate, driftingSlowRate);
        snapWhenClose(currentFastStereoOffset, fastStereoOffset);
        snapWhenClose(currentSlowStereoOffset, slowStereoOffset);
        snapWhenClose(currentBalance, balance);

        const float b = currentBalance;
        fastWeight = b < 0.5f ? d : (2.0f - 2.0f * b) * d;
        slowWeight = b < 0.5f ? 2.0f * b * d : d;
        const float aFast = fastWeight * varyLevel * d;
        const float aSlow = slowWeight * varyLevel * d;

        fastPhase += fastIncrement;
        wrapPhase(fastPhase);
        float fastRight = currentFastStereoOffset + fastPhase;
        wrapPhase(fastRight);
        slowPhase += slowIncrement;
        wrapPhase(slowPhase);
        float slowRight = currentSlowStereoOffset + slowPhase;
        wrapPhase(slowRight);

        const float gainL = (1.0f - aFast + aFast * lfoValue(fastPhase)) * (1.0f - aSlow + aSlow * lfoValue(slowPhase)) *
                            (1.0f - dropDepth + dropDepth * dropoutEnvelope[0]);
        const float gainR = (1.0f - aFast + aFast * lfoValue(fastRight)) * (1.0f - aSlow + aSlow * lfoValue(slowRight)) *
                            (1.0f - dropDepth + dropDepth * dropoutEnvelope[1]);
        const float l = inL[i], r = inR[i];
        outL[i] = l * gainL;
        outR[i] = r * gainR;
    }
}
} // namespace Olvex::J5M

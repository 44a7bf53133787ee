#include "Maximizer.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const float weights[8] = {0.05539359f, 0.19825074f, 0.39358607f, 0.60641402f, 0.80174923f, 0.94460642f, 1.0f, 1.0f};

const xvParameterTypeFloat thresholdType("%.1f", "dB", -40.0f, 0.0f);
const xvParameterTypeFloat ceilingType("%.1f", "dB FS", -20.0f, 0.0f);
const xvParameterTypeFloat limiterThresholdType("%.1f", "dB", -12.0f, 36.0f);
const xvParameterTypeFloat limiterCeilingType("%.1f", "dB", -24.0f, 0.0f);
const xvParameterTypeSquared lookAheadType("%.1f", "ms", 0.0f, 20.0f);
const xvParameterTypeExp releaseType("s", nullptr, 0.01f, 10.0f);
const xvParameterTypeString kneeType("Hard|Soft");
const xvParameterTypeExp lowMonoType("Hz", nullptr, 10.0f, 1000.0f);

const ParameterRow rows[] = {
    {"Threshold", "Threshold", &thresholdType, nullptr, 0, 0, 0.5f, 0},
    {"Ceiling", "Ceiling", &ceilingType, nullptr, 1, 0, 0.75f, 0},
    {"LookAhead", "LookAhead", &lookAheadType, nullptr, 2, 0, 0.0f, 0},
    {"Release", "Release", &releaseType, nullptr, 3, 0, 0.5f, 0},
    {"Knee", "Knee", &kneeType, nullptr, 4, 0, 0.0f, 2},
    {"LowMono", "LF Mono", &lowMonoType, nullptr, 5, 0, 0.0f, 0},
};
const ParameterRow limiterRows[] = {
    {"Threshold", "Threshold", &limiterThresholdType, nullptr, 0, 0, 0.5f, 0},
    {"Ceiling", "Ceiling", &limiterCeilingType, nullptr, 1, 0, 0.75f, 0},
};
} // namespace

Maximizer::Maximizer(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

const xvParameterInfo* Maximizer::getParameterInfo(std::int64_t index) const noexcept
{
    if ((index == 0 || index == 1) && !maximizerMode.load(std::memory_order_relaxed))
        return &limiterRows[index];
    return xvDSP::getParameterInfo(index);
}

std::int32_t Maximizer::latencyFor(float n) const noexcept
{
    const auto la = static_cast<std::int32_t>(0.02f * std::max(0.0f, sampleRate) * n * n);
    return 8 * std::max(1, la / 8);
}

void Maximizer::updateLevels() noexcept
{
    const float nT = value(threshold);
    const float nC = value(ceiling);
    if (maximizerMode.load(std::memory_order_relaxed))
    {
        ceilingTarget = std::exp((1.0f - nC) * -2.3026f) * 0.99f;
        driveTarget = std::exp((1.0f - nT) * 4.60517f);
    }
    else
    {
        driveTarget = gainOfDecibelsByProduct(limiterThresholdType.normalisedToValue(nT));
        ceilingTarget = gainOfDecibelsByProduct(limiterCeilingType.normalisedToValue(nC) - 0.1f);
    }
}

void Maximizer::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index)
    {
    case threshold:
    case ceiling: updateLevels(); break;
    case lookAhead:
        zeroLatency = n < 0.1f;
        segment = latencyFor(n) / 8;
        latency.store(8 * segment, std::memory_order_relaxed);
        break;
    case release: releaseCoef = coefficientOfRate(std::exp(4.5f - 4.5f * n), fs); break;
    case knee: kneeAdd = kneeType.normalisedToIndex(n) != 0 ? 1.0f : 0.0f; break;
    case lowMono: lowMonoCoef = onePoleCoefficient((n < 0.01f ? 1.0f : lowMonoType.normalisedToValue(n)) / fs); break;
    default: break;
    }
}

void Maximizer::resetMeters() noexcept
{
    meters.clear();
    rmsMeters.clear();
    reduction.reset();
}

bool Maximizer::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = std::max(0.0f, sampleRate);
    writeIndex = 0;
    // Room for the longest look-ahead (20 ms) and one chunk of new samples.
    const std::int32_t length = static_cast<std::int32_t>(0.022f * fs) + static_cast<std::int32_t>(chunkLimit()) + 1;
    if (length != bufferLength || !delayA)
    {
        delayA = std::make_unique<float[]>(static_cast<std::size_t>(length));
        delayB = std::make_unique<float[]>(static_cast<std::size_t>(length));
        bufferLength = length;
    }
    std::fill_n(delayA.get(), bufferLength, 0.0f);
    std::fill_n(delayB.get(), bufferLength, 0.0f);
    if (scanLength != static_cast<std::int32_t>(chunkLimit()) || !scan)
    {
        scanLength = static_cast<std::int32_t>(chunkLimit());
        scan = std::make_unique<float[]>(static_cast<std::size_t>(scanLength));
    }
    const auto window = static_cast<std::int32_t>(0.7f * fs);
    inputWindow.resize(window);
    outputWindow.resize(window);
    tailLength = window;
    segmentCounter = 0;
    gainSmoothed = rampGain = 1.0f;
    rampStep = 0.0f;
    peakHold = 0.0f;
    lastMid = 0.0f;
    tapFraction = 0.0f;
    zeroLatencyDecay = fs > 0.0f ? coefficientOfRate(4447.065f, fs) : 1.0f;
    side1 = side2 = 0.0f;
    std::fill_n(stages, 8, 0.0f);
    reapplyParameters();
    drive.snap(driveTarget);
    ceilingGlide.snap(ceilingTarget);
    releaseActive = releaseCoef;
    tapOld = tapNew = std::min(latency.load(std::memory_order_relaxed), bufferLength - 1);
    resetMeters();
    return true;
}

bool Maximizer::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key == fourCC("LAH5"))
    {
        if (lookAheadLatched.exchange(true))
            return false;
        setParameter(lookAhead, 0.35f);
        return true;
    }
    if (key == fourCC("limt"))
    {
        if (!maximizerMode.exchange(false))
            return false;
        setParameter(threshold, 0.25f);
        setParameter(ceiling, 1.0f);
        notifyRowChanged(threshold);
        notifyRowChanged(ceiling);
        return true;
    }
    return false;
}

void Maximizer::readOutput(float& outL, float& outR, std::int32_t nextSlot, float& pol, float& por, float& outMax) noexcept
{
    const float a = delayA[static_cast<std::size_t>(tapOld)] + (delayA[static_cast<std::size_t>(tapNew)] - delayA[static_cast<std::size_t>(tapOld)]) * tapFraction;
    const float b = delayB[static_cast<std::size_t>(tapOld)] + (delayB[static_cast<std::size_t>(tapNew)] - delayB[static_cast<std::size_t>(tapOld)]) * tapFraction;
    const float g = gainSmoothed * ceilingGlide.advance();
    outL = a * g;
    outR = b * g;
    pol = std::max(pol, std::fabs(outL));
    por = std::max(por, std::fabs(outR));
    outMax = std::max(outMax, outputWindow.push((outL + outR) * 0.5f));
    if (--tapOld < 0)
        tapOld = bufferLength - 1;
    if (--tapNew < 0)
        tapNew = bufferLength - 1;
    tapFraction += 0.001f;
    if (tapFraction >= 1.0f)
    {
        tapFraction -= 1.0f;
        tapOld = tapNew;
        tapNew = (latency.load(std::memory_order_relaxed) + nextSlot) % bufferLength;
    }
}

void Maximizer::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (lookAheadPending.exchange(false, std::memory_order_relaxed))
        setParameter(lookAhead, 0.35f);
    if (silenceTail(flags, frames))
    {
        drive.snap(driveTarget);
        ceilingGlide.snap(ceilingTarget);
        releaseActive = releaseCoef;
        rampGain = 1.0f;
        rampStep = 0.0f;
        inputWindow.clear();
        outputWindow.clear();
        resetMeters();
        return;
    }
    if (!delayA || !scan)
        return;
    frames = std::min<std::int64_t>(frames, scanLength);
    drive.begin(driveTarget, smoothingFactor);
    ceilingGlide.begin(ceilingTarget, smoothingFactor);
    const bool maxMode = maximizerMode.load(std::memory_order_relaxed);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float pil = 0.0f, pir = 0.0f, pol = 0.0f, por = 0.0f;
    float inMax = rmsMeters.input.load(std::memory_order_relaxed);
    float outMax = rmsMeters.output.load(std::memory_order_relaxed);
    float hold = reduction.get();

    // Stage 1: drive, side filter and the delay line, for the whole block.
    const std::int32_t firstSlot = writeIndex;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float dr = drive.advance();
        float l = inL[i], r = inR[i];
        if (maxMode)
        {
            pil = std::max(pil, std::fabs(l));
            pir = std::max(pir, std::fabs(r));
            inMax = std::max(inMax, inputWindow.push((l + r) * 0.5f));
            l *= dr;
            r *= dr;
        }
        else
        {
            l *= dr;
            r *= dr;
            pil = std::max(pil, std::fabs(l));
            pir = std::max(pir, std::fabs(r));
            inMax = std::max(inMax, inputWindow.push((l + r) * 0.5f));
        }
        const float s = l - r;
        side1 += (s + 1e-8f - side1) * lowMonoCoef;
        const float h = s - (side1 + side2);
        side2 += lowMonoCoef * h;
        const float m = l + r;
        const float scale = maxMode ? 1.0f : 0.5f;
        delayA[static_cast<std::size_t>(writeIndex)] = (m + h) * scale;
        delayB[static_cast<std::size_t>(writeIndex)] = (m - h) * scale;
        if (--writeIndex < 0)
            writeIndex = bufferLength - 1;
    }
    const auto slotOf = [this, firstSlot](std::int64_t i) {
        std::int64_t s = firstSlot - i;
        s %= bufferLength;
        return static_cast<std::int32_t>(s < 0 ? s + bufferLength : s);
    };

    if (zeroLatency)
    {
        float env = 0.0f;
        for (std::int64_t i = frames - 1; i >= 0; --i)
        {
            const std::int32_t slot = slotOf(i);
            env = std::max({std::fabs(delayA[static_cast<std::size_t>(slot)]), std::fabs(delayB[static_cast<std::size_t>(slot)]),
                            env + (1e-8f - env) * zeroLatencyDecay});
            scan[static_cast<std::size_t>(i)] = env;
        }
        for (std::int64_t i = 0; i < frames; ++i)
        {
            const float p = scan[static_cast<std::size_t>(i)] + kneeAdd;
            const float target = p > 1.0f ? 1.0f / p : 1.0f;
            if (gainSmoothed > target)
            {
                gainSmoothed = target;
                releaseActive = releaseCoef;
            }
            else
                gainSmoothed += (target - gainSmoothed) * releaseActive;
            hold = std::min(hold, gainSmoothed);
            readOutput(outL[i], outR[i], slotOf(i), pol, por, outMax);
        }
    }
    else
    {
        const float segmentFrames = static_cast<float>(segment);
        for (std::int64_t i = 0; i < frames; ++i)
        {
            const std::int32_t slot = slotOf(i);
            const float a = delayA[static_cast<std::size_t>(slot)];
            const float b = delayB[static_cast<std::size_t>(slot)];
            if (lastMid * (a + b) < 0.0f)
                releaseActive = releaseCoef;
            lastMid = a + b;
            peakHold = std::max({peakHold, std::fabs(a), std::fabs(b)});
            // >= rather than ==: a shorter segment set mid-count still closes the segment.
            if (++segmentCounter >= segment)
            {
                const float p = peakHold + kneeAdd;
                peakHold = 0.0f;
                const float t = p > 1.0f ? 1.0f / p - 1.0f : 0.0f;
                for (int k = 0; k < 7; ++k)
                    stages[k] = std::min(weights[k] * t, stages[k + 1]);
                stages[7] = t;
                rampStep = (stages[0] + 1.0f - rampGain) / segmentFrames;
                hold = std::min(hold, gainSmoothed);
                segmentCounter = 0;
            }
            rampGain += rampStep;
            if (gainSmoothed > rampGain)
            {
                gainSmoothed = rampGain;
                releaseActive = 0.0f;
            }
            else
                gainSmoothed += (rampGain - gainSmoothed) * releaseActive;
            readOutput(outL[i], outR[i], slotOf(i + 1), pol, por, outMax);
        }
    }
    meters.raise(pil, pir, pol, por);
    rmsMeters.input.store(inMax, std::memory_order_relaxed);
    rmsMeters.output.store(outMax, std::memory_order_relaxed);
    reduction.set(hold);
}

const void* Maximizer::getData(std::int32_t key, std::int64_t* outSize)
{
    const void* result = nullptr;
    if (meters.read(key, meterValue) || rmsMeters.read(key, meterValue))
        result = &meterValue;
    else if (key == fourCC("rmet"))
    {
        meterValue = reduction.read(false);
        result = &meterValue;
    }
    else if (key == fourCC("ltcy"))
    {
        if (!lookAheadLatched.exchange(true))
            lookAheadPending.store(true, std::memory_order_relaxed);
        latencyValue = lookAheadPending.load(std::memory_order_relaxed) ? latencyFor(0.35f) : latency.load(std::memory_order_relaxed);
        result = &latencyValue;
    }
    if (outSize)
        *outSize = result ? 4 : 0;
    return result;
}
} // namespace Olvex::J5M

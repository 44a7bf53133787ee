#include "DeEsserPro.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared detectType("%.0f", "Hz", 1200.0f, 10000.0f);
const xvParameterTypeString modeType("Highpass|Bandpass");
const xvParameterTypeOnOff onOffType;
const xvParameterTypeFloat thresholdType("%.1f", "dB", -60.0f, 0.0f);
const xvParameterTypeFloat suppressionType("%.1f", "dB", 0.0f, -48.0f);
const xvParameterTypeSquared suppressType("%.0f", "Hz", 20.0f, 6000.0f);
const xvParameterTypeFloat attType("%.0f", "ms", 1.0f, 50.0f);
const xvParameterTypeFloat relType("%.0f", "ms", 10.0f, 200.0f);
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 6.0f);

const ParameterRow rows[] = {
    {"DetectFreq", "Detect Freq", &detectType, nullptr, 0, 0, 0.5f, 0},
    {"DetectMode", "Detect Mode", &modeType, nullptr, 1, 0, 0.0f, 0},
    {"Audition", "Audition", &onOffType, nullptr, 2, 0, 0.0f, 0},
    {"Threshold", "Threshold", &thresholdType, nullptr, 3, 0, 0.5f, 0},
    {"Suppression", "Suppression", &suppressionType, nullptr, 4, 0, 0.1875f, 0},
    {"SupprFreq", "Suppress Freq", &suppressType, nullptr, 5, 0, 0.4048f, 0},
    {"Att", "Att", &attType, nullptr, 6, 0, 0.0f, 0},
    {"Rel", "Rel", &relType, nullptr, 7, 0, 0.105f, 0},
    {"Level", "Level", &levelType, nullptr, 8, 0, 0.707f, 0},
};
} // namespace

DeEsserPro::DeEsserPro(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, count, count); }

void DeEsserPro::designDetector(bool clear) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    if (bandpassMode)
        detectA.setBandpass(clear, detectHz, 1.2f, 1.0f, fs);
    else
        detectA.setHighpass(clear, detectHz, 0.5f, 1.0f, fs);
    detectB.copyFrom(detectA, clear);
}

void DeEsserPro::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index)
    {
    case detectFreq:
        detectHz = detectType.normalisedToValue(n);
        designDetector(false);
        break;
    case detectMode:
        bandpassMode = n > 0.5f;
        setParameter(detectFreq, value(detectFreq));
        break;
    case audition: auditionOn = n > 0.5f; break;
    case threshold: thresholdDb = thresholdType.normalisedToValue(n); break;
    case suppression: suppressionFloor = gainOfDecibels(suppressionType.normalisedToValue(n)); break;
    case supprFreq:
        suppressHz = suppressType.normalisedToValue(n);
        suppressFilter.setLowpass(false, suppressHz, 0.4f, 1.0f, fs);
        break;
    case att: attackCoef = onePoleCoefficient(0.25f / (framesOfMilliseconds(attType.normalisedToValue(n), fs))); break;
    case rel: releaseCoef = onePoleCoefficient(0.25f / (framesOfMilliseconds(relType.normalisedToValue(n), fs))); break;
    case level: levelTarget = 2.0f * n * n; break;
    default: break;
    }
}

bool DeEsserPro::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const auto length = static_cast<std::int32_t>(0.005f * fs + 1.0f);
    if (length != ringLength || !delayL)
    {
        delayL = std::make_unique<float[]>(static_cast<std::size_t>(length));
        delayR = std::make_unique<float[]>(static_cast<std::size_t>(length));
        ringLength = length;
    }
    std::fill_n(delayL.get(), ringLength, 0.0f);
    std::fill_n(delayR.get(), ringLength, 0.0f);
    writeIndex = 0;
    reapplyParameters();
    designDetector(true);
    referenceFilter.setLowpass(true, 300.0f, 1.0f, 1.0f, fs);
    suppressFilter.setLowpass(true, suppressHz, 0.4f, 1.0f, fs);
    std::fill_n(envelopes, 4, 0.0f);
    detectLevel.store(0.0f, std::memory_order_relaxed);
    holdSamples = static_cast<std::int32_t>(0.025f * fs);
    rampStep = holdSamples > 0 ? 1.0f / static_cast<float>(holdSamples) : 1.0f;
    holdCounter = 0;
    delaySamples = std::min(static_cast<std::int32_t>(0.005f * fs), ringLength - 1);
    levelRamp.snap(levelTarget);
    outputL.clear();
    outputR.clear();
    gainMeter.reset();
    gainState = 1.0f;
    return true;
}

void DeEsserPro::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames) || !delayL)
        return;
    levelRamp.begin(levelTarget, smoothingFactor);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float pol = 0.0f, por = 0.0f, detected = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float lv = levelRamp.advance();
        const float l = inL[i];
        const float r = inR[i];
        delayL[static_cast<std::size_t>(writeIndex)] = l;
        delayR[static_cast<std::size_t>(writeIndex)] = r;

        float aL, aR, dL, dR, fL, fR;
        // A 1e-8 offset at each section's input keeps the recursions off denormal numbers.
        detectA.processStereoSmoothed(&aL, &aR, l + 1e-8f, r + 1e-8f);
        detectB.processStereoSmoothed(&dL, &dR, aL + 1e-8f, aR + 1e-8f);
        referenceFilter.processStereo(&fL, &fR, l + 1e-8f, r + 1e-8f);
        const float mags[4] = {std::fabs(dL), std::fabs(dR), std::fabs(fL), std::fabs(fR)};
        for (int k = 0; k < 4; ++k)
            envelopes[k] += (mags[k] - envelopes[k]) * (mags[k] > envelopes[k] ? attackCoef : releaseCoef);
        detected = std::max(envelopes[0], envelopes[1]);

        const float over = decibelsOfGain(detected) - thresholdDb;
        const float target = over > 0.0f ? gainOfDecibels(-over) : 1.0f;
        if (target < gainState)
        {
            if (holdSamples < 1)
            {
                holdCounter = 0;
                gainState = target + rampStep;
            }
            else
            {
                gainState = target;
                holdCounter = holdSamples - 1;
            }
        }
        else if (holdCounter > 0)
            --holdCounter;
        else
            gainState += rampStep;
        gainState = std::clamp(gainState, 0.0f, 1.0f);
        if (gainState < suppressionFloor)
            gainState = suppressionFloor;

        std::int32_t readIndex = writeIndex + delaySamples;
        if (readIndex >= ringLength)
            readIndex -= ringLength;
        const float xL = delayL[static_cast<std::size_t>(readIndex)];
        const float xR = delayR[static_cast<std::size_t>(readIndex)];
        if (--writeIndex < 0)
            writeIndex = ringLength - 1;
        float lowL, lowR;
        suppressFilter.processStereoSmoothed(&lowL, &lowR, xL + 1e-8f, xR + 1e-8f);
        float ol, orr;
        if (auditionOn)
        {
            ol = dL * lv;
            orr = dR * lv;
        }
        else
        {
            ol = lv * (lowL + gainState * (xL - lowL));
            orr = lv * (lowR + gainState * (xR - lowR));
        }
        outL[i] = ol;
        outR[i] = orr;
        pol = std::max(pol, std::fabs(ol));
        por = std::max(por, std::fabs(orr));
    }
    outputL.raise(pol);
    outputR.raise(por);
    detectLevel.store(detected, std::memory_order_relaxed);
    gainMeter.set(gainState); // the latest gain; a read moves it halfway back to 1
}

const void* DeEsserPro::getData(std::int32_t key, std::int64_t* outSize)
{
    bool known = true;
    if (key == fourCC("envF"))
    {
        const float v = detectLevel.load(std::memory_order_relaxed);
        detectLevel.store(0.5f * v, std::memory_order_relaxed);
        meterValue = levelMeterValue(v);
    }
    else if (key == fourCC("omtl"))
        meterValue = outputL.read();
    else if (key == fourCC("omtr"))
        meterValue = outputR.read();
    else if (key == fourCC("rmet"))
        meterValue = gainMeter.read(true);
    else
        known = false;
    if (outSize)
        *outSize = known ? 4 : 0;
    return known ? &meterValue : nullptr;
}
} // namespace Olvex::J5M

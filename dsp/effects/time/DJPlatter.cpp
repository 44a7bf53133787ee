#include "DJPlatter.h"

#include "dsp/core/Denormals.h"
#include "dsp/core/GlideSnap.h"
#include "dsp/core/TempoTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypeString modeType("Backspin|Stop");
const xvParameterTypeString beatsType("Beats 1/4|Beats 1/2|Beats 1|Beats 2|Beats 4|Beats 8");
const xvParameterTypeString beatsTypeStop("Beats 1/4|Beats 1/2|Beats 1|Beats 2|Beats 4|Beats 8");
constexpr float beatValues[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
const xvParameterTypeString spinupType("Slow|Mid|Fast");
constexpr float spinTimes[] = {0.7f, 0.3f, 0.1f};
const xvParameterTypeBiPercent curveType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeFloat startSpeedType("%.0f", "%", 100.0f, 800.0f);
const xvParameterTypeString noStartSpeedType("--");
const xvParameterTypeFloat hpType("%.0f", "Hz", 20.0f, 80.0f);

const ParameterRow rows[] = {
    {"On", "On", &onOffType, nullptr, 0, 0, 0.0f, 0},
    {"Mode", "Mode", &modeType, nullptr, 1, 0, 0.0f, 0},
    {"Beats", "Beats", &beatsType, nullptr, 2, 0, 0.5f, 0},
    {"Spinup", "Spinup", &spinupType, nullptr, 3, 0, 0.0f, 0},
    {"Curve", "Curve", &curveType, nullptr, 4, 0, 0.5f, 0},
    {"StartSpeed", "StartSpeed", &startSpeedType, nullptr, 5, 0, 0.1428f, 0},
    {"HP", "HP", &hpType, nullptr, 6, 0, 0.5f, 0},
};
// The rows that Stop shows instead, process-wide.
const ParameterRow stopBeatsRow = {"Beats", "Beats", &beatsTypeStop, nullptr, 2, 0, 0.5f, 0};
const ParameterRow stopStartSpeedRow = {"StartSpeed", "StartSpeed", &noStartSpeedType, nullptr, 5, 0, 0.1428f, 0};

constexpr float recordScale = 3276.8f;
constexpr float playScale = 0.000305175781f; // 1 / 3276.8
} // namespace

std::int16_t DJPlatter::toRecording(float x) noexcept
{
    const float v = x * recordScale;
    if (!(v == v))
        return 0;
    return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

DJPlatter::DJPlatter(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, primaryCount, parameterCount);
}

const xvParameterInfo* DJPlatter::getParameterInfo(std::int64_t index) const noexcept
{
    const bool stopMode = value(modeIndex) > 0.5f;
    if (index == startSpeedIndex && stopMode)
        return &stopStartSpeedRow;
    if (index == beats && stopMode)
        return &stopBeatsRow;
    return EffectFrame::getParameterInfo(index);
}

void DJPlatter::updateEnvelopeRate() noexcept
{
    stopSeconds = static_cast<float>(secondsPerBeatOfTempo(tempo())) * beatValues[beatsItem];
    envelopeStep = sampleRate > 0.0f ? 1.0f / (stopSeconds * sampleRate) : 0.0f;
}

void DJPlatter::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case on:
    {
        const bool now = n > 0.5f;
        if (now && !isOn)
        {
            if (mixPosition == 0.0f && mixSlope == 0.0f)
                startRequest = true;
            mixSlope = slopeMagnitude;
        }
        else if (!now && isOn)
            mixSlope = -slopeMagnitude;
        isOn = now;
        break;
    }
    case modeIndex:
        mode = std::clamp(modeType.normalisedToIndex(n), 0, 1);
        setParameter(beats, value(beats));
        setParameter(startSpeedIndex, value(startSpeedIndex));
        setParameter(spinup, value(spinup));
        setParameter(curve, mode == backspin ? 2.0f / 3.0f : 1.0f / 3.0f);
        break;
    case beats:
        beatsItem = std::clamp(beatsType.normalisedToIndex(n), 0, 5);
        updateEnvelopeRate();
        break;
    case spinup:
        spinSeconds = spinTimes[std::clamp(spinupType.normalisedToIndex(n), 0, 2)];
        backspinRate = sampleRate > 0.0f ? (startSpeed + 1.0f) / (spinSeconds * sampleRate) : 0.0f;
        break;
    case curve:
        if (n > 0.5f)
        {
            const float c = 2.0f * (n - 0.5f);
            curvePower = 3.0f * c * c + 1.0f;
        }
        else
        {
            const float c = 2.0f * (0.5f - n);
            curvePower = 1.0f / (3.0f * c * c + 1.0f);
        }
        break;
    case startSpeedIndex:
        startSpeed = startSpeedType.normalisedToValue(n) * 0.01f;
        setParameter(spinup, value(spinup));
        break;
    case hp: highPassHz = hpType.normalisedToValue(n); break;
    default: break;
    }
}

bool DJPlatter::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const auto length = std::max<std::int32_t>(2, static_cast<std::int32_t>(18.5f * sampleRate));
    if (length != recordingLength)
    {
        recording[0] = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(length));
        recording[1] = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(length));
        recordingLength = length;
    }
    std::memset(recording[0].get(), 0, sizeof(std::int16_t) * static_cast<std::size_t>(length));
    std::memset(recording[1].get(), 0, sizeof(std::int16_t) * static_cast<std::size_t>(length));
    writeIndex = 0;
    readPosition = 0.0f;
    slopeMagnitude = 1.0f / (0.005f * sampleRate);
    startRequest = false;
    speedCoefficient = onePoleCoefficient(100.0f * inverseSampleRate);
    speedTarget = speed = 1.0f;
    reapplyParameters();
    highPass.setHighpass(true, highPassHz, sampleRate);
    mixPosition = isOn ? 1.0f : 0.0f;
    envelopeStep = 0.0f; // still until a tempo or a Mode or Beats change
    mixSlope = 0.0f;
    envelopePosition = 0.0f;
    startValue = 1.0f;
    wetTarget = wetGain = 1.0f;
    return true;
}

void DJPlatter::tempoChanged(std::int32_t, double) noexcept { updateEnvelopeRate(); }

void DJPlatter::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (flags != nullptr && !(*flags & xvProcessFlags::inputSilent))
        *flags &= ~xvProcessFlags::outputSilent;
    if (startRequest)
    {
        startRequest = false;
        readPosition = static_cast<float>(writeIndex);
        if (mode == stop)
            startValue = 1.0f;
        else
        {
            backspinRamp = 1.0f;
            backspinPhase = true;
            startValue = -startSpeed;
        }
        speedTarget = startValue;
        envelopePosition = 0.0f;
        wetTarget = wetGain = 1.0f;
        highPass.setHighpass(true, highPassHz, sampleRate);
    }
    snapWhenClose(speed, speedTarget);
    snapWhenClose(wetGain, wetTarget);

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const auto length = static_cast<float>(recordingLength);
    std::int16_t* recL = recording[0].get();
    std::int16_t* recR = recording[1].get();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float xL = inL[i], xR = inR[i];
        mixPosition += mixSlope;
        if (mixSlope > 0.0f && mixPosition >= 1.0f)
        {
            mixPosition = 1.0f;
            mixSlope = 0.0f;
        }
        else if (mixSlope < 0.0f && mixPosition <= 0.0f)
        {
            mixPosition = 0.0f;
            mixSlope = 0.0f;
        }
        speed += (speedTarget - speed) * speedCoefficient;

        recL[writeIndex] = toRecording(xL);
        recR[writeIndex] = toRecording(xR);
        if (++writeIndex >= recordingLength)
            writeIndex = 0;

        if (isOn)
        {
            const float old = readPosition;
            readPosition += speed;
            if (readPosition >= length)
                readPosition -= length;
            else if (readPosition < 0.0f)
                readPosition += length;
            if (!(readPosition >= 0.0f && readPosition < length))
                readPosition = 0.0f;
            auto k = static_cast<std::int32_t>(old);
            k = std::clamp(k, 0, recordingLength - 1);
            const std::int32_t k1 = k + 1 < recordingLength ? k + 1 : 0;
            const float f = old - static_cast<float>(k);
            const float l = (recL[k] + (recL[k1] - recL[k]) * f) * playScale;
            const float r = (recR[k] + (recR[k1] - recR[k]) * f) * playScale;
            float hl, hr;
            highPass.processStereo(&hl, &hr, l, r);
            wetGain += (wetTarget - wetGain) * speedCoefficient;
            outL[i] = xL * (1.0f - mixPosition) + wetGain * mixPosition * hl;
            outR[i] = xR * (1.0f - mixPosition) + wetGain * mixPosition * hr;
        }
        else
        {
            outL[i] = xL;
            outR[i] = xR;
        }

        if (isOn || mixSlope != 0.0f)
        {
            if (backspinPhase)
            {
                speedTarget = backspinRamp;
                backspinRamp -= backspinRate;
                if (backspinRamp < startValue)
                    backspinPhase = false;
            }
            else
            {
                envelopePosition += envelopeStep;
                const float v = envelopePosition < 1.0f ? 1.0f - std::pow(envelopePosition, curvePower) : 0.0f;
                if (v == 0.0f)
                    speedTarget = wetTarget = 0.0f;
                else
                    speedTarget = v * startValue;
            }
        }
    }
    // The speed glide and the high-pass settle towards zero after a stop; no subnormals.
    for (float& s : highPass.state)
        flushTiny(s);
    flushTiny(speed);
    flushTiny(wetGain);
}
} // namespace Olvex::J5M

#include "ProDelay.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/Denormals.h"
#include "dsp/core/TimeConstants.h"
#include "dsp/core/xvEvent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
void copyText(char* out, std::size_t capacity, const char* text) noexcept
{
    if (!out || capacity == 0)
        return;
    std::strncpy(out, text, capacity - 1);
    out[capacity - 1] = '\0';
}

const xvParameterTypeString modeList("Digital|Analog");
const xvParameterTypeString tapModeList("Single|Dual|Cross");
const xvParameterTypeString modulationList("Wobble|Chorus|Stereo");
const xvParameterTypeString divisionList("1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4");
const float divisionBeats[20] = {1.0f / 8, 1.0f / 6, 3.0f / 16, 1.0f / 4, 1.0f / 3, 3.0f / 8, 1.0f / 2, 2.0f / 3, 3.0f / 4, 1.0f,
                                 4.0f / 3, 3.0f / 2, 2.0f,      5.0f / 2, 3.0f,     7.0f / 2, 4.0f,     5.0f,     6.0f,     8.0f};
const xvParameterTypeString dashList("-");
const ProDelay::ParameterInfo_PD_DelayTime freeTimeType;
const ProDelay::xvParameterTypeLFORate lfoRateType;
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeFloat spreadType("%.0f", "ms", 0.0f, 50.0f);
const xvParameterTypeFloat feedbackType("%.0f", "%", 0.0f, 150.0f);
const xvParameterTypeExp fdbkHPType("Hz", nullptr, 20.0f, 6000.0f);
const xvParameterTypeExp fdbkLPType("Hz", nullptr, 200.0f, 20000.0f);
const xvParameterTypeExp resoFreqType("Hz", nullptr, 100.0f, 10000.0f);
const xvParameterTypeFloat diffSizeType("%.0f", "ms", 0.0f, 100.0f);
const xvParameterTypeStyleMix balanceStyle("F", "S");
const xvParameterTypeExp envReleaseType("s", nullptr, 0.1f, 20.0f);
const xvParameterTypeExp eqFreqType("Hz", "%.0f", 100.0f, 10000.0f);
const xvParameterTypeExp eqQType("", "%.1f", 0.3f, 10.0f);
const xvParameterTypeFloat eqGainType("%.1f", "dB", -12.0f, 12.0f);
const xvParameterTypePan panType;

const ParameterRow rows[ProDelay::count] = {
    {"Mode", "Mode", &modeList, "", 0, 0, 1.0f, 0},
    {"TapMode", "Tap Mode", &tapModeList, "", 1, 0, 0.0f, 0},
    {"Sync", "Sync", &onOffType, "", 2, 0, 0.0f, 0},
    {"Time", "Time", &freeTimeType, "", 3, 0, 0.44f, 0},
    {"Time2", "Time 2", &spreadType, "", 4, 0, 0.0f, 0},
    {"TapWidth", "Tap Width", &percentType, "", 5, 0, 1.0f, 0},
    {"Feedback", "Feedback", &feedbackType, nullptr, 6, 0, 0.4f, 0},
    {"FdbkHP", "Fdbk HP", &fdbkHPType, nullptr, 7, 0, 0.0f, 0},
    {"FdbkLP", "Fdbk LP", &fdbkLPType, nullptr, 8, 0, 1.0f, 0},
    {"FdbkFilterReso", "Fdbk Reso", &percentType, nullptr, 9, 0, 0.0f, 0},
    {"FdbkResoFreq", "Fdbk Reso Freq", &resoFreqType, nullptr, 10, 0, 0.5f, 0},
    {"FdbkLFO", "Fdbk Reso LFO", &percentType, nullptr, 11, 0, 0.0f, 0},
    {"FdbkLFORate", "Fdbk Reso LFO Rate", &lfoRateType, nullptr, 12, 0, 0.5f, 0},
    {"FdbkDist", "Fdbk Distort", &percentType, nullptr, 13, 0, 0.0f, 0},
    {"FdbkComp", "Fdbk Limit", &percentType, nullptr, 14, 0, 0.0f, 0},
    {"FdbkResetOn", "Fdbk Auto Clear", &onOffType, nullptr, 15, 0, 0.0f, 0},
    {"FdbkResetThresh", "Fdbk Clear Thresh", &percentType, nullptr, 16, 0, 0.5f, 0},
    {"DiffOn", "Diffusion On", &onOffType, nullptr, 17, 0, 1.0f, 0},
    {"DiffSize", "Diffusion Size", &diffSizeType, nullptr, 18, 0, 0.2f, 0},
    {"DiffDepth", "Diffusion Depth", &percentType, nullptr, 19, 0, 0.0f, 0},
    {"DiffStereo", "Diffusion Stereo", &onOffType, nullptr, 20, 0, 1.0f, 0},
    {"VibratoOn", "Mod On", &onOffType, nullptr, 21, 0, 1.0f, 0},
    {"VibratoMode", "Mod Mode", &modulationList, nullptr, 22, 0, 0.0f, 0},
    {"VibratoDepth", "Mod Depth", &percentType, nullptr, 23, 0, 0.0f, 0},
    {"VibratoBalance", "Mod Fast/Slow", &balanceStyle, nullptr, 24, 0, 0.5f, 0},
    {"EnvRel", "Env Release", &envReleaseType, nullptr, 25, 0, 0.5f, 0},
    {"EnvMax", "Env Ceiling", &percentType, nullptr, 26, 0, 1.0f, 0},
    {"EnvTimeOn", "Time Mod On", &onOffType, nullptr, 27, 0, 1.0f, 0},
    {"EnvTime", "Env to Rate", &biPercentType, nullptr, 28, 0, 0.5f, 0},
    {"EnvFdbkOn", "Fdbk Mod On", &onOffType, nullptr, 29, 0, 1.0f, 0},
    {"EnvFdbk", "Env to Fdbk", &biPercentType, nullptr, 30, 0, 0.5f, 0},
    {"EnvMixOn", "Mix Mod On", &onOffType, nullptr, 31, 0, 1.0f, 0},
    {"EnvMix", "Env to Mix", &biPercentType, nullptr, 32, 0, 0.5f, 0},
    {"EQOn", "EQ On", &onOffType, nullptr, 33, 0, 1.0f, 0},
    {"EQFreq", "EQ Freq", &eqFreqType, nullptr, 34, 0, 0.5f, 0},
    {"EQQ", "EQ Q", &eqQType, nullptr, 35, 0, 0.2f, 0},
    {"EQGain", "EQ Gain", &eqGainType, nullptr, 36, 0, 0.5f, 0},
    {"HP", "Delay HP", &fdbkHPType, nullptr, 37, 0, 0.0f, 0},
    {"LP", "Delay LP", &fdbkLPType, nullptr, 38, 0, 1.0f, 0},
    {"Balance", "Delay Balance", &panType, "", 39, 0, 0.5f, 0},
    {"Width", "Delay Width", &percentType, nullptr, 40, 0, 1.0f, 0},
    {"Mix", "Delay Mix", &percentType, "", 41, 0, 0.5f, 0},
};
const ParameterRow syncedTimeRow{"Time", "Time", &divisionList, "", 3, 0, 0.44f, 0};
const ParameterRow dualTime2Row{"Time2", "Time 2", &freeTimeType, "", 4, 0, 0.0f, 0};
const ParameterRow syncedTime2Row{"Time2", "Time 2", &divisionList, "", 4, 0, 0.0f, 0};
const ParameterRow crossTime2Row{"Time2", "Time 2", &dashList, "", 4, 0, 0.0f, 0};

const float leftFactors[6] = {0.0173f, 0.13491f, 0.41376f, 0.578f, 0.6566666f, 0.943713f};
const float rightFactors[6] = {0.1173f, 0.18491f, 0.31376f, 0.538f, 0.6066666f, 0.993713f};

} // namespace

// Value types ----

ProDelay::ParameterInfo_PD_DelayTime::ParameterInfo_PD_DelayTime() noexcept : xvParameterTypeSquared("%.1f", "ms", 1.0f, 4000.0f) {}

void ProDelay::ParameterInfo_PD_DelayTime::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    const float v = normalisedToValue(n);
    char text[32];
    if (v < 999.5f)
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
    else
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v * 0.001f));
    copyText(out, capacity, text);
}

void ProDelay::ParameterInfo_PD_DelayTime::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    copyText(out, capacity, n < 0.5f ? "ms" : "s");
}

ProDelay::xvParameterTypeLFORate::xvParameterTypeLFORate() noexcept : xvParameterTypeExp("mHz", "%.0f", 10.0f, 5000.0f) {}

void ProDelay::xvParameterTypeLFORate::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    const float hz = normalisedToValue(n) * 0.001f;
    char text[32];
    if (hz >= 1.0f)
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(hz));
    else
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(hz * 1000.0f));
    copyText(out, capacity, text);
}

void ProDelay::xvParameterTypeLFORate::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    copyText(out, capacity, normalisedToValue(n) * 0.001f >= 1.0f ? "Hz" : "mHz");
}

// ProDelay ----

ProDelay::ProDelay(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : EffectFrame(parentNode, info), limiterL(this, info), limiterR(this, info), vibrato(this, info)
{
    initParameters(rows, count, count);
}

const xvParameterInfo* ProDelay::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == time)
        return synced ? &syncedTimeRow : &rows[time];
    if (index == time2)
    {
        if (tapModeValue == cross)
            return &crossTime2Row;
        if (tapModeValue == dual)
            return synced ? &syncedTime2Row : &dualTime2Row;
        return &rows[time2];
    }
    return xvDSP::getParameterInfo(index);
}

bool ProDelay::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != 43)
        return false;
    clearRequest = true;
    return true;
}

const void* ProDelay::getData(std::int32_t key, std::int64_t* outSize)
{
    const void* result = nullptr;
    if (key == fourCC("envF"))
    {
        envelopeValue = envelopeShown.load(std::memory_order_relaxed);
        result = &envelopeValue;
    }
    else if (key == fourCC("omtl") || key == fourCC("omtr"))
    {
        meterValue = (key == fourCC("omtl") ? meterL : meterR).read();
        result = &meterValue;
    }
    else if (key == fourCC("trig"))
    {
        int hold = triggerHold.load(std::memory_order_relaxed);
        envelopeValue = hold > 0 ? 1.0f : 0.0f;
        if (hold > 0)
            triggerHold.compare_exchange_strong(hold, hold - 1, std::memory_order_relaxed);
        result = &envelopeValue;
    }
    if (outSize)
        *outSize = result ? 4 : 0;
    return result;
}

int ProDelay::processEvent(const xvEvent* event) noexcept
{
    if (event && event->kind == 0xB0 && event->data1 == 120)
        clearRequest = true;
    return 1;
}

void ProDelay::tempoChanged(std::int32_t, double) noexcept
{
    samplesPerBeatValue = static_cast<float>(samplesPerBeat());
    if (synced)
        tapsPending = true;
}

float ProDelay::timeInSamples(float x) const noexcept
{
    if (!synced)
        return framesOfMilliseconds(1.0f + 3999.0f * x * x, sampleRate);
    const int item = std::clamp(divisionList.normalisedToIndex(x), 0, 19);
    float t = divisionBeats[item] * samplesPerBeatValue;
    for (int i = 0; lineLength != 0 && i < 64 && static_cast<std::int32_t>(t) > lineLength; ++i)
        t *= 0.5f;
    return t;
}

void ProDelay::updateTaps() noexcept
{
    tapsPending = false;
    const float w = value(tapWidth);
    const auto comp0 = static_cast<std::int32_t>(2.75f * diffSizeCurrent + 0.5f);
    const auto whole = [this](float t) { return static_cast<std::int32_t>(lengthToSamples(t, lineLength)); };
    std::int32_t a = 0, b = 0, c = 0, comp = 0;
    gainTarget[0] = gainTarget[3] = 1.0f;
    gainTarget[1] = gainTarget[2] = 1.0f - w;
    const float t = timeInSamples(timeEffective);
    if (tapModeValue == single)
    {
        const float spreadMs = spreadType.normalisedToValue(time2Effective);
        const float s = framesOfMilliseconds(spreadMs * 0.5f, sampleRate);
        const std::int32_t tL = whole(t - s);
        comp = std::max(0, tL >= comp0 ? comp0 : tL - 1);
        a = whole(t) - comp;
        b = tL - comp;
        c = whole(t + s) - comp;
        const float halfMs = spreadMs * 0.5f;
        if (halfMs < 5.0f)
        {
            const float k = 1.0f - 0.1f * (5.0f - halfMs) * diffDepthValue * (1.0f - w);
            gainTarget[0] = gainTarget[3] = k;
            gainTarget[1] = gainTarget[2] = (1.0f - w) * k;
        }
    }
    else if (tapModeValue == dual)
    {
        const std::int32_t t1 = whole(t), t2 = whole(timeInSamples(time2Effective));
        comp = std::min({comp0, t1, t2});
        a = b = t1 - comp;
        c = t2 - comp;
    }
    else
    {
        const std::int32_t t1 = whole(t);
        comp = std::min(comp0, t1);
        a = b = t1 - comp;
        c = 0;
        gainTarget[0] = gainTarget[1] = 1.0f;
        gainTarget[2] = gainTarget[3] = 0.0f;
    }
    // Every offset stays inside its line: an offset of L would land on the sample written one
    // frame ago, so the longest time is held at L - 1, which reads the oldest sample.
    const std::int32_t longest = std::max(0, lineLength - 1);
    taps[0].target = std::clamp(a, 0, longest);
    taps[1].target = std::clamp(b, 0, longest);
    taps[2].target = std::clamp(c, 0, longest);
    taps[3].target = std::clamp(comp, 0, std::max(0, compLength - 1));
    mainDelay = whole(t);
    if (chainLength > 0)
        for (int j = 0; j < AllpassChainLine::stages; ++j)
        {
            chainL.setDelay(j, diffSizeCurrent * leftFactors[j]);
            chainR.setDelay(j, diffSizeCurrent * (diffStereoCurrent ? rightFactors[j] : leftFactors[j]));
        }
}

void ProDelay::setResonance(bool reset) noexcept
{
    resonance.setPeak(reset, resonanceHz, std::sqrt(resonanceGain), 0.8f, 1.0f, sampleRate > 0.0f ? sampleRate : 44100.0f);
}

void ProDelay::setEq(bool reset) noexcept
{
    eq.setPeak(reset, eqFrequency, std::sqrt(eqGainLinear), eqQuality, 1.0f, sampleRate > 0.0f ? sampleRate : 44100.0f);
    eqPending = false;
}

void ProDelay::parameterChanged(std::int64_t index, float n) noexcept
{
    const xvParameterType* type = table[index].type;
    const float v = type->normalisedToValue(n);
    switch (index)
    {
    case mode:
        analog = n > 0.5f;
        clearRequest = true;
        break;
    case tapMode:
        tapModeValue = std::clamp(tapModeList.normalisedToIndex(n), 0, 2);
        setParameter(time, value(time));
        setParameter(time2, value(time2));
        clearRequest = true;
        break;
    case sync:
        synced = n >= 0.5f;
        setParameter(time, value(time));
        setParameter(time2, value(time2));
        break;
    case time: timeTarget = n; tapsPending = true; break;
    case time2: time2Target = n; tapsPending = true; break;
    case tapWidth: tapsPending = true; break;
    case feedbackRow: feedbackTarget = 1.5f * n; break;
    case fdbkHP: feedbackHighpass.setOnePoleHighpass(false, v, sampleRate > 0.0f ? sampleRate : 44100.0f); break;
    case fdbkLP:
        lowpassCoef = onePoleCoefficient(v * inverseSampleRate);
        lowBlend = v <= 6000.0f ? 1.0f : v <= 12000.0f ? 1.0f - 0.5f * (v - 6000.0f) / 6000.0f : 0.5f - 0.5f * (v - 12000.0f) / 8000.0f;
        break;
    case fdbkReso: resonanceGainTarget = 1.0f + 3.0f * n * n; break;
    case fdbkResoFreq: resonancePosition = n; break;
    case fdbkLFO: lfoDepth = 0.5f * n * n; break;
    case fdbkLFORate:
        lfoStepTarget = sampleRate > 0.0f ? static_cast<double>(v * 0.001f) * 2.0 * lfoGrid.period() / sampleRate : 0.0;
        break;
    case fdbkDist: distortionScale = 0.2f + 3.8f * (1.0f - n) * (1.0f - n); break;
    case fdbkComp: limiterScale = 0.05f + 3.95f * (1.0f - n); break;
    case fdbkResetOn: autoClear = n > 0.5f; break;
    case fdbkResetThresh: clearRatio = 1.0f + 4.0f * n * n; break;
    case diffOn:
        diffusionOn = n > 0.5f ? 1.0f : 0.0f;
        setParameter(diffDepth, value(diffDepth));
        break;
    case diffSize: diffSizeTarget = framesOfMilliseconds(v, sampleRate); break;
    case diffDepth:
        diffDepthValue = n * diffusionOn;
        tapsPending = true;
        break;
    case diffStereo: diffStereoTarget = n > 0.5f; break;
    case vibratoOn:
        vibratoOnValue = n > 0.5f ? 1.0f : 0.0f;
        setParameter(vibratoDepth, value(vibratoDepth));
        break;
    case vibratoMode:
    {
        static const float table3[3][3] = {{0, 0, 1}, {1, 1, 1}, {0, 1, 0}};
        const int item = std::clamp(modulationList.normalisedToIndex(n), 0, 2);
        std::copy_n(table3[item], 3, weights);
        break;
    }
    case vibratoDepth: vibrato.setParameter(DoubleVibrato::vibDepth, n * vibratoOnValue); break;
    case vibratoBalance: vibrato.setParameter(DoubleVibrato::vibWowFluttBal, n > 0.5f ? 0.8f + 0.4f * (n - 0.5f) : 1.6f * n); break;
    case envRel: releaseCoef = onePoleCoefficient(1.0f / (1.5f * v * std::max(1.0f, sampleRate))); break;
    case envMax: ceiling = n; break;
    case envTimeOn:
    case envFdbkOn:
    case envMixOn:
    {
        const int which = static_cast<int>((index - envTimeOn) / 2);
        envSwitch[which] = n > 0.5f ? 1.0f : 0.0f;
        setParameter(index + 1, value(index + 1));
        break;
    }
    case envTime:
    case envFdbk:
    case envMix:
    {
        const int which = static_cast<int>((index - envTime) / 2);
        const float u = (2.0f * n - 1.0f) * envSwitch[which];
        envAmount[which] = std::copysign(2.0f * u * u, u);
        break;
    }
    case eqOn:
        eqOnValue = n > 0.5f;
        setParameter(eqGain, value(eqGain));
        break;
    case eqFreq: eqFrequency = v; eqPending = true; break;
    case eqQ: eqQuality = v; eqPending = true; break;
    case eqGain:
        eqGainLinear = gainOfDecibels(v * (eqOnValue ? 1.0f : 0.0f));
        eqPending = true;
        break;
    case hp: outHighCoef = onePoleCoefficient(v * inverseSampleRate); break;
    case lp: outLowCoef = onePoleCoefficient(v * inverseSampleRate); break;
    case balance:
    {
        const float e = 0.82843f * (n - n * n);
        balanceLeftTarget = 1.0f - n + e;
        balanceRightTarget = n + e;
        break;
    }
    case width: widthTarget = 0.5f - 0.5f * n * n; break;
    case mix: mixTarget = n; break;
    default: break;
    }
}

void ProDelay::clearLines() noexcept
{
    if (mainL)
    {
        std::fill_n(mainL.get(), lineLength, 0.0f);
        std::fill_n(mainR.get(), lineLength, 0.0f);
        std::fill_n(compL.get(), compLength, 0.0f);
        std::fill_n(compR.get(), compLength, 0.0f);
    }
    if (chainLength > 0)
    {
        chainL.clear();
        chainR.clear();
    }
}

bool ProDelay::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    if (!info)
    {
        limiterL.setStreamInfo(nullptr);
        limiterR.setStreamInfo(nullptr);
        vibrato.setStreamInfo(nullptr);
        clearRequest = true;
    }
    else
    {
        const auto l = std::max<std::int32_t>(1, static_cast<std::int32_t>(sampleRate * 4.0f));
        const auto s = std::max<std::int32_t>(1, static_cast<std::int32_t>(sampleRate * 0.28875f));
        if (l != lineLength || !mainL)
        {
            mainL = std::make_unique<float[]>(static_cast<std::size_t>(l));
            mainR = std::make_unique<float[]>(static_cast<std::size_t>(l));
            lineLength = l;
        }
        if (s != compLength || !compL)
        {
            compL = std::make_unique<float[]>(static_cast<std::size_t>(s));
            compR = std::make_unique<float[]>(static_cast<std::size_t>(s));
            compLength = s;
        }
        tailLength = static_cast<std::int32_t>(sampleRate * 4.0f);
        inputFade = 0.0f;
        for (Compressor* c : {&limiterL, &limiterR})
        {
            c->setStreamInfo(info);
            c->setParameter(Compressor::threshold, 1.0f);
            c->setParameter(Compressor::attack, 0.0f);
            c->setParameter(Compressor::release, 0.4f);
            c->setParameter(Compressor::ratio, 0.7f);
        }
        vibrato.setStreamInfo(info);
        vibrato.setParameter(DoubleVibrato::vibWowRate, 0.2f);
        vibrato.setParameter(DoubleVibrato::vibFlutterRate, 0.45f);
        vibrato.setParameter(DoubleVibrato::vibDrift, 0.0f);
        vibrato.setParameter(DoubleVibrato::vibStereo, 0.0f);
        vibrato.setParameter(DoubleVibrato::vibXMod, 0.0f);
        vibrato.setParameter(DoubleVibrato::vibVary, 0.0f);
        vibrato.setParameter(DoubleVibrato::vibMix, 0.0f);
        const auto chain = std::max<std::int32_t>(2, static_cast<std::int32_t>(0.11f * sampleRate));
        if (chain != chainLength)
        {
            chainL.setLength(chain);
            chainR.setLength(chain);
            chainLength = chain;
        }
        for (int j = 0; j < AllpassChainLine::stages; ++j)
        {
            chainL.setCoefficient(j, 0.2f);
            chainR.setCoefficient(j, 0.2f);
        }
        clearLines();
    }
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    glide = onePoleCoefficient(1.0f / fs);
    attackCoef = onePoleCoefficient(50.0f / fs);
    samplesPerBeatValue = static_cast<float>(samplesPerBeat());
    controlGrid.reset();
    lfoGrid.reset(static_cast<std::int32_t>(fs * 0.0007f));
    feedbackHighpass.setSampleRate(fs);
    resonance.setSampleRate(fs);
    eq.setSampleRate(fs);
    reapplyParameters();
    diffSizeCurrent = diffSizeTarget;
    diffStereoCurrent = diffStereoTarget;
    timeEffective = timeTarget;
    time2Effective = time2Target;
    updateTaps();
    crossfadeStep = 1.0f / (0.02f * fs);
    diffFade = 1.0f;
    diffFadeStep = crossfadeStep;
    diffFadeDirection = 0.0f;
    mixValue = mixTarget;
    feedback = feedbackTarget;
    widthValue = widthTarget;
    std::copy_n(gainTarget, 4, gain);
    balanceLeft = balanceLeftTarget;
    balanceRight = balanceRightTarget;
    for (TapOffset& tap : taps)
    {
        tap.previous = tap.current = tap.target;
        tap.position = tap.target;
    }
    fastCoef = coefficientOfRate(403.4288f, fs);
    slowCoef = coefficientOfRate(95.58347f, fs);
    peakRelease = coefficientOfRate(11.023172f, fs);
    clearHighpass.setOnePoleHighpass(true, 800.0f, fs);
    detectorPeak = 1.0f;
    fastFollower = slowFollower = 0.0f;
    triggerValue = 0.0f;
    triggerHold.store(0, std::memory_order_relaxed);
    envelopeShown.store(0.0f, std::memory_order_relaxed);
    fbMute = fbMuteTarget = outMute = outMuteTarget = 1.0f;
    fbMuteGlide = onePoleCoefficient(200.0f / fs);
    outMuteGlide = onePoleCoefficient(30.0f / fs);
    fbMuteCount = outMuteCount = 0;
    crossfade = 0.0f;
    writeMain = writeComp = 0;
    lfoPosition = 0.0;
    lfoStep = lfoStepTarget;
    resonanceHz = 100.0f * std::pow(100.0f, std::clamp(resonancePosition, 0.0f, 1.0f));
    resonanceGain = resonanceGainTarget;
    setResonance(true);
    feedbackHighpass.reset();
    setEq(true);
    envPeak = envSmooth = envelope = 0.0f;
    lowL = lowR = outHighL = outHighR = outLowL = outLowR = 0.0f;
    meterL.clear();
    meterR.clear();
    return true;
}

float ProDelay::readTap(const float* line, std::int32_t n, std::int32_t p, const TapOffset& tap) const noexcept
{
    const auto wrap = [n](std::int32_t i) { return i < 0 ? i + n : (i >= n ? i - n : i); };
    if (analog)
    {
        const auto whole = static_cast<std::int32_t>(tap.position);
        const auto f = static_cast<float>(tap.position - whole);
        return line[wrap(p - whole)] * (1.0f - f) + line[wrap(p - whole - 1)] * f;
    }
    return line[wrap(p - tap.previous)] * (1.0f - crossfade) + line[wrap(p - tap.current)] * crossfade;
}

void ProDelay::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!mainL || chainLength <= 0)
        return;
    if (clearRequest)
    {
        clearRequest = false;
        clearLines();
    }
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames))
    {
        meterL.clear();
        meterR.clear();
        controlGrid.advance(frames);
        // The resonance LFO steps on its grid through the silent frames and the section's
        // coefficients glide after it, as while rendering, so after a pause the resonance stands
        // where the frames since the reset put it whatever calls they came in.
        lfoGrid.split(
            frames, [this] { resonanceLfoStep(); },
            [this](std::int64_t, std::int64_t n) {
                for (std::int64_t i = 0; i < n; ++i)
                    resonance.glide();
            });
        return;
    }
    // The control steps (a pending EQ, the taps following the envelope, a diffuser change) run
    // at the start of each cell of a grid counted from the reset and the flushes at its end, the
    // glides per frame, so the delay follows its frames whatever calls they come in.
    controlGrid.split(
        frames, [this] { controlStep(); }, [&](std::int64_t start, std::int64_t n) { renderRun(in, out, n, offset + start); },
        [this] { flushStates(); });
    float peakL = 0.0f, peakR = 0.0f;
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        peakL = std::max(peakL, std::fabs(out[0][i]));
        peakR = std::max(peakR, std::fabs(out[1][i]));
    }
    meterL.raise(peakL);
    meterR.raise(peakR);
    restartTailIfSounding(startFlags, out, frames, offset);
}

void ProDelay::controlStep() noexcept
{
    if (eqPending)
        setEq(false);
    timeEffective = std::clamp(timeTarget + envelope * envAmount[0], 0.0f, 1.0f);
    time2Effective = tapModeValue == dual ? std::clamp(time2Target + envelope * envAmount[0], 0.0f, 1.0f) : time2Target;
    if (tapsPending || std::fabs(envAmount[0]) > 0.01f)
        updateTaps();
    if ((diffSizeTarget != diffSizeCurrent || diffStereoTarget != diffStereoCurrent) && diffFade == 1.0f)
    {
        if (diffDepthValue <= 0.0f)
        {
            diffSizeCurrent = diffSizeTarget;
            diffStereoCurrent = diffStereoTarget;
            updateTaps();
        }
        else
            diffFadeDirection = -diffFadeStep;
    }
}

void ProDelay::flushStates() noexcept
{
    for (float* state : {&lowL, &lowR, &outHighL, &outHighR, &outLowL, &outLowR, &envPeak, &envSmooth})
        flushTiny(*state);
    for (Biquad* section : {&resonance, &feedbackHighpass, &eq})
        for (float* state : {&section->w1L, &section->w2L, &section->w1R, &section->w2R})
            flushTiny(*state);
}

void ProDelay::resonanceLfoStep() noexcept
{
    lfoStep = std::copysign(std::fabs(lfoStepTarget), lfoStep == 0.0 ? 1.0 : lfoStep);
    lfoPosition += lfoStep;
    if (lfoPosition > 1.0)
    {
        lfoPosition = 1.0;
        lfoStep = -std::fabs(lfoStep);
    }
    else if (lfoPosition < -1.0)
    {
        lfoPosition = -1.0;
        lfoStep = std::fabs(lfoStep);
    }
    const float f =
        100.0f * std::pow(100.0f, std::clamp(resonancePosition + static_cast<float>(lfoPosition) * lfoDepth, 0.0f, 1.0f));
    if (f != resonanceHz || resonanceGainTarget != resonanceGain)
    {
        resonanceHz = f;
        resonanceGain = resonanceGainTarget;
        setResonance(false);
    }
}

void ProDelay::renderRun(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept
{
    const float s = smoothingFactor;
    float* const lineL = mainL.get();
    float* const lineR = mainR.get();
    const std::int32_t length = lineLength;

    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        const float inL = in[0][i], inR = in[1][i];
        for (int k = 0; k < 4; ++k)
            glideFrame(gain[k], gainTarget[k], s);
        glideFrame(balanceLeft, balanceLeftTarget, s);
        glideFrame(balanceRight, balanceRightTarget, s);
        if (diffFadeDirection != 0.0f)
        {
            diffFade += diffFadeDirection;
            if (diffFade > 1.0f)
            {
                diffFade = 1.0f;
                diffFadeDirection = 0.0f;
            }
            else if (diffFade < 0.0f)
            {
                diffSizeCurrent = diffSizeTarget;
                diffStereoCurrent = diffStereoTarget;
                updateTaps();
                chainL.clear();
                chainR.clear();
                diffFade = 0.0f;
                diffFadeDirection = diffFadeStep;
            }
        }
        // The resonance LFO moves every N samples; the section glides between.
        if (lfoGrid.frameStartsCell())
            resonanceLfoStep();
        crossfade += crossfadeStep;
        if (crossfade > 1.0f)
        {
            crossfade = 0.0f;
            for (TapOffset& tap : taps)
            {
                tap.previous = tap.current;
                tap.current = tap.target;
            }
        }
        if (analog)
            for (TapOffset& tap : taps)
                tap.position += (tap.target - tap.position) * glide;
        const float aL = readTap(lineL, length, writeMain, taps[0]);
        const float aR = readTap(lineR, length, writeMain, taps[0]);
        float outL = gain[0] * readTap(lineL, length, writeMain, taps[1]) + gain[2] * readTap(lineL, length, writeMain, taps[2]);
        float outR = gain[1] * readTap(lineR, length, writeMain, taps[1]) + gain[3] * readTap(lineR, length, writeMain, taps[2]);
        if (++writeMain >= length)
            writeMain = 0;
        if (++writeComp >= compLength)
            writeComp = 0;
        if (tapModeValue == cross)
        {
            const float m = (outL + outR) * 0.5f, d = (outL - outR) * 0.5f * value(tapWidth);
            outL = m + d;
            outR = m - d;
        }
        // Envelope follower
        const float x = 3.0f * std::max(std::fabs(inR), std::fabs(inL) + 1e-8f);
        envPeak = x > envPeak ? x : envPeak + (x - envPeak) * releaseCoef;
        envSmooth += (envPeak - envSmooth) * (envPeak > envSmooth ? attackCoef : releaseCoef);
        envelope = std::min(envSmooth, ceiling);
        envelopeShown.store(envelope, std::memory_order_relaxed);
        // Automatic clear on a new phrase
        if (autoClear)
        {
            const float y = clearHighpass.processOnePole((inL + inR) * 0.5f);
            detectorPeak = y > detectorPeak ? y : detectorPeak + (y - detectorPeak) * peakRelease;
            fastFollower += (detectorPeak - fastFollower) * fastCoef;
            slowFollower += (detectorPeak - slowFollower) * slowCoef;
            if (fastFollower > slowFollower && fastFollower > clearRatio * slowFollower)
            {
                slowFollower = fastFollower;
                triggerValue = 1.0f;
                triggerHold.store(5, std::memory_order_relaxed);
                fbMuteCount = tapModeValue == cross ? 2 * mainDelay : mainDelay;
                fbMuteTarget = 0.0f;
                outMuteCount = mainDelay;
                outMuteTarget = 0.0f;
            }
        }
        fbMute += (fbMuteTarget - fbMute) * fbMuteGlide;
        const float fb = (envAmount[1] * envelope + feedback) * fbMute;
        const float mixNow = envelope * envAmount[2] + mixValue;
        if (fbMuteCount > 0 && --fbMuteCount == 0)
            fbMuteTarget = 1.0f;
        if (outMuteCount > 0 && --outMuteCount == 0)
            outMuteTarget = 1.0f;
        const float g = fb < 0.0f ? 0.001f : std::min(fb, 1.499f) + 0.001f;
        lastLoopGain = g;
        glideFrame(inputFade, 1.0f, s);
        float fL, fR;
        if (tapModeValue == cross)
        {
            fL = (inL + g * aR) * inputFade;
            fR = aL * inputFade;
        }
        else
        {
            fL = (inL + g * aL) * inputFade;
            fR = (inR + g * aR) * inputFade;
        }
        lowL += (fL - lowL) * lowpassCoef;
        lowR += (fR - lowR) * lowpassCoef;
        fL = lowBlend * lowL + (1.0f - lowBlend) * fL;
        fR = lowBlend * lowR + (1.0f - lowBlend) * fR;
        resonance.processStereoSmoothed(&fL, &fR, fL, fR);
        feedbackHighpass.processOnePoleStereoSmoothed(&fL, &fR, fL, fR);
        const auto softClip = [this](float f) {
            const float u = f / distortionScale;
            const float a = std::fabs(u);
            const float r = a > 2.0f ? std::copysign(1.0f, u) : std::copysign(a - 0.25f * u * u, u);
            return r * distortionScale;
        };
        fL = softClip(fL);
        fR = softClip(fR);
        fL = limiterL.processSample(fL / limiterScale) * limiterScale;
        fR = limiterR.processSample(fR / limiterScale) * limiterScale;
        compL[writeComp] = fL * diffFade;
        compR[writeComp] = fR * diffFade;
        const float yL = readTap(compL.get(), compLength, writeComp, taps[3]);
        const float yR = readTap(compR.get(), compLength, writeComp, taps[3]);
        const float zL = chainL.process(fL * diffFade), zR = chainR.process(fR * diffFade);
        // A dying loop is cut at -300 dB rather than left to run through the denormal range.
        lineL[writeMain] = flushedTiny(((1.0f - diffDepthValue) * yL + diffDepthValue * zL) * diffFade);
        lineR[writeMain] = flushedTiny(((1.0f - diffDepthValue) * yR + diffDepthValue * zR) * diffFade);
        glideFrame(widthValue, widthTarget, s);
        glideFrame(mixValue, mixTarget, s);
        glideFrame(feedback, feedbackTarget, s);

        float eL, eR;
        eq.processStereoSmoothed(&eL, &eR, outL, outR);
        float vL = eL, vR = eR;
        vibrato.processFrame(&vL, &vR);
        float oL = (eL * weights[0] + vL) * balanceLeft;
        float oR = (eR * weights[1] + weights[2] * vR) * balanceRight;
        const float d = (oL - oR) * widthValue;
        oL -= d;
        oR += d;
        outHighL += (oL - outHighL) * outHighCoef;
        outHighR += (oR - outHighR) * outHighCoef;
        oL -= outHighL;
        oR -= outHighR;
        outLowL += (oL - outLowL) * outLowCoef;
        outLowR += (oR - outLowR) * outLowCoef;
        outMute += (outMuteTarget - outMute) * outMuteGlide;
        const float m = std::clamp(mixNow, 0.0f, 1.0f);
        float wet, dry;
        if (m <= 0.5f)
        {
            wet = outMute * (2.0f * m) * (2.0f * m);
            dry = 1.0f;
        }
        else
        {
            wet = outMute;
            dry = (1.0f - 2.0f * (m - 0.5f)) * (1.0f - 2.0f * (m - 0.5f));
        }
        out[0][i] = wet * outLowL + dry * inL;
        out[1][i] = wet * outLowR + dry * inR;
    }
}
} // namespace Olvex::J5M

#include "FuzzWah.h"

#include "dsp/core/Denormals.h"
#include "dsp/core/TimeConstants.h"

#include "Distortion.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString orderType("Fuzz>Wah|Wah>Fuzz");
const xvParameterTypeOnOff onOffType;
const xvParameterTypeFloat driveType("%.0f", "dB", 0.0f, 40.0f);
const xvParameterTypeExp toneType("Hz", nullptr, 1000.0f, 10000.0f);
const xvParameterTypedB outputType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypeExp freqType("Hz", nullptr, 50.0f, 4000.0f);
const xvParameterTypeString filterModeType("Lowpass|Bandpass|Highpass");
const xvParameterTypeString modModeType("LFO|Env");
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);

const ParameterRow rows[] = {
    {"Mix", "Mix", &percentType, nullptr, 0, 0, 1.0f, 0},
    {"Order", "Order", &orderType, nullptr, 1, 0, 0.0f, 0},
    {"Fuzz", "Fuzz", &onOffType, nullptr, 2, 0, 0.0f, 0},
    {"FuzzMix", "Fuzz Mix", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"Drive", "Drive", &driveType, nullptr, 4, 0, 0.5f, 0},
    {"Tone", "Tone", &toneType, nullptr, 5, 0, 0.5f, 0},
    {"Output", "Output", &outputType, nullptr, 6, 0, 1.0f, 0},
    {"Wah", "Wah", &onOffType, nullptr, 7, 0, 1.0f, 0},
    {"WahMix", "Wah Mix", &percentType, nullptr, 8, 0, 1.0f, 0},
    {"Pedal", "Pedal", &percentType, nullptr, 9, 0, 0.5f, 0},
    {"MinFreq", "Min Freq", &freqType, nullptr, 10, 0, 0.49f, 0},
    {"MaxFreq", "Max Freq", &freqType, nullptr, 11, 0, 0.85f, 0},
    {"MinReso", "Min Reso", &percentType, nullptr, 12, 0, 0.55f, 0},
    {"MaxReso", "Max Reso", &percentType, nullptr, 13, 0, 0.33f, 0},
    {"FilterMode", "Filter Mode", &filterModeType, nullptr, 14, 0, 0.5f, 0},
    {"ModMode", "Mod Mode", &modModeType, nullptr, 15, 0, 0.0f, 0},
    {"ModRate", "Rate", &syncListType, nullptr, 16, 0, 0.75f, 0},
    {"ModDepth", "Depth", &biPercentType, nullptr, 17, 0, 0.5f, 0},
};
const ParameterRow envelopeRateRow{"ModRate", "Rate", &percentType, nullptr, 16, 0, 0.75f, 0};

// Band-pass gain against the wah position, the last value repeated as a guard.
const float bandpassGains[12] = {0.34f, 0.3f, 0.29f, 0.25f, 0.25f, 0.34f, 0.53f, 0.94f, 1.14f, 1.32f, 1.32f, 1.32f};
constexpr float cubic = 2.37037f;
} // namespace

FuzzWah::FuzzWah(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, 18, 18); }

const xvParameterInfo* FuzzWah::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == modRate && envelopeMode)
        return &envelopeRateRow;
    return EffectFrame::getParameterInfo(index);
}

bool FuzzWah::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("PTCC"))
        return false;
    setParameter(modMode, 1.0f);
    return true;
}

void FuzzWah::tempoChanged(std::int32_t, double) noexcept { parameterChanged(modRate, value(modRate)); }

void FuzzWah::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index)
    {
    case mixRow: mixTarget = n; break;
    case order: fuzzFirst = orderType.normalisedToIndex(n) == 0; break;
    case fuzz: fuzzOn = onOffType.normalisedToIndex(n) != 0; break;
    case fuzzMix: fuzzMixSetting = n; break;
    case drive:
    {
        const float d = n * n;
        driveTarget = std::exp(4.6f * d) - 1.5f;
        biasTarget = d > 0.5f ? 0.25f * d - 0.25f : -0.125f;
        break;
    }
    case tone: toneTarget = onePoleCoefficient(std::min(0.5f, toneType.normalisedToValue(n) / fs)); break;
    case output: outputTarget = n * n; break;
    case wah: wahOn = onOffType.normalisedToIndex(n) != 0; break;
    case wahMix: wahMixSetting = n; break;
    case pedal: pedalValue = n; break;
    case minFreq:
    case maxFreq:
    {
        // (1 - 3 a^2) 2 pi a, close to 2 sin(pi a), turns negative past a = 0.58: the corners are
        // held at the design limit.
        const float a = designRatio(freqType.normalisedToValue(value(minFreq)), 1.0f / fs);
        kMin = (1.0f - 3.0f * a * a) * 6.283f * a;
        const float b = designRatio(freqType.normalisedToValue(value(maxFreq)), 1.0f / fs);
        logRatio = std::log((1.0f - 3.0f * b * b) * 6.283f * b / kMin);
        break;
    }
    case minReso: minDamping = 0.95f * (1.0f - n) * (1.0f - n) * (1.0f - n) + 0.05f; break;
    case maxReso: maxDamping = 0.95f * (1.0f - n) * (1.0f - n) * (1.0f - n) + 0.05f; break;
    case filterMode:
        mode = std::clamp(filterModeType.normalisedToIndex(n), 0, 2);
        K = mode == 1 ? 0.178f : 0.5f;
        modeLowpass = (mode == 0 ? 100.0f : 2000.0f) / fs;
        highpassMode = mode == 2;
        break;
    case modMode:
    {
        const bool env = modModeType.normalisedToIndex(n) != 0;
        const bool changed = env != envelopeMode;
        envelopeMode = env;
        setParameter(modRate, value(modRate));
        if (changed)
            notifyRowChanged(modRate);
        break;
    }
    case modRate:
    {
        const float r = n;
        followerR = 1.0f - r;
        kEnv = decayOfRate(std::exp(3.0f * r * r + 2.5f), fs);
        kS = (envelopeMode ? 30.0f * r + 2.0f : 32.0f) * 40.0f / fs;
        cyclesPerBeat = syncCyclesPerBeat[std::clamp(syncListType.normalisedToIndex(r), 0, 15)];
        const double beatsPerSample = streamInfo ? streamInfo->beatsPerSample : 0.0;
        lfoIncrement = static_cast<float>(beatsPerSample) * 64.0f * cyclesPerBeat;
        break;
    }
    case modDepth: depth = 6.0f * (n - 0.5f) * std::fabs(n - 0.5f); break;
    default: break;
    }
}

void FuzzWah::resetWahFromPedal() noexcept
{
    f1 = f2 = kMin * std::exp(logRatio * pedalValue);
    damping = minDamping + (maxDamping - minDamping) * pedalValue;
}

void FuzzWah::snapRunning() noexcept
{
    mixG.snap(mixTarget);
    driveG.snap(driveTarget);
    biasG.snap(biasTarget);
    toneG.snap(toneTarget);
    outputG.snap(outputTarget);
    fuzzMixG.snap(fuzzOn ? fuzzMixSetting : 0.0f);
    wahMixG.snap(wahOn ? wahMixSetting : 0.0f);
    fuzzActive = fuzzOn;
    wahActive = wahOn;
}

bool FuzzWah::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    reapplyParameters();
    guard = peak = followerA = followerB = 0.0f;
    snapRunning();
    resetWahFromPedal();
    clipper.setAmount(clipLevel, 0.0f);
    fuzzLow = toneBand = toneLow = dc = 0.0f;
    cIn = 1250.0f / fs;
    cGuard = 315.0f / fs;
    cEnvFilter = stableIntegratorCoefficient(14000.0f / fs, 1.0f); // a two-integrator pair, damping 1
    gain = gainIncrement = 0.0f;
    updateCountdown = 0;
    flushGrid.reset();
    lfoPhase = 0.0f;
    for (WahChannel& c : wahChannels)
        c = WahChannel{};
    envBand = envLow = 0.0f;
    return true;
}

void FuzzWah::fuzzStage(float& l, float& r) noexcept
{
    const float u0 = l + r;
    fuzzLow += (u0 - fuzzLow) * cIn;
    float u = (u0 - fuzzLow) * driveG.current + u0;
    guard += (std::fabs(u) - guard) * cGuard;
    if (guard > 1.0f)
        u /= guard;
    const float bias = biasG.current;
    u += bias;
    const float o = Distortion::clipAverage(clipper, u) - bias;
    toneBand += (o - toneBand - toneLow) * toneG.current;
    toneLow += toneBand * toneG.current;
    const float c = toneLow - cubic * toneLow * toneLow * toneLow;
    dc += (c - dc) * cGuard;
    const float F = (c - dc) * outputG.current;
    const float m = fuzzMixG.current;
    l += m * (F - l);
    r += m * (F - r);
    driveG.advance();
    biasG.advance();
    toneG.advance();
    outputG.advance();
    fuzzMixG.advance();
}

void FuzzWah::wahUpdate() noexcept
{
    float m;
    if (!envelopeMode)
    {
        lfoPhase += lfoIncrement;
        if (lfoPhase > 2.0f)
            lfoPhase -= 2.0f;
        const float tri = lfoPhase <= 1.0f ? lfoPhase : 2.0f - lfoPhase;
        m = (6.0f - 4.0f * tri) * tri * tri - 1.0f;
    }
    else
    {
        const float e = peak;
        if (e < 0.001f)
            followerA *= kEnv;
        followerA = 10.0f * e > followerA ? 10.0f * e : followerA * kEnv;
        followerB = followerB > followerA ? followerA : followerA + (followerB - followerA) * kEnv;
        m = followerA - followerR * followerB;
    }
    const float pos = std::clamp(m * depth + pedalValue, 0.0f, 1.0f);
    damping += (minDamping + (maxDamping - minDamping) * pos - damping) * kS;
    f1 += (kMin * std::exp(logRatio * pos) - f1) * kS;
    f2 += (f1 - f2) * kS;
    float gainTarget;
    if (mode == 1)
    {
        const float x = std::clamp(10.0f * (value(minFreq) + pos * (value(maxFreq) - value(minFreq))), 0.0f, 10.0f);
        const auto i = static_cast<int>(x);
        gainTarget = bandpassGains[i] + (bandpassGains[i + 1] - bandpassGains[i]) * (x - static_cast<float>(i));
        M = 2.0f * f2 * f2;
    }
    else
    {
        gainTarget = 1e-8f;
        M = mode == 2 ? 0.5f : 0.0f;
    }
    gainIncrement = (gainTarget - gain) * 40.0f * inverseSampleRate;
    peak = 1e-6f;
}

void FuzzWah::wahStage(float& l, float& r) noexcept
{
    if (--updateCountdown < 0)
    {
        updateCountdown = 31;
        wahUpdate();
    }
    gain += gainIncrement;
    const float f = f2;
    float* z[2] = {&l, &r};
    for (int c = 0; c < 2; ++c)
    {
        WahChannel& ch = wahChannels[c];
        const float x = *z[c];
        const float hp = x + ch.previous - ch.low - damping * ch.band;
        ch.band += f * hp;
        ch.low += f * ch.band + 1e-8f;
        ch.y += (ch.low - ch.y) * modeLowpass;
        const float S = highpassMode ? hp : ch.low - ch.y;
        const float W = K * S + gain * ch.band + M * (ch.previous - x);
        ch.previous = x;
        *z[c] = x + wahMixG.current * (W - x);
    }
    wahMixG.advance();
}

void FuzzWah::flushFuzz() noexcept
{
    for (float* s : {&guard, &fuzzLow, &dc})
        flushTiny(*s, 1e-8f);
    if (std::fabs(toneBand) + std::fabs(toneLow) < 1e-8f)
        toneBand = toneLow = 0.0f;
}

void FuzzWah::lockLfo(double d) noexcept
{
    if (!std::isfinite(d))
        return;
    const double period = 1.0 / cyclesPerBeat;
    if (d < 0.0)
        d += std::ceil(-d / period) * period;
    const double p = std::fmod(d, period);
    // The update about to run adds the increment: it lands on the phase of this frame.
    lfoPhase = static_cast<float>((2.0 * p + 0.05) * cyclesPerBeat + 0.6) - lfoIncrement;
}

void FuzzWah::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        guard = peak = followerA = followerB = 0.0f;
        snapRunning();
        resetWahFromPedal();
        // The flush grid goes on counting the silent frames, so it stays on the frames since the
        // reset whatever calls they come in.
        flushGrid.advance(frames);
        return;
    }
    // The LFO follows the transport: its phase is locked to the bar position at each of its
    // updates (not once per call), so it stands where the song position puts it at any block size.
    const bool locked = streamInfo && cyclesPerBeat > 0.0f;
    const double barBeats = locked ? chunkSongPosition() - streamInfo->barStart : 0.0;
    const double beatsPerFrame = locked ? streamInfo->beatsPerSample : 0.0;
    mixG.begin(mixTarget, smoothingFactor);
    outputG.begin(outputTarget, smoothingFactor);
    if (fuzzOn || fuzzActive)
    {
        driveG.begin(driveTarget, smoothingFactor);
        biasG.begin(biasTarget, smoothingFactor);
        toneG.begin(toneTarget, smoothingFactor);
        fuzzMixG.begin(fuzzOn ? fuzzMixSetting : 0.0f, smoothingFactor);
        fuzzActive = fuzzOn || fuzzMixG.current > 1e-6f;
    }
    if (wahOn || wahActive)
    {
        wahMixG.begin(wahOn ? wahMixSetting : 0.0f, smoothingFactor);
        wahActive = wahOn || wahMixG.current > 1e-6f;
    }

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float xL = inL[i], xR = inR[i];
        const float h = xL + xR - envLow - envBand + 1e-8f;
        peak = std::max(peak, h);
        envBand += h * cEnvFilter;
        envLow += envBand * cEnvFilter;
        // A stage switched off stops on the frame its mix has faded out.
        if (fuzzActive && !fuzzOn && fuzzMixG.current <= 1e-6f)
            fuzzActive = false;
        if (wahActive && !wahOn && wahMixG.current <= 1e-6f)
            wahActive = false;
        if (locked && wahActive && updateCountdown == 0)
            lockLfo(barBeats + static_cast<double>(i) * beatsPerFrame);
        if (flushGrid.frameEndsCell())
        {
            if (fuzzActive)
                flushFuzz();
        }
        float l = xL, r = xR;
        if (fuzzActive && fuzzFirst)
        {
            fuzzStage(l, r);
            if (wahActive)
                wahStage(l, r);
        }
        else
        {
            if (wahActive)
                wahStage(l, r);
            if (fuzzActive)
                fuzzStage(l, r);
        }
        const float mix = mixG.current;
        outL[i] = xL + mix * (l - xL);
        outR[i] = xR + mix * (r - xR);
        mixG.advance();
    }
    if (!fuzzActive)
    {
        guard = dc = toneBand = toneLow = fuzzLow = 0.0f;
        fuzzMixG.snap(0.0f);
        clipper.magnitude = 0.0f;
        driveG.snap(driveTarget);
    }
    if (!wahActive)
    {
        peak = followerA = followerB = envBand = envLow = 0.0f;
        wahMixG.snap(0.0f);
        gainIncrement = 0.0f;
        for (WahChannel& c : wahChannels)
            c = WahChannel{};
        resetWahFromPedal();
    }
}
} // namespace Olvex::J5M

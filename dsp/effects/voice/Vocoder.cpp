#include "Vocoder.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString modulatorType("Left|Right", -1);
const xvParameterTypeString modeType("Digital|Analog", -1);
const xvParameterTypeInt bandsType("%d", nullptr, 4, 24);
const xvParameterTypeExp lowBandType("Hz", "%.0f", 50.0f, 800.0f);
const xvParameterTypeExp highBandType("kHz", "%.1f", 2.0f, 8.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat formantType("%+.2f", nullptr, -12.0f, 12.0f);
const xvParameterTypedB mixType("%+.1f", "dB", -100.0f, 12.0f);

enum Index : std::int64_t
{
    modulatorRow,
    mode,
    bandsRow,
    lowBandRow,
    highBandRow,
    logLinRow,
    resonanceRow,
    attackRow,
    releaseRow,
    formantRow,
    modMix,
    modHigh,
    vocMix,
    vocHigh,
    carMix,
    count
};

const ParameterRow rows[] = {
    {"Modulator", "Modulator", &modulatorType, nullptr, 0, 0, 0.0f, 0},
    {"Mode", "Mode", &modeType, nullptr, 1, 0, 1.0f, 0},
    {"Bands", "Bands", &bandsType, nullptr, 2, 0, 0.5f, 0},
    {"LowBand", "Low Band", &lowBandType, nullptr, 3, 0, 0.25f, 0},
    {"HighBand", "High Band", &highBandType, nullptr, 4, 0, 0.793f, 0},
    {"LogLin", "Log / Lin", &percentType, nullptr, 5, 0, 0.0f, 0},
    {"Resonance", "Resonance", &percentType, nullptr, 6, 0, 0.5f, 0},
    {"Attack", "Attack", &percentType, nullptr, 7, 0, 0.2f, 0},
    {"Release", "Release", &percentType, nullptr, 8, 0, 0.2f, 0},
    {"Formant", "Formant Shift", &formantType, nullptr, 9, 0, 0.5f, 0},
    {"ModMix", "Modulator Mix", &mixType, nullptr, 10, 0, 0.0f, 0},
    {"ModHigh", "Modulator Hi", &mixType, nullptr, 11, 0, 0.0f, 0},
    {"VocMix", "Vocoder Mix", &mixType, nullptr, 12, 0, 0.5f, 0},
    {"VocHigh", "Vocoder Hi", &mixType, nullptr, 13, 0, 0.5f, 0},
    {"CarMix", "Carrier Mix", &mixType, nullptr, 14, 0, 0.0f, 0},
};

/** Zeroes a pair's history and keeps its tuning. */
void clearHistory(HalfBandPair& p) noexcept
{
    p.in1 = p.in2 = p.pathA1 = p.pathA2 = p.pathB1 = p.pathB2 = p.shift1 = 0.0;
}

/** One split step: answers the low band and writes the complementary high band. */
float split(HalfBandPair& p, float x, float& high) noexcept
{
    const double low = p.process(x);
    high = static_cast<float>(p.pathA1 - p.shift1);
    return static_cast<float>(low);
}

float bandCoefficient(float A, float w) noexcept
{
    const float x = 1.0f - std::cos(w);
    return std::sqrt(A * x * A * x + 2.0f * x) - A * x;
}
} // namespace

Vocoder::Vocoder(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    carrierSplit.init();
    modulatorSplit.init();
    outputFilter.init();
    synthesis.init();
    initParameters(rows, count, count);
}

void Vocoder::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case modulatorRow: modulatorIsRight = v >= 0.5f; return;
    case mode:
        digital = v < 0.5f;
        bandClearCountdown = maxBands;
        blockClearCountdown = blockLength;
        lowCutCoefficient = onePoleCoefficient((digital ? 9000.0f : 300.0f) * inverseSampleRate);
        return;
    case bandsRow: bandCount = std::clamp(bandsType.normalisedToIndex(v), 4, maxBands); break;
    case lowBandRow: lowBand = lowBandType.normalisedToValue(v) * 6.2831855f * inverseSampleRate; break;
    case highBandRow: highBand = highBandType.normalisedToValue(v) * 6.2831855f * 1000.0f * inverseSampleRate; break;
    case logLinRow: logLin = v * v; break;
    case resonanceRow: resonance = 0.4f * (1.0f - v) * (1.0f - v) + 0.05f; break;
    case attackRow: attack = 1.0f - std::exp(-std::exp(9.0f - 6.0f * v) * inverseSampleRate * envelopeStepScale); break;
    case releaseRow:
        release = v < 0.99f ? 1.0f - std::exp(-std::exp(6.0f - 6.0f * v) * inverseSampleRate * envelopeStepScale) : 0.0f;
        break;
    case formantRow: formantFactor = std::exp(-(-12.0f + 24.0f * v) * semitoneLogFactor); break;
    case modMix: modulatorMix = 4.0f * v * v; return;
    case modHigh: modulatorHigh = 40.0f * v * v; return;
    case vocMix: vocoderMix = 1.2f * v * v; return;
    case vocHigh: vocoderHigh = 500.0f * v * v; return;
    case carMix: carrierMix = 4.0f * v * v; return;
    default: return;
    }
    dirty = true;
}

bool Vocoder::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    decimationGrid.reset(static_cast<std::int32_t>(sampleRate / 22000.0f));
    // The band envelopes step once per D frames: their coefficients are taken for D / 2 frames
    // of the rate, as at 44.1 kHz (D = 2), so their times stay in seconds (at 88.2 kHz, D = 4,
    // they took twice as long).
    envelopeStepScale = 0.5f * static_cast<float>(std::max(decimationGrid.period(), 1));
    heldOutput = lowCutState = highEnvelope = previousCarrierLow = previousModulatorLow = 0.0f;
    analogGuard = 1e-8f;
    clearHistory(modulatorSplit);
    modulatorSplit.setFrequency(11500.0f * inverseSampleRate);
    clearHistory(carrierSplit);
    clearHistory(outputFilter);
    std::fill_n(carrierA, blockLength, 0.0f);
    std::fill_n(carrierB, blockLength, 0.0f);
    std::fill_n(modulatorA, blockLength, 0.0f);
    std::fill_n(modulatorB, blockLength, 0.0f);
    synthesis.configure(reflection, lpcOrder, &synthesisGain, 1);
    synthesis.clear();
    indexA = 0;
    indexB = blockLength / 2;
    for (int k = 0; k < blockLength; ++k)
        window[k] = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(k + 1) / static_cast<float>(blockLength + 1));
    reapplyParameters();
    activeBands = 0;
    fadeStepsLeft = 0;
    dirty = true;
    bandClearCountdown = blockClearCountdown = 0;
    return true;
}

void Vocoder::updateBank() noexcept
{
    const bool retuned = bandCount != activeBands || lowBand != tunedLow || highBand != tunedHigh || logLin != tunedLogLin ||
                         resonance != tunedResonance || formantFactor != tunedFormant;
    if (retuned && activeBands > 0 && !digital)
    {
        // A change that arrives during a crossfade waits for its end, which it brings within
        // 10 ms (the weight goes on from where it is, faster).
        if (fadeStepsLeft > 0)
        {
            const int quick = std::max(1, static_cast<int>(0.01f * sampleRate) / decimationGrid.period());
            if (fadeStepsLeft > quick)
            {
                fadeStep = static_cast<float>(fadeStepsLeft) * fadeStep / static_cast<float>(quick);
                fadeStepsLeft = quick;
            }
            return;
        }
        std::copy(std::begin(bands), std::end(bands), fadeBands);
        fadeActiveBands = activeBands;
        fadeBankGain = bankGain;
        for (Band& b : bands)
            b.clearState();
        fadeStepsLeft = std::max(1, static_cast<int>(0.02f * sampleRate) / decimationGrid.period());
        fadeStep = 1.0f / static_cast<float>(fadeStepsLeft);
    }
    dirty = false;
    tunedLow = lowBand, tunedHigh = highBand, tunedLogLin = logLin, tunedResonance = resonance, tunedFormant = formantFactor;
    const float a = (11000.0f + 7000.0f * value(highBandRow)) * inverseSampleRate;
    carrierSplit.setFrequency(a);
    outputFilter.setFrequency(a);
    for (int j = activeBands; j < bandCount; ++j)
        bands[j].clearState();
    activeBands = bandCount;
    const float r6 = 1.0f - value(resonanceRow);
    bankGain = ((0.5f + value(bandsRow)) * r6 * r6 + 0.75f) * 28.0f / static_cast<float>(activeBands);

    const auto D = static_cast<float>(decimationGrid.period());
    const float steps = static_cast<float>(activeBands - 1);
    const float ratio = std::exp(std::log(highBand / lowBand) / steps);
    const float linearStep = (highBand - lowBand) * D / steps;
    float wg = lowBand * D, wl = lowBand * D;
    const float A = 0.5f * resonance;
    for (int j = 0; j < activeBands; ++j)
    {
        const float w = wg + (wl - wg) * logLin;
        Band& b = bands[j];
        b.f = bandCoefficient(A, w);
        b.f2 = 0.95f * b.f;
        b.g = bandCoefficient(A, std::min(6.0f, w * formantFactor));
        b.g2 = 0.95f * b.g;
        b.q = resonance;
        b.attack = attack;
        b.release = release;
        wg *= ratio;
        wl += linearStep;
    }
}

void Vocoder::lpcBlock(float* modulator, float* carrier) noexcept
{
    float gain = vocoderMix * 28.0f;
    const float* analysed = modulator;
    std::int64_t length = blockLength;
    const float F = formantFactor;
    if (F < 0.999f || F > 1.001f)
    {
        const float stepU = 1.0f / F;
        int j = 0;
        float u = 0.0f;
        std::int64_t n = 0;
        while (j < blockLength - 1 && n < 2 * blockLength)
        {
            resampled[n++] = modulator[j] + (modulator[j + 1] - modulator[j]) * u;
            u += stepU;
            for (int twice = 0; twice < 2 && u > 1.0f; ++twice)
            {
                u -= 1.0f;
                ++j;
            }
        }
        analysed = resampled;
        length = n;
        gain /= F;
    }
    const float residual = LatticeFilter::computeReflectionCoefficients(reflection, lpcOrder, analysed, length);
    synthesisGain = residual * gain;
    if (!(residual > 0.0f)) // the recursion stopped early: a silent block
    {
        synthesisGain = 0.0f;
        std::fill_n(reflection, lpcOrder, 0.0f);
    }
    synthesis.configure(reflection, lpcOrder, &synthesisGain, 1);
    synthesis.clear();
    synthesis.synthesize(carrier, blockLength, 1);
}

float Vocoder::digitalStep(float p, float q) noexcept
{
    const int k = indexA;
    float o = carrierA[indexA] * window[indexA];
    carrierA[indexA] = q;
    modulatorA[indexA] = window[indexA] * p;
    if (++indexA >= blockLength)
    {
        lpcBlock(modulatorA, carrierA);
        indexA = 0;
    }
    const float w = 1.0f - window[k];
    o += carrierB[indexB] * w;
    carrierB[indexB] = q;
    modulatorB[indexB] = w * p;
    if (++indexB >= blockLength)
    {
        lpcBlock(modulatorB, carrierB);
        indexB = 0;
    }
    return o;
}

float Vocoder::analogStep(float modulatorLow, float carrierLow) noexcept
{
    const float modIn = previousModulatorLow + modulatorLow + analogGuard;
    const float carIn = previousCarrierLow + carrierLow;
    analogGuard = -analogGuard;
    previousModulatorLow = modulatorLow;
    previousCarrierLow = carrierLow;
    const float y = bankStep(bands, activeBands, modIn, carIn) * vocoderMix * bankGain;
    if (fadeStepsLeft <= 0)
        return y;
    // Equal-gain crossfade from the bank that ran.
    const float w = static_cast<float>(fadeStepsLeft) * fadeStep;
    --fadeStepsLeft;
    const float old = bankStep(fadeBands, fadeActiveBands, modIn, carIn) * vocoderMix * fadeBankGain;
    return y + w * (old - y);
}

float Vocoder::bankStep(Band* set, int count, float modIn, float carIn) noexcept
{
    float acc = 1e-8f;
    for (int j = 0; j < count; ++j)
    {
        Band& b = set[j];
        b.s1 += b.f * (carIn - b.q * b.s1 - b.s2);
        b.s2 += b.f * b.s1;
        b.t1 += b.g * (modIn - b.q * b.t1 - b.t2);
        b.t2 += b.g * b.t1;
        const float level = std::fabs(b.t3);
        b.envelope += (level - b.envelope) * (level > b.envelope ? b.attack : b.release);
        b.s3 += b.f2 * (b.q * (b.s1 - b.s3) - b.s4);
        b.s4 += b.f2 * b.s3;
        b.t3 += b.g2 * (b.q * (b.t1 - b.t3) - b.t4);
        b.t4 += b.g2 * b.t3;
        acc = b.s3 * b.envelope - acc; // neighbouring bands enter with alternating sign
    }
    return acc;
}

void Vocoder::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offsetFrames) noexcept
{
    // Tail exactly 0.2 s after the last non-silent input.
    if (silenceTail(flags, frames))
    {
        // The bank's steps stay on the frames counted since the reset, silent ones too.
        decimationGrid.advance(frames);
        return;
    }

    if (dirty)
        updateBank();
    const float* mIn = in[modulatorIsRight ? 1 : 0] + offsetFrames;
    const float* cIn = in[modulatorIsRight ? 0 : 1] + offsetFrames;
    float* outL = out[0] + offsetFrames;
    float* outR = out[1] + offsetFrames;
    const auto D = static_cast<float>(decimationGrid.period());
    const float highAttack = attack / D, highRelease = release / D;

    if (digital && bandClearCountdown > 0)
        bands[--bandClearCountdown].clearState();

    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float m = mIn[i], c = cIn[i];
        lowCutState += (m - 1e-6f - lowCutState) * lowCutCoefficient;
        float modulatorHighBand = 0.0f, carrierHighBand = 0.0f;
        const float modulatorLow = split(modulatorSplit, m - lowCutState, modulatorHighBand);
        const float carrierLow = split(carrierSplit, c + 1e-6f, carrierHighBand);

        if (decimationGrid.frameEndsCell())
        {
            heldOutput = digital ? digitalStep(modulatorLow, carrierLow) : analogStep(modulatorLow, carrierLow);
        }

        float unused = 0.0f;
        const float L = split(outputFilter, heldOutput, unused);
        const float h = modulatorHighBand + 1e-8f;
        const float level = std::fabs(h);
        highEnvelope += (level - highEnvelope) * (level > highEnvelope ? highAttack : highRelease);
        const float y = L + h * modulatorHigh + m * modulatorMix + carrierHighBand * highEnvelope * vocoderHigh + c * carrierMix;
        outL[i] = y;
        outR[i] = y;

        if (!digital && blockClearCountdown > 0)
        {
            --blockClearCountdown;
            carrierA[blockClearCountdown] = carrierB[blockClearCountdown] = 0.0f;
            modulatorA[blockClearCountdown] = modulatorB[blockClearCountdown] = 0.0f;
        }
    }
}
} // namespace Olvex::J5M

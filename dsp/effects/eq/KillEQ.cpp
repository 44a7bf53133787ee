#include "KillEQ.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString thruKillType("Thru|Kill");
const xvParameterTypeExp lowHz("Hz", nullptr, 50.0f, 800.0f);
const xvParameterTypeExp highHz("Hz", nullptr, 500.0f, 8000.0f);
const xvParameterTypedB bandGainType("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeCutBoost outputType("%+.1f", "dB", -20.0f, 20.0f);

const ParameterRow killTable[KillEQ::rowCount] = {
    {"Low", "Low", &thruKillType, nullptr, 0, 0, 0.0f, 0},
    {"Mid", "Mid", &thruKillType, nullptr, 1, 0, 0.0f, 0},
    {"High", "High", &thruKillType, nullptr, 2, 0, 0.0f, 0},
    {"LowGain", "Low Gain", &bandGainType, nullptr, 3, 0, 0.5f, 0},
    {"LowFreq", "Low Freq", &lowHz, nullptr, 4, 0, 0.5f, 0},
    {"MidGain", "Mid Gain", &bandGainType, nullptr, 5, 0, 0.5f, 0},
    {"HighFreq", "High Freq", &highHz, nullptr, 6, 0, 0.5f, 0},
    {"HighGain", "High Gain", &bandGainType, nullptr, 7, 0, 0.5f, 0},
    {"FreqOffset", "Freq Offset", &biPercentType, nullptr, 8, 0, 0.5f, 0},
    {"Output", "Output", &outputType, nullptr, 9, 0, 0.500100017f, 0},
};

constexpr float ln16 = 2.7725887f; // each Exp range spans a factor 16

/** The high output of a pair that just ran: its low output is A + K, its high output A - K. */
double highOutput(const HalfBandPair& p, double low) noexcept { return 2.0 * p.pathA1 - low; }
} // namespace

KillEQ::KillEQ(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    highL.init();
    lowL.init();
    highR.init();
    lowR.init();
    initParameters(killTable, rowCount, rowCount);
}

void KillEQ::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case low:
    case mid:
    case high:
    {
        const std::int64_t g = lowGain + 2 * index;
        setParameter(g, value(g));
        break;
    }
    case lowGain:
    case midGain:
    case highGain:
    {
        const int band = static_cast<int>((index - lowGain) / 2);
        targets[band] = value(band) > 0.5f ? 0.0f : scale * n * n;
        break;
    }
    case lowFreq:
    case highFreq:
    {
        // The offset may carry the argument outside 0..1: the exponential continues beyond the range.
        const float base = index == lowFreq ? 50.0f : 500.0f;
        const float hz = base * std::exp((n + 4.0f * value(freqOffset) - 2.0f) * ln16);
        (index == lowFreq ? xL : xH) = std::min(0.9f, 2.0f * hz * inverseSampleRate);
        ++changeCounter;
        break;
    }
    case freqOffset:
        setParameter(lowFreq, value(lowFreq));
        setParameter(highFreq, value(highFreq));
        break;
    case output:
        scale = 0.4f * std::exp(4.60517f * n);
        for (std::int64_t g : {lowGain, midGain, highGain})
            setParameter(g, value(g));
        break;
    default: return;
    }
    changed = true;
}

void KillEQ::tuneCrossovers() noexcept
{
    highL.setFrequency(xH);
    highR.setFrequency(xH);
    lowL.setFrequency(xL);
    lowR.setFrequency(xL);
}

void KillEQ::beginCrossfade() noexcept
{
    fadeHighL = highL;
    fadeLowL = lowL;
    fadeHighR = highR;
    fadeLowR = lowR;
    for (HalfBandPair* p : {&highL, &lowL, &highR, &lowR})
        p->init();
    tuneCrossovers();
    fadeFramesLeft = std::max(1, static_cast<int>(0.05f * sampleRate));
    fadeStep = 1.0f / static_cast<float>(fadeFramesLeft);
}

bool KillEQ::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    highL.init();
    lowL.init();
    highR.init();
    lowR.init();
    reapplyParameters();
    tuneCrossovers();
    fadeFramesLeft = 0;
    changeCounter = appliedCounter = 0;
    for (int b = 0; b < 3; ++b)
        gains[b].snap(targets[b]);
    changed = false;
    return true;
}

void KillEQ::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        for (int b = 0; b < 3; ++b)
            gains[b].snap(targets[b]);
        changed = false;
        fadeFramesLeft = 0;
        return;
    }
    // A change that arrives during a crossfade waits for its end, which it brings within 10 ms
    // (the weight goes on from where it is, faster): a knob turned over many blocks gives a chain
    // of crossfades, never one cut short, that follows the knob about 10 ms behind.
    if (changeCounter != appliedCounter)
    {
        if (fadeFramesLeft == 0)
        {
            appliedCounter = changeCounter;
            beginCrossfade();
        }
        else
        {
            const int quick = std::max(1, static_cast<int>(0.01f * sampleRate));
            if (fadeFramesLeft > quick)
            {
                fadeStep = static_cast<float>(fadeFramesLeft) * fadeStep / static_cast<float>(quick);
                fadeFramesLeft = quick;
            }
        }
    }
    bool gliding = false;
    if (changed)
    {
        changed = false;
        for (int b = 0; b < 3; ++b)
        {
            gains[b].begin(targets[b], smoothingFactor);
            gliding = gliding || gains[b].step != 0.0f;
        }
        changed = gliding;
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const auto split = [](HalfBandPair& hi, HalfBandPair& lo, float x, float gL, float gM, float gH) noexcept {
        const double a = hi.process(static_cast<double>(x + 1e-8f));
        const double h = highOutput(hi, a);
        const double l = lo.process(static_cast<double>(static_cast<float>(a)));
        const double m = highOutput(lo, l);
        return gL * static_cast<float>(l) + gM * static_cast<float>(m) + gH * static_cast<float>(h);
    };
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (gliding)
            for (BlockGlide& g : gains)
                g.advance();
        const float gL = gains[0].current, gM = gains[1].current, gH = gains[2].current;
        const float l = inL[i], r = inR[i];
        outL[i] = split(highL, lowL, l, gL, gM, gH);
        outR[i] = split(highR, lowR, r, gL, gM, gH);
        if (fadeFramesLeft > 0)
        {
            // Equal-gain crossfade: both sets pass the same bands, so the sum never exceeds them.
            const float w = static_cast<float>(fadeFramesLeft) * fadeStep;
            --fadeFramesLeft;
            outL[i] += w * (split(fadeHighL, fadeLowL, l, gL, gM, gH) - outL[i]);
            outR[i] += w * (split(fadeHighR, fadeLowR, r, gL, gM, gH) - outR[i]);
        }
    }
}
} // namespace Olvex::J5M

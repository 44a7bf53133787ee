#include "Enhancer.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeFloat amountType("%.1f", "dB", 0.0f, 12.0f);
const xvParameterTypeExp lowHz("Hz", nullptr, 40.0f, 640.0f);
const xvParameterTypeExp highHz("Hz", nullptr, 1000.0f, 10000.0f);
const xvParameterTypeString phaseType("+|-");
const xvParameterTypedB outputType("%+.1f", "dB", -100.0f, 0.0f);

const ParameterRow enhancerTable[Enhancer::rowCount] = {
    {"LowGain", "Low Gain", &amountType, nullptr, 0, 0, 0.0f, 0},
    {"LowFreq", "Low Freq", &lowHz, nullptr, 1, 0, 0.5f, 0},
    {"HighGain", "High Gain", &amountType, nullptr, 2, 0, 0.0f, 0},
    {"HighFreq", "High Freq", &highHz, nullptr, 3, 0, 0.5f, 0},
    {"Harmonics", "Harmonics", &amountType, nullptr, 4, 0, 0.0f, 0},
    {"HarmPhase", "Harm. Phase", &phaseType, nullptr, 5, 0, 0.0f, 0},
    {"Output", "Output", &outputType, nullptr, 6, 0, 1.0f, 0},
};

/** The upper band (A - K) of a pair run on x. */
double upperBand(HalfBandPair& p, double x) noexcept
{
    const double lower = p.process(x);
    return 2.0 * p.pathA1 - lower;
}
} // namespace

Enhancer::Enhancer(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    for (int c = 0; c < 2; ++c)
    {
        x1[c].init();
        x2[c].init();
    }
    initParameters(enhancerTable, rowCount, rowCount);
}

void Enhancer::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case lowGain: targets[low] = 2.0f * n * n; break;
    case lowFreq: cLow = onePoleCoefficient(lowHz.normalisedToValue(n) * inverseSampleRate); break;
    case highGain: targets[high] = 0.75f * n * n; break;
    case highFreq:
        hf = highHz.normalisedToValue(n) * inverseSampleRate;
        ++changeCounter;
        break;
    case harmonics:
    case harmPhase:
    {
        const float h = value(harmonics);
        targets[harm] = 2.0f * h * h * (value(harmPhase) < 0.5f ? 2.0f : -2.0f);
        break;
    }
    case output: targets[out] = n * n; break;
    default: break;
    }
    gliding = true;
}

void Enhancer::tuneHigh() noexcept
{
    x2[0].setFrequency(2.0f * hf);
    x2[1].setFrequency(2.0f * hf);
    cHigh = onePoleCoefficient(hf);
    q = 2.16f - 0.9f * cHigh * cHigh;
}

bool Enhancer::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    for (int c = 0; c < 2; ++c)
    {
        x1[c].init();
        x1[c].setFrequency(1500.0f * inverseSampleRate);
        x2[c].init();
        sA[c] = sB[c] = 0.0f;
    }
    b1 = b2 = 0.0f;
    reapplyParameters();
    tuneHigh();
    changeCounter = seenCounter = 0;
    for (int v = 0; v < valueCount; ++v)
        values[v].snap(targets[v]);
    gliding = false;
    return true;
}

void Enhancer::renderBlock(float** in, float** outs, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        for (int v = 0; v < valueCount; ++v)
            values[v].snap(targets[v]);
        gliding = false;
        return;
    }
    if (changeCounter != seenCounter)
    {
        seenCounter = changeCounter;
        tuneHigh();
    }
    bool glide = false;
    if (gliding)
    {
        gliding = false;
        for (int v = 0; v < valueCount; ++v)
        {
            values[v].begin(targets[v], smoothingFactor);
            glide = glide || values[v].step != 0.0f;
        }
        gliding = glide;
    }
    const float* in0 = in[0] + offset;
    const float* in1 = in[1] + offset;
    float* out0 = outs[0] + offset;
    float* out1 = outs[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (glide)
            for (BlockGlide& v : values)
                v.advance();
        const float x[2] = {in0[i] + 1e-8f, in1[i] + 1e-8f};
        b1 += ((x[0] + x[1]) * values[low].current - b1) * cLow;
        b2 += (b1 - b2) * cLow;
        const float bass = b2 - 0.15f * b1;
        float y[2];
        for (int c = 0; c < 2; ++c)
        {
            const double u = upperBand(x1[c], x[c]);
            const double r = u > 1e-8 ? u * values[harm].current : 1e-8;
            const float h = static_cast<float>(upperBand(x2[c], r));
            const float p = (x[c] * q - sA[c]) * q - sB[c];
            sA[c] += cHigh * p;
            sB[c] += cHigh * sA[c];
            y[c] = (x[c] + bass + (p - sA[c]) * values[high].current + h) * values[out].current;
        }
        out0[i] = y[0];
        out1[i] = y[1];
    }
}
} // namespace Olvex::J5M

#include "FourBandEQ.h"

#include "dsp/core/Decibels.h"
#include "dsp/core/Denormals.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
using namespace ThreeBandDesign;

const xvParameterTypeExp lowCutType("Hz", nullptr, 10.0f, 1000.0f);
const xvParameterTypeExp highCutType("Hz", nullptr, 200.0f, 20000.0f);

const ParameterRow fourBandTable[FourBandEQ::rowCount] = {
    {"LowGain", "Low Gain", &bandGainType, nullptr, 0, 0, 0.5f, 0},
    {"LowFreq", "Low Freq", &ThreeBandDesign::lowFreqType, nullptr, 1, 0, 0.5f, 0},
    {"MidGain", "Mid Gain", &bandGainType, nullptr, 2, 0, 0.5f, 0},
    {"MidFreq", "Mid Freq", &midFreqType, nullptr, 3, 0, 0.5f, 0},
    {"MidQ", "Mid Q", &qType, nullptr, 4, 0, 0.5f, 0},
    {"HiMidGain", "High Mid Gain", &bandGainType, nullptr, 5, 0, 0.5f, 0},
    {"HiMidFreq", "High Mid Freq", &midFreqType, nullptr, 6, 0, 0.5f, 0},
    {"HiMidQ", "High Mid Q", &qType, nullptr, 7, 0, 0.5f, 0},
    {"HighGain", "High Gain", &bandGainType, nullptr, 8, 0, 0.5f, 0},
    {"HighFreq", "High Freq", &ThreeBandDesign::highFreqType, nullptr, 9, 0, 0.5f, 0},
    {"LowCut", "Low Cut", &lowCutType, nullptr, 10, 0, 0.5f, 0},
    {"HighCut", "Hig hCut", &highCutType, nullptr, 11, 0, 0.5f, 0},
    {"Output", "Output", &outputType, nullptr, 12, 0, 0.5f, 0},
};
} // namespace

FourBandEQ::FourBandEQ(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : ThreeBandFrame(parentNode, info, {lowGain, lowFreq, highGain, highFreq, kL, kH})
{
    initParameters(fourBandTable, rowCount, rowCount);
}

void FourBandEQ::parameterChanged(std::int64_t index, float n) noexcept
{
    if (setShelfTargets(index))
    {
        changed = true;
        return;
    }
    const float ir = inverseSampleRate;
    switch (index)
    {
    case midGain:
    case midFreq:
    case midQ:
    case hiMidGain:
    case hiMidFreq:
    case hiMidQ:
    {
        const bool first = index <= midQ;
        const std::int64_t r = first ? midGain : hiMidGain;
        setMidTargets(first ? F1 : F2, ThreeBandDesign::mid(value(r), value(r + 1), value(r + 2), ir));
        break;
    }
    case lowCut:
        lowCutHz = lowCutType.normalisedToValue(n);
        targets[cLC] = onePoleCoefficient(lowCutHz * ir);
        break;
    case highCut:
        highCutHz = highCutType.normalisedToValue(n);
        targets[cHC] = onePoleCoefficient(highCutHz * ir);
        break;
    case output: targets[G] = ThreeBandDesign::output(n); break;
    default: return;
    }
    changed = true;
}

bool FourBandEQ::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    snapValues();
    channels[0] = channels[1] = {};
    return true;
}

void FourBandEQ::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    bool gliding;
    if (renderPendingPastTail(in, out, frames, flags, offset, changed) || !beginBlock(flags, frames, gliding))
        return;
    for (int c = 0; c < 2; ++c)
    {
        Channel& ch = channels[c];
        const float* x = in[c] + offset;
        float* y = out[c] + offset;
        BlockGlide moving[valueCount];
        float v[valueCount];
        for (int k = 0; k < valueCount; ++k)
        {
            moving[k] = glides[k];
            v[k] = glides[k].current;
        }
        for (std::int64_t i = 0; i < frames; ++i)
        {
            const float dm1 = gliding ? std::min(v[d1], glideDampingLimit(v[F1])) : v[d1];
            const float dm2 = gliding ? std::min(v[d2], glideDampingLimit(v[F2])) : v[d2];
            const float y1 = runMid(ch.mid1, x[i], v[F1], v[mg1], dm1);
            const float y2 = runMid(ch.mid2, y1, v[F2], v[mg2], dm2);
            const float w = runShelves(ch.shelves, y2, v[kL], v[gL], v[kH], v[gH]);
            ch.u += v[cHC] * (w - ch.u);
            ch.q += v[cLC] * (ch.u - ch.q);
            y[i] = (ch.u - ch.q) * v[G];
            flushShelves(ch.shelves);
            flushTiny(ch.u);
            flushTiny(ch.q);
            if (gliding)
                for (int k = 0; k < valueCount; ++k)
                    v[k] = moving[k].advance();
        }
        std::copy_n(moving, valueCount, glideEnd);
    }
    endGlides(gliding);
}

const void* FourBandEQ::getData(std::int32_t key, std::int64_t* outSize)
{
    const void* result = nullptr;
    std::int64_t size = 0;
    if (key == keyPointCount)
    {
        result = &pointCount;
        size = 4;
    }
    else if (key == keyCurve || key == fourCC("eqcv"))
    {
        const int n = pointCount;
        const float lp = static_cast<float>(n - 1);
        std::fill_n(curve, n, 0.0f);
        addMidBump(curve, n, value(midGain), value(midFreq), value(midQ));
        addMidBump(curve, n, value(hiMidGain), value(hiMidFreq), value(hiMidQ));
        addShelves(curve, n, value(lowGain), value(lowFreq), value(highGain), value(highFreq));
        const float hc = highCutType.normalisedToValue(value(highCut));
        const float lc = lowCutType.normalisedToValue(value(lowCut));
        for (int i = 0; i < n; ++i)
        {
            const float f = 20.0f * std::pow(1000.0f, static_cast<float>(i) / lp);
            const float rh = f / hc, rl = f / lc;
            curve[i] += -10.0f * std::log10(rh * rh + 1.0f);
            curve[i] += decibelsOfGain(1.0f - std::sqrt(1.0f / (rl * rl + 1.0f)));
        }
        result = curve;
        size = 4 * static_cast<std::int64_t>(n - 1);
    }
    if (outSize)
        *outSize = result ? size : 0;
    return result;
}
} // namespace Olvex::J5M

#include "ThreeBandEQ.h"

#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
using namespace ThreeBandDesign;

const xvParameterTypeOnOff onOffType;

const ParameterRow threeBandTable[ThreeBandEQ::rowCount] = {
    {"LowGain", "Low Gain", &bandGainType, nullptr, 0, 0, 0.5f, 0},
    {"LowFreq", "Low Freq", &ThreeBandDesign::lowFreqType, nullptr, 1, 0, 0.5f, 0},
    {"MidGain", "Mid Gain", &bandGainType, nullptr, 2, 0, 0.5f, 0},
    {"MidFreq", "Mid Freq", &midFreqType, nullptr, 3, 0, 0.5f, 0},
    {"MidQ", "Mid Q", &qType, nullptr, 4, 0, 0.5f, 0},
    {"HighGain", "High Gain", &bandGainType, nullptr, 5, 0, 0.5f, 0},
    {"HighFreq", "High Freq", &ThreeBandDesign::highFreqType, nullptr, 6, 0, 0.5f, 0},
    {"Output", "Output", &outputType, nullptr, 7, 0, 0.5f, 0},
    {"MonoMode", "MonoMode", &onOffType, nullptr, 8, 0, 0.0f, 0},
};
} // namespace

ThreeBandEQ::ThreeBandEQ(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : ThreeBandFrame(parentNode, info, {lowGain, lowFreq, highGain, highFreq, kL, kH})
{
    initParameters(threeBandTable, 8, rowCount);
}

void ThreeBandEQ::parameterChanged(std::int64_t index, float) noexcept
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
        setMidTargets(F, ThreeBandDesign::mid(value(midGain), value(midFreq), value(midQ), ir));
        break;
    case output: targets[G] = ThreeBandDesign::output(value(output)); break;
    case monoMode: mono = value(monoMode) >= 0.5f; return;
    default: return;
    }
    changed = true;
}

bool ThreeBandEQ::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    snapValues();
    for (int c = 0; c < 2; ++c)
    {
        midStates[c] = {};
        shelfStates[c] = {};
    }
    return true;
}

void ThreeBandEQ::filter(const float* in, float* out, int channel, std::int64_t frames, bool gliding, bool midOn) noexcept
{
    MidState& m = midStates[channel];
    ShelfState& s = shelfStates[channel];
    if (!gliding)
    {
        const float vF = glides[F].current, vmg = glides[mg].current, vd = glides[d].current;
        const float vkL = glides[kL].current, vgL = glides[gL].current, vkH = glides[kH].current, vgH = glides[gH].current;
        const float vG = glides[G].current;
        for (std::int64_t i = 0; i < frames; ++i)
        {
            const float x = in[i];
            const float y = midOn ? runMid(m, x, vF, vmg, vd) : x;
            out[i] = runShelves(s, y, vkL, vgL, vkH, vgH) * vG;
            flushShelves(s);
        }
        return;
    }
    // Gliding: every value advances after each frame; a channel's pass starts from the block's
    // values, so both channels see the same sequence.
    BlockGlide moving[valueCount];
    float v[valueCount];
    for (int k = 0; k < valueCount; ++k)
    {
        moving[k] = glides[k];
        v[k] = glides[k].current;
    }
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float x = in[i];
        const float y = runMid(m, x, v[F], v[mg], std::min(v[d], glideDampingLimit(v[F])));
        out[i] = runShelves(s, y, v[kL], v[gL], v[kH], v[gH]) * v[G];
        flushShelves(s);
        for (int k = 0; k < valueCount; ++k)
            v[k] = moving[k].advance();
    }
    std::copy_n(moving, valueCount, glideEnd);
}

void ThreeBandEQ::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    bool gliding;
    if (renderPendingPastTail(in, out, frames, flags, offset, changed) || !beginBlock(flags, frames, gliding))
        return;
    const bool midOn = gliding || std::fabs(targets[mg]) > 0.01f;
    if (mono)
    {
        float* o = out[0] + offset;
        filter(o, o, 0, frames, gliding, midOn);
        std::copy_n(o, frames, out[1] + offset);
    }
    else
    {
        filter(in[0] + offset, out[0] + offset, 0, frames, gliding, midOn);
        filter(in[1] + offset, out[1] + offset, 1, frames, gliding, midOn);
    }
    endGlides(gliding);
    if (!midOn)
        midStates[0] = midStates[1] = {};
}

bool ThreeBandEQ::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key != keyPointCount || !data || size < 4)
        return false;
    std::int32_t n = 0;
    std::memcpy(&n, data, sizeof n);
    if (n < 1 || n > maxPoints)
        return false;
    pointCount = n;
    return true;
}

const void* ThreeBandEQ::getData(std::int32_t key, std::int64_t* outSize)
{
    const void* result = nullptr;
    std::int64_t size = 0;
    const std::int32_t n = pointCount;
    const float lp = static_cast<float>(n - 1);
    if (key == keyPointCount)
    {
        result = &pointCount;
        size = 4;
    }
    else if (key == keyCurve)
    {
        std::fill_n(curve, n, 0.0f);
        addMidBump(curve, n, value(midGain), value(midFreq), value(midQ));
        addShelves(curve, n, value(lowGain), value(lowFreq), value(highGain), value(highFreq));
        result = curve;
        size = 4 * static_cast<std::int64_t>(n - 1);
    }
    else if (key == keyMarkers)
    {
        const float at[4] = {0.5663f, 0.1f, 0.9677f, 0.6667f};
        markers[0] = 0;
        for (int i = 0; i < 4; ++i)
            markers[1 + i] = static_cast<std::int32_t>(at[i] * lp + 0.5f);
        markers[5] = n - 1;
        result = markers;
        size = 24;
    }
    if (outSize)
        *outSize = result ? size : 0;
    return result;
}
} // namespace Olvex::J5M

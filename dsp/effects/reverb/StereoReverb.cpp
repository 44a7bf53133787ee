#include "StereoReverb.h"

#include "dsp/blocks/reverb/AllpassChainLine.h"
#include "dsp/blocks/reverb/TankControls.h"
#include "dsp/core/J5TextFormat.h"

#include <algorithm>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
using namespace RoomReverbTypes;

const xvParameterTypeExp lowCutType("Hz", "%.0f", 1.0f, 1000.0f);
const StereoReverb::xvParameterTypeW2RevT timeType;
const xvParameterTypeString roomType(StereoEarlyReflections::typeNames);

enum Index : std::int64_t
{
    lowCutIndex,
    preDelay, ///< then the rows both room reverbs have (RoomRows)
    mix = preDelay + RoomRows::mix,
    inWidthIndex = preDelay + RoomRows::inWidth,
    outWidthIndex = preDelay + RoomRows::outWidth,
    count = preDelay + RoomRows::rowCount
};

const ParameterRow rows[] = {
    {"LowCut", "Low Cut", &lowCutType, nullptr, 0, 0, 0.0f, 0},
    {"PreDelay", "Pre-Delay", &delayType, nullptr, 1, 0, 0.0f, 0},
    {"ERGain", "ER/Tail Mix", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"RoomSize", "Room Size", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"RTimeMain", "Time", &timeType, nullptr, 4, 0, 0.5f, 0},
    {"RTimeHigh", "Time High", &biPercentType, nullptr, 5, 0, 0.5f, 0},
    {"RTFreqHigh", "Freq High", &freqHighType, nullptr, 6, 0, 0.5f, 0},
    {"HighCut", "High Cut", &highFreqType, nullptr, 7, 0, 0.75f, 0},
    {"Mix", "Mix", &percentType, nullptr, 8, 0, 0.5f, 0},
    {"InWidth", "Input Width", &biPercentType, nullptr, 9, 0, 0.5f, 0},
    {"ERType", "ER Type", &roomType, nullptr, 10, 0, 0.0f, 0},
    {"ERSpread", "ER Length", &percentType, nullptr, 11, 0, 1.0f, 0},
    {"ReverbDelay", "Reverb Delay", &delayType, nullptr, 12, 0, 0.0f, 0},
    {"Density", "Density", &percentType, nullptr, 13, 0, 1.0f, 0},
    {"Ambience", "Ambience", &percentType, nullptr, 14, 0, 0.0f, 0},
    {"RTimeLow", "Time Low", &biPercentType, nullptr, 15, 0, 0.5f, 0},
    {"RTFreqLow", "Freq Low", &freqLowType, nullptr, 16, 0, 0.5f, 0},
    {"OutWidth", "Output Width", &biPercentType, nullptr, 17, 0, 0.5f, 0},
};

float curve(float x) noexcept { return TankControls::ambienceGain(x); }

void allocate(std::unique_ptr<float[]>& buffer, std::int64_t n)
{
    buffer = std::make_unique<float[]>(static_cast<std::size_t>(n));
}
} // namespace

// Value type ----

void StereoReverb::xvParameterTypeW2RevT::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n > 0.99f)
    {
        formatText(out, capacity, "%s", {"+inf"});
        return;
    }
    printNumber(out, capacity, format, (0.45f + n) / (1.0f - n), false);
}

float StereoReverb::xvParameterTypeW2RevT::textToNormalised(const char* text, float current) const noexcept
{
    float v = 0.0f;
    if (!text || !scanFloat(text, v))
        return current;
    if (v < 0.45f)
        return 0.0f;
    if (v > 144.0f)
        return 1.0f;
    return (v - 0.45f) / (v + 1.0f);
}

// Shared laws ----

StereoReverb::Width StereoReverb::widthLaw(float n) noexcept
{
    const float y = n - 0.49558f * (n - n * n * n);
    const float a = (1.460112f * y + 0.539888f) * 0.5f;
    const float ga = curve(a), gb = curve(1.0f - a);
    const float k = 1.0f - 0.404402f * y;
    return {k * (1.0f - ga + gb), k * (ga - gb)};
}

float StereoReverb::highCutCoefficient(float w) noexcept { return dampingCoefficient(w); }

// StereoReverb ----

StereoReverb::StereoReverb(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : RoomReverbFrame(parentNode, info, rows, preDelay)
{
    mixRow = rows[mix];
    initParameters(rows, count, count);
}

const xvParameterInfo* StereoReverb::getParameterInfo(std::int64_t index) const noexcept
{
    return index == mix ? &mixRow : xvDSP::getParameterInfo(index);
}

void StereoReverb::parameterChanged(std::int64_t index, float n) noexcept
{
    if (applyRoomRow(index, n))
        return;
    switch (index)
    {
    case lowCutIndex: lowCutTarget = n < 0.001f ? 0.0f : rows[index].type->normalisedToValue(n) / sampleRate; break;
    case inWidthIndex: inWidth = widthLaw(n); break;
    case outWidthIndex: outWidth = widthLaw(n); break;
    default: break;
    }
}

bool StereoReverb::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key == clearKey)
    {
        clearRequested = true;
        return true;
    }
    if (key == fourCC("PTCC"))
    {
        mixRow.defaultValue = 1.0f;
        setParameter(mix, 1.0f);
        return true;
    }
    if (key == fourCC("J5zz"))
    {
        capTankTimes();
        return true;
    }
    return false;
}

bool StereoReverb::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    if (info && info->blockSize > capacity)
    {
        capacity = info->blockSize;
        for (auto* b : {&feedL, &feedR, &erL, &erR})
            allocate(*b, capacity + 1);
    }
    early.setSampleRate(false, sampleRate);
    prepareRoom();
    // The high-cut memory is cleared too, so a reset after non-finite input gives finite output.
    hcX1[0] = hcX1[1] = hcY1[0] = hcY1[1] = 0.0f;
    lowCut.reset();
    lowCut.setMode6();
    lowCutCurrent = lowCutTarget;
    lowCutGrid.reset(static_cast<std::int32_t>(sampleRate * 0.001f + 0.5f));
    return true;
}

void StereoReverb::process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    // Calls longer than the prepared capacity are not split: renderBlock silences them.
    std::uint64_t localFlags = 0;
    if (!flags)
        flags = &localFlags;
    if (!in || !out || !in[0] || !in[1] || !out[0] || !out[1] || frames <= 0 || offset < 0)
        return;
    renderBlock(in, out, frames, flags, offset);
}

void StereoReverb::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (clearRequested)
    {
        clearRequested = false;
        early.clear();
        tank.clear();
        tank.lowBand.reset();
        tank.highBand.reset();
        for (auto* b : {&feedL, &feedR, &erL, &erR})
            if (*b)
                std::fill_n(b->get(), capacity + 1, 0.0f);
        hcX1[0] = hcX1[1] = hcY1[0] = hcY1[1] = 0.0f;
    }
    const std::uint64_t startFlags = *flags;
    if (!beginRoomBlock(flags, frames))
        return;
    if (frames > capacity)
    {
        std::fill_n(out[0] + offset, frames, 0.0f);
        std::fill_n(out[1] + offset, frames, 0.0f);
        restartTailIfSounding(startFlags, out, frames, offset);
        return;
    }
    const int n = static_cast<int>(frames);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    auto& s0 = lowCut.sections[0];
    auto& s1 = lowCut.sections[1];
    for (int i = 0; i < n; ++i)
    {
        if (lowCutGrid.frameStartsCell())
        {
            lowCutCurrent += (lowCutTarget - lowCutCurrent) * 0.01f;
            lowCut.setFrequency(lowCutCurrent, 0.0f);
        }
        const float l = lowCut.step6(s0, inL[i]);
        const float r = lowCut.step6(s1, inR[i]);
        feedL[i] = inWidth.a * l + inWidth.b * r;
        feedR[i] = inWidth.b * l + inWidth.a * r;
    }
    erGain.begin(smoothingFactor);
    tailGain.begin(smoothingFactor);
    for (int done = 0; done < n;)
    {
        const int run = roomRun(done, n);
        early.process(feedL.get() + done, feedR.get() + done, erL.get() + done, erR.get() + done, run);
        tank.process(feedL.get() + done, feedR.get() + done, run);
        // The reflections mix in as the run leaves them switched (a change of type takes over
        // at the end of a run).
        if (early.left.enabled)
            for (int i = done; i < done + run; ++i)
            {
                erGain.advance();
                tailGain.advance();
                feedL[i] = feedL[i] * tailGain.current + erL[i] * erGain.current;
                feedR[i] = feedR[i] * tailGain.current + erR[i] * erGain.current;
            }
        else
        {
            for (int i = done; i < done + run; ++i)
            {
                tailGain.advance();
                feedL[i] *= tailGain.current;
                feedR[i] *= tailGain.current;
            }
            erGain.current = erGain.target;
        }
        done += run;
    }

    dry.begin(smoothingFactor);
    wet.begin(smoothingFactor);
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (int i = 0; i < n; ++i)
    {
        const float yl = hcA * hcY1[0] + (feedL[i] + hcX1[0]) * hcGain;
        const float yr = hcA * hcY1[1] + (feedR[i] + hcX1[1]) * hcGain;
        hcX1[0] = feedL[i];
        hcX1[1] = feedR[i];
        hcY1[0] = yl;
        hcY1[1] = yr;
        const float wl = outWidth.a * yl + outWidth.b * yr;
        const float wr = outWidth.b * yl + outWidth.a * yr;
        const float dl = inL[i], dr = inR[i];
        outL[i] = dl * dry.current + wl * wet.current;
        outR[i] = dr * dry.current + wr * wet.current;
        dry.advance();
        wet.advance();
    }
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M

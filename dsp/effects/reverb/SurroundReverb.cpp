#include "SurroundReverb.h"

#include <algorithm>

namespace Olvex::J5M
{
namespace
{
using namespace RoomReverbTypes;

const SurroundReverb::xvParameterTypeW5RevT timeType;
const xvParameterTypeString roomType(SurroundEarlyReflections::typeNames);

enum Index : std::int64_t
{
    preDelay, ///< the rows both room reverbs have (RoomRows), and no others
    inWidth = preDelay + RoomRows::inWidth,
    outWidthIndex = preDelay + RoomRows::outWidth,
    count = preDelay + RoomRows::rowCount
};
constexpr std::int64_t offeredRows = 8;

const ParameterRow rows[] = {
    {"PreDelay", "Pre-Delay", &delayType, nullptr, 0, 0, 0.0f, 0},
    {"ERGain", "ER/Tail Mix", &percentType, nullptr, 1, 0, 0.5f, 0},
    {"RoomSize", "Room Size", &percentType, nullptr, 2, 0, 1.0f, 0},
    {"RTimeMain", "Rev Time", &timeType, nullptr, 3, 0, 0.5f, 0},
    {"RTimeHigh", "Rev Time High", &biPercentType, nullptr, 4, 0, 0.5f, 0},
    {"RTFreqHigh", "Rev Freq High", &freqHighType, nullptr, 5, 0, 0.5f, 0},
    {"HighCut", "High Cut", &highFreqType, nullptr, 6, 0, 0.75f, 0},
    {"Mix", "Mix", &percentType, nullptr, 7, 0, 0.5f, 0},
    {"InWidth", "Input Width", &biPercentType, nullptr, 8, 0, 0.5f, 0},
    {"ERType", "ER Type", &roomType, nullptr, 9, 0, 0.0f, 0},
    {"ERSpread", "ER Length", &percentType, nullptr, 10, 0, 1.0f, 0},
    {"ReverbDelay", "Reverb Delay", &delayType, nullptr, 11, 0, 0.0f, 0},
    {"Density", "Density", &percentType, nullptr, 12, 0, 1.0f, 0},
    {"Ambience", "Ambience", &percentType, nullptr, 13, 0, 0.0f, 0},
    {"RTimeLow", "Rev Time Low", &biPercentType, nullptr, 14, 0, 0.5f, 0},
    {"RTFreqLow", "Rev Freq Low", &freqLowType, nullptr, 15, 0, 0.5f, 0},
    {"OutWidth", "Output Width", &biPercentType, nullptr, 16, 0, 0.5f, 0},
};

// Feed slots: left, right, centre, left surround, right surround.
enum Feed
{
    fL,
    fR,
    fC,
    fLs,
    fRs
};
} // namespace

SurroundReverb::SurroundReverb(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : RoomReverbFrame(parentNode, info, rows, preDelay)
{
    initParameters(rows, offeredRows, count);
}

void SurroundReverb::parameterChanged(std::int64_t index, float n) noexcept
{
    if (applyRoomRow(index, n))
        return;
    if (index == inWidth)
    {
        if (n < 0.5f)
            spread = {2.0f * n, 0.0f, (1.0f - 2.0f * n) * 0.2f};
        else
            spread = {2.0f - 2.0f * n, (2.0f * n - 1.0f) * 0.5f, 0.0f};
    }
    else if (index == outWidthIndex)
    {
        outputLevel = 1.4125f - 0.7046f * n;
        outWidth = StereoReverb::widthLaw(n);
    }
}

bool SurroundReverb::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("J5zz"))
        return false;
    capTankTimes();
    return true;
}

bool SurroundReverb::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    if (info && info->blockSize > capacity)
    {
        capacity = info->blockSize;
        for (int k = 0; k < 5; ++k)
        {
            feed[k] = std::make_unique<float[]>(static_cast<std::size_t>(capacity + 1));
            er[k] = std::make_unique<float[]>(static_cast<std::size_t>(capacity + 1));
        }
    }
    early.setSampleRate(sampleRate);
    prepareRoom();
    // Cleared as well (unlike the high cut of the first design), so a reset after non-finite
    // input gives finite output.
    std::fill(std::begin(hcX1), std::end(hcX1), 0.0f);
    std::fill(std::begin(hcY1), std::end(hcY1), 0.0f);
    return true;
}

void SurroundReverb::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    for (int c = 0; c < 5; ++c)
        if (!in[c] || !out[c])
            return;
    const std::uint64_t startFlags = *flags;
    if (!beginRoomBlock(flags, frames))
        return;
    *flags |= xvProcessFlags::channels3And4 | xvProcessFlags::channel5;
    if (frames > capacity)
    {
        for (int c = 0; c < 5; ++c)
            std::fill_n(out[c] + offset, frames, 0.0f);
        restartTailIfSounding(startFlags, out, frames, offset);
        return;
    }
    const int n = static_cast<int>(frames);
    const float* x[5];
    for (int c = 0; c < 5; ++c)
        x[c] = in[c] + offset;
    const Spread sp = spread;
    for (int i = 0; i < n; ++i)
    {
        const float x0 = x[0][i], x1 = x[1][i], x2 = x[2][i], x3 = x[3][i], x4 = x[4][i];
        const float all = (x0 + x1 + x2 + x3 + x4) * sp.all;
        const float y0 = x0 * sp.self + (x4 + x2) * sp.neighbour + all;
        const float y1 = x1 * sp.self + (x4 + x3) * sp.neighbour + all;
        const float y4 = x4 * sp.self + (x0 + x1) * sp.neighbour + all;
        const float y2 = x2 * sp.self + (x0 + x3) * sp.neighbour + all;
        const float y3 = x3 * sp.self + (x1 + x2) * sp.neighbour + all;
        const float s = 0.5f * (y0 + y1 + y2 + y3 + y4);
        feed[fL][i] = 0.5f * y0 + s;
        feed[fR][i] = 0.5f * y1 + s;
        feed[fC][i] = 0.5f * y4 + s;
        feed[fLs][i] = 0.5f * y2 + s;
        feed[fRs][i] = 0.5f * y3 + s;
    }
    float* feeds[5];
    float* reflections[5];
    for (int k = 0; k < 5; ++k)
    {
        feeds[k] = feed[k].get();
        reflections[k] = er[k].get();
    }
    erGain.begin(smoothingFactor);
    tailGain.begin(smoothingFactor);
    for (int done = 0; done < n;)
    {
        const int run = roomRun(done, n);
        float* f[5];
        float* r[5];
        for (int k = 0; k < 5; ++k)
        {
            f[k] = feeds[k] + done;
            r[k] = reflections[k] + done;
        }
        early.process(f, r, run);
        tank.process(f[0], f[1], f[2], f[3], f[4], run);
        // The reflections mix in as the run leaves them switched (a change of type takes over
        // at the end of a run).
        if (early.lines[0].enabled)
            for (int i = done; i < done + run; ++i)
            {
                erGain.advance();
                tailGain.advance();
                for (int k = 0; k < 5; ++k)
                    feeds[k][i] = feeds[k][i] * tailGain.current + reflections[k][i] * erGain.current;
            }
        else
        {
            for (int i = done; i < done + run; ++i)
            {
                tailGain.advance();
                for (int k = 0; k < 5; ++k)
                    feeds[k][i] *= tailGain.current;
            }
            erGain.current = erGain.target;
        }
        done += run;
    }

    dry.begin(smoothingFactor);
    wet.begin(smoothingFactor);
    const float A = outWidth.a, B = outWidth.b, X = outputLevel;
    for (int i = 0; i < n; ++i)
    {
        float y[5];
        for (int k = 0; k < 5; ++k)
        {
            const float v = feeds[k][i];
            y[k] = hcA * hcY1[k] + (v + hcX1[k]) * hcGain;
            hcX1[k] = v;
            hcY1[k] = y[k];
        }
        const float frontL = A * y[fL] + B * y[fR], frontR = B * y[fL] + A * y[fR];
        const float rearL = A * y[fLs] + B * y[fRs], rearR = B * y[fLs] + A * y[fRs];
        float processed[5];
        processed[0] = (A * frontL + B * rearL) * X;
        processed[2] = (B * frontL + A * rearL) * X;
        processed[1] = (A * frontR + B * rearR) * X;
        processed[3] = (B * frontR + A * rearR) * X;
        processed[4] = y[fC];
        for (int c = 0; c < 5; ++c)
            out[c][offset + i] = in[c][offset + i] * dry.current + processed[c] * wet.current;
        dry.advance();
        wet.advance();
    }
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M

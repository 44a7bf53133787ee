#include "StereoSurroundPan.h"

#include "SurroundPan.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
using namespace SurroundPanTypes;

enum Index : std::int64_t
{
    widthIndex,
    leftRightIndex,
    frontRearIndex,
    centreIndex,
    divergenceIndex,
    rearOrderIndex, ///< then the rows every panner ends with (SurroundPanner::PannerRow)
    rateIndex = rearOrderIndex + SurroundPanner::rateRow,
    count = rearOrderIndex + SurroundPanner::pannerRowCount
};

const ParameterRow rows[] = {
    {"InputWidth", "Input Width", &percentType, nullptr, 0, 0, 0.5f, 0},
    {"LeftRight", "Left to Right Position", &biPercentType, nullptr, 1, 0, 0.5f, 0},
    {"FrontRear", "Front to Rear Position", &biPercentType, nullptr, 2, 0, 0.5f, 0},
    {"Center", "Center Level", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"Divergence", "Divergence", &percentType, nullptr, 4, 0, 1.0f, 0},
    {"RearOrder", "Rear Channel Order", &rearOrderType, nullptr, 5, 0, 0.0f, 0},
    {"LFELevel", "LFE Level", &lfeType, nullptr, 6, 0, 0.0f, 0},
    {"Rotate", "Rotate", &biPercentType, nullptr, 7, 0, 0.5f, 0},
    {"Auto", "Auto", &autoType, nullptr, 8, 0, 0.0f, 0},
    {"Sync", "Sync", &onOffType, nullptr, 9, 0, 0.0f, 0},
    {"Rate", "Rate", &lfoRateType, nullptr, 10, 0, 0.5f, 0},
};

constexpr float expScale = 6.2166061f; // ln 500.9
} // namespace

StereoSurroundPan::StereoSurroundPan(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : SurroundPanner(parentNode, info, rows, rearOrderIndex)
{
    initParameters(rows, count, count);
}

void StereoSurroundPan::centreFactors(float centreLevel, float& x, float& y) noexcept
{
    const float c = 1.0f - centreLevel * 0.01f;
    x = panFade(c * c);
    const float t = 1.0f - 0.5008f * c;
    y = panFade(t * t);
}

void StereoSurroundPan::updateRate() noexcept
{
    const int k = syncListType.normalisedToIndex(value(rateIndex));
    syncFactor = 2.0f * syncCyclesPerBeat[std::clamp(k, 0, 15)];
    float perFrame;
    if (sync)
    {
        const double bps = streamInfo ? streamInfo->beatsPerSample : 0.0;
        perFrame = syncFactor * static_cast<float>(std::isfinite(bps) ? bps : 0.0);
    }
    else
        perFrame = 2.0f * lfoRateType.normalisedToValue(value(rateIndex)) * inverseSampleRate;
    increment = static_cast<float>(interval) * perFrame;
}

void StereoSurroundPan::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case widthIndex: width = 100.0f * n; break;
    case leftRightIndex: leftRight = (n - 0.5f) * 200.0f; break;
    case frontRearIndex: frontRear = (n - 0.5f) * 200.0f; break;
    case centreIndex: centre = 100.0f * n; break;
    case divergenceIndex: divergence = n; break;
    default: setPannerRow(index, n); break;
    }
}

bool StereoSurroundPan::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    interval = std::max(1, static_cast<int>(0.00145124714f * sampleRate));
    inverseInterval = 1.0f / static_cast<float>(interval);
    countdown = 1;
    sync = false;
    syncFactor = 0.0f;
    increment = 0.0f;
    phase = 1.0f;
    width = leftRight = frontRear = centre = divergence = lfeTarget = rotation = autoDirection = 0.0f;
    rearSwap = false;
    reapplyParameters();
    skipped = false;
    updateGains(true);
    return true;
}

void StereoSurroundPan::updateGains(bool snap) noexcept
{
    const float b = std::max(leftRight, 0.0f);
    const float e = std::max(-leftRight, 0.0f);
    const float f = 50.0f * std::fabs(std::min(100.0f, width + std::fabs(leftRight)) * 0.01f - 1.0f);
    const float gR = std::min(100.0f, b + f);
    const float gL = std::min(100.0f, f + e);

    const float h = std::max(50.0f, gR + gL);
    const float a0 = std::exp(((std::min(100.0f, h) - 50.0f) * -0.02f + 1.0f) * expScale);
    const float u0 = ((std::exp(std::max(0.0f, 1.0f - (gR + gL) * 0.01f) * expScale) - 1.0f) * 0.002f + 1.0f) * 0.5f;
    const float u1 = ((std::exp(width * 0.01f * expScale) - 1.0f) * 0.002f + 1.0f) * 0.5f;
    const float w = std::clamp((((a0 - 1.0f) * 0.002f + 1.0f) * 0.5f * u1 + u0) * 0.5f, 0.5f, 1.0f);

    const float l = frontRear * 0.005f + 0.5f;
    const float gFront = w * panFade((1.0f - l) * (1.0f - l));
    const float gBack = u0 * panFade(l * l);

    const float d = rotationNow();
    float p1[5], p2[5], p3[5], p4[5];
    circularPanGains(p1, gR * 0.004f + d, gFront);
    circularPanGains(p2, d - gR * 0.002f, gBack);
    circularPanGains(p3, d - gL * 0.004f, gFront);
    circularPanGains(p4, gL * 0.002f + d, gBack);

    float x, y;
    centreFactors(centre, x, y);
    const float front = p1[1] + p2[2];
    const float centreRight = p3[4] + p4[3];
    const bool straight = !rearSwap;
    float target[2][5];
    target[0][0] = front * y + p1[0] + p2[1];
    target[0][1] = front * y + p1[2] + p2[3];
    target[0][4] = front * x;
    target[0][2] = straight ? p1[4] + p2[0] : p1[3] + p2[4];
    target[0][3] = straight ? p1[3] + p2[4] : p1[4] + p2[0];
    target[1][0] = p3[3] + p4[2] + y * centreRight;
    target[1][1] = y * centreRight + p3[0] + p4[4];
    target[1][4] = x * centreRight;
    target[1][2] = straight ? p3[2] + p4[1] : p3[1] + p4[0];
    target[1][3] = straight ? p3[1] + p4[0] : p3[2] + p4[1];

    const float dv = divergence;
    for (int i = 0; i < 2; ++i)
        for (int o = 0; o < 5; ++o)
            glideGain(gain[i][o], gainStep[i][o], target[i][o] * dv + (1.0f - dv) * 0.5f, snap);
    glideLfe(snap);
}

void StereoSurroundPan::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        // The phase moves on frame by frame, as calls of one frame move it, so where it stands
        // after the pause follows the frames, not the calls.
        if (!sync)
            for (std::int64_t i = 0; i < frames; ++i)
                skipPhase(increment * inverseInterval);
        skipped = true;
        return;
    }
    if (sync && streamInfo)
        phase = static_cast<float>(std::fmod(chunkSongPosition() * syncFactor + 1.0, 2.0)) - 1.0f;
    if (skipped)
    {
        skipped = false;
        updateGains(true);
        countdown = interval;
    }
    if (!takeSixChannels(in, out, flags))
        return;
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        if (updateDue(increment))
            updateGains(false);
        for (int k = 0; k < 2; ++k)
            for (int o = 0; o < 5; ++o)
                gain[k][o] += gainStep[k][o];
        lfe += lfeStep;
        const float l = in[0][i];
        const float r = in[1][i];
        const float c2 = in[2][i], c3 = in[3][i], c4 = in[4][i], c5 = in[5][i];
        out[0][i] = gain[0][0] * l + gain[1][0] * r;
        out[1][i] = gain[0][1] * l + gain[1][1] * r;
        out[2][i] = gain[0][2] * l + gain[1][2] * r + c2;
        out[3][i] = gain[0][3] * l + gain[1][3] * r + c3;
        out[4][i] = gain[0][4] * l + gain[1][4] * r + c4;
        out[5][i] = (l + r) * lfe + c5;
    }
}
} // namespace Olvex::J5M

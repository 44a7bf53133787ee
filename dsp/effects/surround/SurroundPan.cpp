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
    lrcMixIndex,
    frontDivergenceIndex,
    rearDivergenceIndex,
    frontRearDivergenceIndex,
    centreIndex,
    masterDivergenceIndex,
    rearOrderIndex, ///< then the rows every panner ends with (SurroundPanner::PannerRow)
    rateIndex = rearOrderIndex + SurroundPanner::rateRow,
    count = rearOrderIndex + SurroundPanner::pannerRowCount
};

const ParameterRow rows[] = {
    {"LRCmix", "LRC Mix", &percentType, nullptr, 0, 0, 1.0f, 0},
    {"FrontDivergence", "Front Divergence", &percentType, nullptr, 1, 0, 1.0f, 0},
    {"RearDivergence", "Rear Divergence", &percentType, nullptr, 2, 0, 1.0f, 0},
    {"FrontRearDivergence", "Front-Rear Divergence", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"Center", "Center Level", &percentType, nullptr, 4, 0, 1.0f, 0},
    {"MasterDivergence", "Master Divergence", &percentType, nullptr, 5, 0, 1.0f, 0},
    {"RearOrder", "Rear Channel Order", &rearOrderType, nullptr, 6, 0, 0.0f, 0},
    {"LFELevel", "LFE Level", &lfeType, nullptr, 7, 0, 0.0f, 0},
    {"Rotate", "Rotate", &biPercentType, nullptr, 8, 0, 0.5f, 0},
    {"Auto", "Auto", &autoType, nullptr, 9, 0, 0.0f, 0},
    {"Sync", "Sync", &onOffType, nullptr, 10, 0, 0.0f, 0},
    {"Rate", "Rate", &lfoRateType, nullptr, 11, 0, 0.5f, 0},
};

// Output channel of each ring position (L, C, R, Rs, Ls).
constexpr int ringChannel[5] = {0, 4, 1, 3, 2};

using Pattern = float[5]; // gains per ring position

void add(Pattern& out, const Pattern& a, float ka, const Pattern& b, float kb) noexcept
{
    for (int s = 0; s < 5; ++s)
        out[s] = ka * a[s] + kb * b[s];
}
} // namespace

void circularPanGains(float* out, float p, float g) noexcept
{
    if (!std::isfinite(p))
        p = 1.0f;
    p -= std::trunc(p);
    if (p <= 0.0f)
        p += 1.0f;
    const int k = std::clamp(static_cast<int>(std::floor(5.0f * p)), 0, 4);
    const float x = 5.0f * p - static_cast<float>(k);
    for (int i = 0; i < 5; ++i)
        out[i] = 1e-15f;
    out[k] = panFade(x * x) * g + 1e-15f;
    out[(k + 1) % 5] = panFade((x - 1.0f) * (x - 1.0f)) * g + 1e-15f;
}

SurroundPan::SurroundPan(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : SurroundPanner(parentNode, info, rows, rearOrderIndex)
{
    initParameters(rows, count, count);
}

void SurroundPan::updateRate() noexcept
{
    const int k = std::min(15, static_cast<int>(15.0f * value(rateIndex) + 0.5f));
    cyclesTimesTwo = 2.0f * syncCyclesPerBeat[k];
    float perFrame = 0.0f;
    if (sync)
    {
        const double beatsPerSample = streamInfo ? streamInfo->beatsPerSample : 0.0;
        perFrame = cyclesTimesTwo * static_cast<float>(std::isfinite(beatsPerSample) ? beatsPerSample : 0.0);
    }
    else
        perFrame = 2.0f * lfoRateType.normalisedToValue(value(rateIndex)) * inverseSampleRate;
    lfoIncrement = static_cast<float>(interval) * perFrame;
}

void SurroundPan::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case lrcMixIndex: lrcMix = n; break;
    case frontDivergenceIndex: frontDivergence = n; break;
    case rearDivergenceIndex: rearDivergence = n; break;
    case frontRearDivergenceIndex: frontRearDivergence = n; break;
    case masterDivergenceIndex: masterDivergence = n; break;
    case centreIndex: centre = 100.0f * n; break;
    default: setPannerRow(index, n); break;
    }
}

bool SurroundPan::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    interval = std::max(1, static_cast<int>(sampleRate * 0.001451247f));
    inverseInterval = 1.0f / static_cast<float>(interval);
    countdown = 1;
    sync = false;
    cyclesTimesTwo = 0.0f;
    lfoIncrement = 0.0f;
    phase = 1.0f;
    lrcMix = frontDivergence = rearDivergence = frontRearDivergence = masterDivergence = 0.0f;
    centre = rotation = autoDirection = lfeTarget = 0.0f;
    rearSwap = true;
    reapplyParameters();
    recomputeNow = false;
    computeMatrix(true);
    return true;
}

void SurroundPan::computeMatrix(bool snap) noexcept
{
    const float p = rotationNow();
    float g[5];
    circularPanGains(g, p, 1.0f);
    // The pattern of the source at home h: speaker s gets g[(s - h) mod 5].
    Pattern home[5];
    for (int h = 0; h < 5; ++h)
        for (int s = 0; s < 5; ++s)
            home[h][s] = g[(s - h + 5) % 5];
    const Pattern& pL = home[0];
    const Pattern& pC = home[1];
    const Pattern& pR = home[2];
    const Pattern& pRs = home[3];
    const Pattern& pLs = home[4];

    const float hi = (1.0f + frontRearDivergence) * 0.5f;
    const float lo = (1.0f - frontRearDivergence) * 0.5f;
    Pattern l1, r1, ls1, rs1;
    add(l1, pL, hi, pLs, lo);
    add(r1, pR, hi, pRs, lo);
    add(ls1, pLs, hi, pL, lo);
    add(rs1, pRs, hi, pR, lo);

    // Sources in channel order L, R, Ls, Rs, C; each a pattern over ring positions.
    Pattern src[5];
    const float r = rearDivergence;
    for (int s = 0; s < 5; ++s)
    {
        const float mean = (ls1[s] + rs1[s]) * 0.5f;
        src[2][s] = r * ls1[s] + (1.0f - r) * mean;
        src[3][s] = r * rs1[s] + (1.0f - r) * mean;
    }
    const float m = lrcMix;
    const float d = frontDivergence;
    const float a = panFade((1.0f - m) * (1.0f - m));
    const float bq = 1.0f - 0.333332f * (1.0f - m);
    const float b = panFade(bq * bq);
    for (int s = 0; s < 5; ++s)
    {
        const float f = (l1[s] + pC[s] + r1[s]) / 3.0f;
        src[0][s] = d * (a * l1[s] + b * pC[s]) + (1.0f - d) * (a + b) * f;
        src[1][s] = d * (a * r1[s] + b * pC[s]) + (1.0f - d) * (a + b) * f;
        src[4][s] = d * pC[s] + (1.0f - d) * f;
    }

    const float k = centre * 0.01f;
    const float keep = panFade((1.0f - k) * (1.0f - k));
    const float sq = 1.0f - 0.5008f * (1.0f - k);
    const float spread = panFade(sq * sq);
    const float q = masterDivergence;
    for (int in = 0; in < 5; ++in)
    {
        float row[5]; // by output channel
        for (int s = 0; s < 5; ++s)
            row[ringChannel[s]] = src[in][s];
        const float v = row[4];
        row[4] = v * keep;
        row[0] += v * spread;
        row[1] += v * spread;
        if (rearSwap)
            std::swap(row[2], row[3]);
        for (int out = 0; out < 5; ++out)
            glideGain(current[in][out], step[in][out], q * row[out] + (1.0f - q) * 0.2f, snap);
    }
    glideLfe(snap);
}

void SurroundPan::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        // The phase moves on frame by frame, as calls of one frame move it, so where it stands
        // after the pause follows the frames, not the calls.
        if (!sync)
            for (std::int64_t i = 0; i < frames; ++i)
                skipPhase(lfoIncrement * inverseInterval);
        recomputeNow = true;
        return;
    }
    if (sync && streamInfo)
        phase = std::fmod(static_cast<float>(chunkSongPosition()) * cyclesTimesTwo + 1.0f, 2.0f) - 1.0f;
    if (recomputeNow)
    {
        recomputeNow = false;
        computeMatrix(true);
        countdown = interval;
    }
    if (!takeSixChannels(in, out, flags))
        return;
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        if (updateDue(lfoIncrement))
            computeMatrix(false);
        float x[5];
        for (int c = 0; c < 5; ++c)
            x[c] = in[c][i];
        const float lfeIn = in[5][i];
        float y[5] = {};
        for (int a = 0; a < 5; ++a)
            for (int b = 0; b < 5; ++b)
            {
                current[a][b] += step[a][b];
                y[b] += current[a][b] * x[a];
            }
        lfe += lfeStep;
        for (int c = 0; c < 5; ++c)
            out[c][i] = y[c];
        out[5][i] = (x[0] + x[1]) * lfe + lfeIn;
    }
}
} // namespace Olvex::J5M

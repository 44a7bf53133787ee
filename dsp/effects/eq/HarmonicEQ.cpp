#include "HarmonicEQ.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString modeType("EQ|Lowpass|Bandpass|Highpass|Comb|Ring Mod");
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp harmonicType("", "%.2f", 0.5f, 4.0f);

const ParameterRow harmonicTable[HarmonicEQ::rowCount] = {
    {"Mode", "Mode", &modeType, nullptr, 0, 0, 0.0f, 0},
    {"Smoothing", "Smoothing", &percentType, nullptr, 1, 0, 0.5f, 0},
    {"Harmonic", "Harmonic", &harmonicType, nullptr, 2, 0, 0.5f, 0},
    {"Gain", "Gain", &percentType, nullptr, 3, 0, 0.5f, 0},
};

constexpr float ln8 = 2.0794415f;
} // namespace

HarmonicEQ::HarmonicEQ(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(harmonicTable, rowCount, rowCount);
}

void HarmonicEQ::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case mode: currentMode = modeType.normalisedToIndex(n); break;
    case smoothing: glide = sampleRate > 0.0f ? coefficientOfRate(std::exp(8.0f - 12.0f * n), sampleRate) : 1.0f; break;
    case harmonic: ratio = 0.5f * std::exp(n * ln8); break;
    case gain: amount = n; break;
    default: break;
    }
}

bool HarmonicEQ::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = std::max(sampleRate, 1.0f);
    // A line of at least one frame, so the write position always lands inside it.
    const std::int32_t b = std::max(2, 2 * static_cast<std::int32_t>(0.1f * fs));
    if (b != lineSize || !line)
    {
        line = std::make_unique<float[]>(static_cast<std::size_t>(b) + 2);
        lineSize = b;
    }
    std::fill_n(line.get(), b + 2, 0.0f);
    position = b;
    analysisCountdown = decimationCountdown = 1;
    // Below 7200 Hz the plain quotient is 0 and the lag range below would divide by it.
    factor = std::max(1, static_cast<std::int32_t>(fs / 7200.0f));
    Pt = P = fs / 1800.0f;
    iPt = iP = 1800.0f / fs;
    lags = std::max(4, static_cast<std::int32_t>(fs / (95.0f * static_cast<float>(factor))));
    const std::int32_t E = lags + window;
    if (E != analysisSize || !analysisBuffer)
    {
        analysisBuffer = std::make_unique<float[]>(2 * static_cast<std::size_t>(E));
        analysisSize = E;
    }
    std::fill_n(analysisBuffer.get(), 2 * E, 0.0f);
    writeIndex = E;
    if (detectorLags != lags)
    {
        detector.setSize(window, lags);
        detectorLags = lags;
    }
    phase = 0.0f;
    firstDetection = true;
    reapplyParameters();
    return true;
}

void HarmonicEQ::analyse(float x) noexcept
{
    if (--writeIndex < 0)
        writeIndex = analysisSize - 1;
    analysisBuffer[static_cast<std::size_t>(writeIndex)] = x;
    analysisBuffer[static_cast<std::size_t>(writeIndex + analysisSize)] = x;
    if (--analysisCountdown == 0)
    {
        float confidence = 0.0f;
        const float w = detector.detectPeriod(analysisBuffer.get() + writeIndex, 3, analysisSize - 86, &confidence);
        if (confidence > 0.1f)
        {
            Pt = static_cast<float>(factor) * w;
            iPt = 1.0f / Pt;
            if (firstDetection)
            {
                P = Pt;
                iP = iPt;
                firstDetection = false;
            }
            analysisCountdown = static_cast<std::int32_t>(w);
        }
        analysisCountdown = std::max(analysisCountdown, minAnalysisGap);
    }
}

void HarmonicEQ::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        firstDetection = true;
        return;
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float* d = line.get();
    const std::int32_t b = lineSize;
    // The state in locals over the block (the line and output stores could alias the members);
    // the analysis reads and sets the members, so they are exchanged around it.
    float p = P, ip = iP, pt = Pt, ipt = iPt, ph = phase;
    std::int32_t at = position, countdown = decimationCountdown;
    const float g = glide, harmonicRatio = ratio, level = amount;
    const int m = currentMode;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float xL = inL[i], xR = inR[i];
        at -= 2;
        if (at < 0)
        {
            d[b] = d[0];
            d[b + 1] = d[1];
            at += b;
        }
        d[at] = xL;
        d[at + 1] = xR;
        if (--countdown <= 0)
        {
            countdown = factor;
            P = p;
            iP = ip;
            analyse(xL);
            p = P;
            ip = iP;
            pt = Pt;
            ipt = iPt;
        }
        p += (pt - p) * g;
        ip += (ipt - ip) * g;

        if (m == comb)
        {
            const float delay = std::clamp(p / harmonicRatio, 0.0f, static_cast<float>(b / 2 - 2));
            const auto k = static_cast<std::int32_t>(delay);
            const float f = delay - static_cast<float>(k);
            std::int32_t tap = at + 2 * k;
            if (tap >= b)
                tap -= b;
            const float mix = 2.0f * level - 1.0f;
            outL[i] = xL + mix * (d[tap] + f * (d[tap + 2] - d[tap]));
            outR[i] = xR + mix * (d[tap + 1] + f * (d[tap + 3] - d[tap + 1]));
        }
        else if (m == ringMod)
        {
            ph += 2.0f * harmonicRatio * ip;
            if (ph > 1.0f)
                ph -= 2.0f;
            const float s = 4.0f * ph * (1.0f - std::fabs(ph));
            outL[i] = xL + level * (s * xL - xL);
            outR[i] = xR + level * (s * xR - xR);
        }
        else
        {
            outL[i] = xL;
            outR[i] = xR;
        }
    }
    P = p;
    iP = ip;
    phase = ph;
    position = at;
    decimationCountdown = countdown;
}
} // namespace Olvex::J5M

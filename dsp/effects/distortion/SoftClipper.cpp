#include "SoftClipper.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float pi = 3.14159265f;
constexpr float ln2 = 0.693147181f;

const xvParameterTypeExp driveType("%", "%.1f", 1.0f, 10000.0f);
const xvParameterTypeString curveType("Tanh|Sine|Parabolic");
const xvParameterTypedB postType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeSquared releaseType("%.1f", "ms", 0.1f, 100.0f);

const ParameterRow rows[] = {
    {"Drive", "Drive", &driveType, nullptr, 0, 0, 0.5f, 0},
    {"Curve", "Shape", &curveType, nullptr, 1, 0, 0.0f, 0},
    {"PostGain", "Post Level", &postType, nullptr, 2, 0, 1.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"OutLevel", "Out Level", &levelType, nullptr, 4, 0, 0.5f, 0},
    {"ADAA", "Anti-Aliasing", &onOffType, nullptr, 5, 0, 0.0f, 0},
    {"StereoLink", "Stereo Link", &onOffType, nullptr, 6, 0, 0.0f, 0},
    {"ReleaseMode", "Release Mode", &onOffType, nullptr, 7, 0, 0.0f, 0},
    {"ReleaseTime", "Release Time", &releaseType, nullptr, 8, 0, 0.35f, 0},
    {"TruePeakLim", "True Peak Lim", &onOffType, nullptr, 9, 0, 0.0f, 0},
};
} // namespace

SoftClipper::SoftClipper(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, 10, 10); }

float SoftClipper::curveScale(int c) noexcept { return c == 1 ? 0.63661975f : (c == 2 ? 1.0f : 0.5f); }

float SoftClipper::curveGain(int c, float u) noexcept
{
    if (u == 0.0f)
        return 1.0f / curveScale(c);
    const float a = std::fabs(u);
    switch (c)
    {
    case 1:
        return a <= 1.0f ? std::sin(pi * u * 0.5f) / u : 1.0f / a;
    case 2:
        if (a > 1.0f)
            return 1.0f / a;
        return u > 0.0f ? 2.0f - u : 2.0f + u;
    default:
        return std::tanh(2.0f * a) / a;
    }
}

float SoftClipper::curveIntegral(int c, float w) noexcept
{
    switch (c)
    {
    case 1:
        if (w > 1.0f)
            return (w - 1.0f) * pi * 0.5f + 1.0f;
        if (w < -1.0f)
            return -(w + 1.0f) * pi * 0.5f + 1.0f;
        return 1.0f - std::cos(pi * w * 0.5f);
    case 2:
        if (w > 1.0f)
            return w - 1.0f / 3.0f;
        if (w < -1.0f)
            return -w - 1.0f / 3.0f;
        return w > 0.0f ? w * w - w * w * w / 3.0f : w * w + w * w * w / 3.0f;
    default:
        return std::fabs(w) > 85.0f ? std::fabs(w) - ln2 : std::log(std::cosh(w));
    }
}

void SoftClipper::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case drive: driveTarget = 0.01f * driveType.normalisedToValue(n); break;
    case curve:
        curveIndex = std::min(static_cast<int>(2.0f * n + 0.5f), 2);
        k = curveScale(curveIndex);
        setParameter(drive, value(drive));
        break;
    case postGain: postTarget = n * n; break;
    case mixRow:
        if (n > 0.5f)
        {
            wetTarget = 1.0f;
            dryTarget = 1.0f - 2.0f * (n - 0.5f);
        }
        else
        {
            dryTarget = 1.0f;
            wetTarget = 2.0f * n;
        }
        break;
    case outLevel: levelTarget = 4.0f * n * n; break;
    case antiAliasing:
        aa = n > 0.5f;
        if (aa)
            pendingReset = true;
        break;
    case stereoLink: link = n > 0.5f; break;
    case releaseMode: release = n > 0.5f; break;
    case releaseTime:
    {
        const float t = 0.1f + 99.9f * n * n;
        releaseCoefficient = onePoleCoefficient(std::min(0.5f, (1000.0f / t) * 0.25f * inverseSampleRate));
        break;
    }
    case truePeakLimit: truePeak = n > 0.5f; break;
    default: break;
    }
}

void SoftClipper::snapGlides() noexcept
{
    driveCurrent = driveTarget;
    levelCurrent = levelTarget;
    postCurrent = postTarget;
    wetCurrent = wetTarget;
    dryCurrent = dryTarget;
}

bool SoftClipper::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    gain[0] = gain[1] = 1.0f;
    detector[0] = detector[1] = 1.0f;
    snapGlides();
    pendingReset = false;
    for (int c = 0; c < 2; ++c)
        previousArgument[c] = previousFiltered[c] = history1[c] = history2[c] = 0.0f;
    limiterGain = 1.0f;
    reduction.reset();
    for (PeakMeter* m : {&inputPeak[0], &inputPeak[1], &outputPeak[0], &outputPeak[1]})
        m->clear();
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    preEmphasis.setTrebleShelf(true, 18000.0f, std::pow(10.0f, 0.41f), 0.5f, 1.0f, fs);
    preEmphasis.setSampleRate(fs);
    limiterRelease = onePoleCoefficient(1.25f / fs);
    return true;
}

float SoftClipper::antiAliasedGain(int ch, float u) noexcept
{
    const bool tanhCurve = curveIndex == 0;
    const float previousU = tanhCurve ? 0.5f * previousArgument[ch] : previousArgument[ch];
    const float a = tanhCurve ? 2.0f * u : u;
    const float p = previousArgument[ch];
    previousArgument[ch] = a;
    const float m = 0.5f * (u + previousU);
    if (m == 0.0f)
        return 1.0f / k;
    if (std::fabs(a - p) < 1e-4f || (tanhCurve && std::fabs(m) < 0.01f))
        return curveGain(curveIndex, m);
    float quotient = (curveIntegral(curveIndex, a) - curveIntegral(curveIndex, p)) / (a - p);
    if (curveIndex == 1)
        quotient *= 2.0f / pi;
    return quotient / m;
}

void SoftClipper::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (pendingReset)
    {
        pendingReset = false;
        for (int c = 0; c < 2; ++c)
            previousArgument[c] = previousFiltered[c] = history1[c] = history2[c] = 0.0f;
        limiterGain = 1.0f;
        preEmphasis.setSampleRate(sampleRate > 0.0f ? sampleRate : 44100.0f);
    }
    if (silenceTail(flags, frames))
    {
        snapGlides();
        return;
    }
    float peakIn[2] = {0.0f, 0.0f}, peakOut[2] = {0.0f, 0.0f};
    float reductionValue = reduction.get();
    float* outs[2] = {out[0] + offset, out[1] + offset};
    const float* ins[2] = {in[0] + offset, in[1] + offset};
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // Per frame, so the glides follow the frames whatever calls they come in.
        glideFrame(driveCurrent, driveTarget, smoothingFactor);
        glideFrame(levelCurrent, levelTarget, smoothingFactor);
        glideFrame(postCurrent, postTarget, smoothingFactor);
        glideFrame(wetCurrent, wetTarget, smoothingFactor);
        glideFrame(dryCurrent, dryTarget, smoothingFactor);
        const float ratio = driveCurrent > k ? driveCurrent / k : 1.0f;

        const float x[2] = {ins[0][i], ins[1][i]};
        peakIn[0] = std::max(peakIn[0], std::fabs(x[0]));
        peakIn[1] = std::max(peakIn[1], std::fabs(x[1]));
        float shaperIn[2] = {x[0], x[1]};
        if (aa)
            preEmphasis.processStereoSmoothed(&shaperIn[0], &shaperIn[1], x[0], x[1]);

        for (int c = 0; c < 2; ++c)
        {
            const float u = shaperIn[c] * driveCurrent;
            if (!aa)
            {
                const float r = curveGain(curveIndex, u);
                if (release && gain[c] <= r)
                    gain[c] += (r - gain[c]) * releaseCoefficient;
                else
                    gain[c] = r;
            }
            else
            {
                const float previousDriven = previousFiltered[c] * driveCurrent;
                const float r = antiAliasedGain(c, u);
                if (!release)
                    gain[c] = r;
                else
                {
                    const float h = curveGain(curveIndex, 0.5f * (previousDriven + u));
                    if (h < detector[c])
                    {
                        detector[c] = h;
                        gain[c] = r;
                    }
                    else
                    {
                        detector[c] += (h - detector[c]) * releaseCoefficient;
                        gain[c] += (r - gain[c]) * releaseCoefficient;
                    }
                }
            }
        }
        if (link)
            gain[0] = gain[1] = std::min(gain[0], gain[1]);
        reductionValue = std::min(gain[0], gain[1]) * k;
        const float scale = k * ratio;

        float y[2], peak[2];
        for (int c = 0; c < 2; ++c)
        {
            if (aa)
            {
                y[c] = 0.5f * gain[c] * scale * (shaperIn[c] + previousFiltered[c]);
                previousFiltered[c] = shaperIn[c];
            }
            else
                y[c] = gain[c] * scale * x[c];
            if (truePeak)
            {
                const float d1 = y[c] - history1[c], d2 = y[c] - history2[c];
                const float d = std::fabs(d1) >= std::fabs(d2) ? d1 : d2;
                peak[c] = std::max(std::fabs(y[c]), std::fabs(y[c] + truePeakSlope * d));
            }
            else
                peak[c] = std::fabs(y[c]);
            history2[c] = history1[c];
            history1[c] = y[c];
        }
        const float p = std::max(peak[0], peak[1]);
        if (p > 1.0f)
        {
            if (limiterGain > 1.0f / p)
                limiterGain = 1.0f / p;
            else
                limiterGain += (1.0f - limiterGain) * limiterRelease;
        }
        limiterGain += (1.0f - limiterGain) * limiterRelease;

        for (int c = 0; c < 2; ++c)
        {
            const float o = (x[c] * dryCurrent + y[c] * limiterGain * postCurrent * wetCurrent) * levelCurrent;
            outs[c][i] = o;
            peakOut[c] = std::max(peakOut[c], std::fabs(o));
        }
    }
    for (int c = 0; c < 2; ++c)
    {
        inputPeak[c].raise(peakIn[c]);
        outputPeak[c].raise(peakOut[c]);
    }
    reduction.set(reductionValue);
}

const void* SoftClipper::getData(std::int32_t key, std::int64_t* outSize)
{
    const void* result = nullptr;
    if (key == fourCC("imtl") || key == fourCC("imtr"))
        meterValue = inputPeak[key == fourCC("imtl") ? 0 : 1].read(), result = &meterValue;
    else if (key == fourCC("omtl") || key == fourCC("omtr"))
        meterValue = outputPeak[key == fourCC("omtl") ? 0 : 1].read(), result = &meterValue;
    else if (key == fourCC("rmet"))
        meterValue = reduction.read(true), result = &meterValue;
    if (outSize)
        *outSize = result ? 4 : 0;
    return result;
}
} // namespace Olvex::J5M

#include "SavorineMKII.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypedB gainType("%+.1f", "dB", -100.0f, 6.0f);
const SavorineMKII::xvParameterTypeHP hpType;
const SavorineMKII::xvParameterTypeLP lpType;
const xvParameterTypeFloat widthType("%.0f", "%", 0.0f, 200.0f);

const ParameterRow ownRows[SavorineMKII::ownCount] = {
    {"VibOn", "Pitch Mods On", &onOffType, nullptr, 0, 0, 0.0f, 0},
    {"DistOn", "Distortion On", &onOffType, nullptr, 1, 0, 0.0f, 0},
    {"DigitalOn", "Digital Mods On", &onOffType, nullptr, 2, 0, 0.0f, 0},
    {"NoiseOn", "Vinyl Noise On", &onOffType, nullptr, 3, 0, 0.0f, 0},
    {"VolOn", "Volume Mods On", &onOffType, nullptr, 4, 0, 0.0f, 0},
    {"EQOn", "Timbre Mods On", &onOffType, nullptr, 5, 0, 0.0f, 0},
    {"GlobalDepth", "Intensity", &percentType, nullptr, 6, 0, 1.0f, 0},
    {"GlobalGain", "Global Gain", &gainType, nullptr, 7, 0, 0.707f, 0},
    {"GlobalHP", "Global High-Pass", &hpType, nullptr, 8, 0, 0.0f, 0},
    {"GloablLP", "Global Low-Pass", &lpType, nullptr, 9, 0, 1.0f, 0},
    {"GlobalWidth", "Global Width", &widthType, nullptr, 10, 0, 0.5f, 0},
};

/** Where each member's exposed rows sit in the union, in chain order. */
struct MemberRange
{
    std::int64_t start, count, depthOffsetRow;
};
constexpr MemberRange ranges[SavorineMKII::memberCount] = {
    {11, 10, 10}, // DoubleVibrato
    {21, 7, 7},   // ProfiledDistortion
    {28, 11, 11}, // DigitalDistortion
    {39, 13, 13}, // VinylNoise
    {52, 9, 9},   // VolumeMods
    {61, 3, 3},   // ProfiledEQ
};
/** The member range of index (-1 for own rows and beyond the union). */
int rangeOf(std::int64_t index) noexcept
{
    for (int k = 0; k < SavorineMKII::memberCount; ++k)
        if (index >= ranges[k].start && index < ranges[k].start + ranges[k].count)
            return k;
    return -1;
}

const std::int32_t meterKeys[4] = {fourCC("imtl"), fourCC("imtr"), fourCC("omtl"), fourCC("omtr")};
constexpr float filterQ = 0.7f;
} // namespace

// Value types ----

SavorineMKII::xvParameterTypeHP::xvParameterTypeHP() noexcept : xvParameterTypeExp("Hz", "%.0f", 20.0f, 6000.0f) {}

void SavorineMKII::xvParameterTypeHP::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n < 0.01f)
        std::snprintf(out, capacity, "Off");
    else
        xvParameterTypeExp::getValueText(out, capacity, n);
}

void SavorineMKII::xvParameterTypeHP::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n < 0.01f)
    {
        if (capacity > 0)
            out[0] = '\0';
    }
    else
        xvParameterTypeExp::getUnitText(out, capacity, n);
}

SavorineMKII::xvParameterTypeLP::xvParameterTypeLP() noexcept : xvParameterTypeExp("Hz", "%.0f", 200.0f, 20000.0f) {}

void SavorineMKII::xvParameterTypeLP::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n > 0.99f)
        std::snprintf(out, capacity, "Off");
    else
        xvParameterTypeExp::getValueText(out, capacity, n);
}

void SavorineMKII::xvParameterTypeLP::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n > 0.99f)
    {
        if (capacity > 0)
            out[0] = '\0';
    }
    else
        xvParameterTypeExp::getUnitText(out, capacity, n);
}

// SavorineMKII ----

SavorineMKII::SavorineMKII(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : EffectFrame(parentNode, info), eq(parentNode, info), vibrato(parentNode, info), noise(parentNode, info),
      digital(parentNode, info), distortion(parentNode, info), volume(parentNode, info)
{
    switches[0].effect = &vibrato;
    switches[1].effect = &distortion;
    switches[2].effect = &digital;
    switches[3].effect = &noise;
    switches[4].effect = &volume;
    switches[5].effect = &eq;
    primaryCount = totalCount = parameterCount;
    for (int i = 0; i < ownCount; ++i)
        own[i] = ownRows[i].defaultValue;
}

J5Effect& SavorineMKII::member(int k) noexcept
{
    switch (k)
    {
    case 0: return vibrato;
    case 1: return distortion;
    case 2: return digital;
    case 3: return noise;
    case 4: return volume;
    default: return eq;
    }
}

std::int64_t SavorineMKII::getCount(int) const noexcept { return parameterCount; }

const xvParameterInfo* SavorineMKII::getParameterInfo(std::int64_t index) const noexcept
{
    if (index >= 0 && index < ownCount)
        return &ownRows[index];
    const int k = rangeOf(index);
    return k < 0 ? nullptr : const_cast<SavorineMKII*>(this)->member(k).getParameterInfo(index - ranges[k].start);
}

float SavorineMKII::getParameter(std::int64_t index) const noexcept
{
    if (index >= 0 && index < ownCount)
        return own[index];
    const int k = rangeOf(index);
    return k < 0 ? 0.0f : const_cast<SavorineMKII*>(this)->member(k).getParameter(index - ranges[k].start);
}

void SavorineMKII::setParameter(std::int64_t index, float n) noexcept
{
    if (!std::isfinite(n))
        return;
    n = std::clamp(n, 0.0f, 1.0f);
    if (index >= 0 && index < ownCount)
    {
        own[index] = n;
        applyOwn(static_cast<int>(index), n);
    }
    else if (const int k = rangeOf(index); k >= 0)
    {
        if (index == 21)
            noise.setData(fourCC("redu"), nullptr, 0);
        else if (index == 23)
            noise.setData(fourCC("red2"), nullptr, 0);
        member(k).setParameter(index - ranges[k].start, n);
    }
    if (observer)
        observer->notify(this, xvObserver::parameterSet, static_cast<std::int32_t>(std::clamp<std::int64_t>(index, INT32_MIN, INT32_MAX)),
                         nullptr, 0, n);
}

void SavorineMKII::applyOwn(int index, float n) noexcept
{
    switch (index)
    {
    case vibOn: case distOn: case digitalOn: case noiseOn: case volOn: case eqOn: switches[index].targetOn = n > 0.5f; break;
    case globalDepth:
    {
        noise.setData(fourCC("redu"), nullptr, 0);
        const float d = std::pow(n, 0.6f);
        vibrato.setParameter(ranges[0].depthOffsetRow, d);
        noise.setParameter(ranges[3].depthOffsetRow, d);
        digital.setParameter(ranges[2].depthOffsetRow, d);
        distortion.setParameter(ranges[1].depthOffsetRow, d);
        volume.setParameter(ranges[4].depthOffsetRow, d);
        eq.setParameter(ranges[5].depthOffsetRow, d);
        break;
    }
    case globalGain: gainTarget = 2.0f * n * n; break;
    case globalHP:
        hpFrequency = hpType.normalisedToValue(n);
        hpOnTarget = n < 0.01f ? 0.0f : 1.0f;
        break;
    case globalLP:
        lpTarget = lpType.normalisedToValue(n);
        lpOnTarget = n > 0.99f ? 0.0f : 1.0f;
        break;
    case globalWidth: widthTarget = 2.0f * n; break;
    default: break;
    }
}

void SavorineMKII::resetParameters() noexcept
{
    eq.resetParameters();
    vibrato.resetParameters();
    noise.resetParameters();
    digital.resetParameters();
    distortion.resetParameters();
    volume.resetParameters();
}

void SavorineMKII::idle()
{
    eq.idle();
    vibrato.idle();
    noise.idle();
    digital.idle();
    distortion.idle();
    volume.idle();
}

const void* SavorineMKII::getData(std::int32_t key, std::int64_t* outSize)
{
    for (int m = 0; m < 4; ++m)
        if (key == meterKeys[m])
        {
            meterValue = meters[m].read();
            if (outSize)
                *outSize = sizeof(float);
            return &meterValue;
        }
    if (outSize)
        *outSize = 0;
    return nullptr;
}

bool SavorineMKII::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    // The wet pair covers one chunk: the frame never hands renderBlock more.
    if (chunkLimit() != scratchLength || !scratch[0])
    {
        scratchLength = chunkLimit();
        for (auto& s : scratch)
            s = std::make_unique<float[]>(static_cast<std::size_t>(scratchLength));
    }
    for (int c = 0; c < 2; ++c)
    {
        std::fill_n(scratch[c].get(), scratchLength, 0.0f);
        scratchPointers[c] = scratch[c].get();
    }
    for (int i = 0; i < ownCount; ++i)
        setParameter(i, own[i]);
    const float fs = sampleRate;
    hpA.setSampleRate(fs);
    hpA.setHighpass(true, hpFrequency, filterQ, 1.0f, fs);
    hpB = hpA;
    lp.setSampleRate(fs);
    lp.setLowpass(true, lpTarget, filterQ, 1.0f, fs);
    hpOn.snap(hpOnTarget);
    lpOn.snap(lpOnTarget);
    lpCurrent = lpTarget;
    hpPosition = 0.0f;
    hpIncrement = fs > 0.0f ? 1.0f / (0.01f * fs) : 1.0f;
    lpGrid.reset(static_cast<std::int32_t>(0.0007f * fs));
    lpGlide = onePoleCoefficient(0.0035f);
    for (EffectSwitch& s : switches)
        s.prepare(info, scratchPointers, fs);
    gain.snap(gainTarget);
    width.snap(widthTarget);
    for (PeakMeter& m : meters)
        m.clear();
    return true;
}

void SavorineMKII::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    // The switches see the chunk from its first frame, so the wet pair (one chunk long) is read
    // and written from 0 whatever the caller's offset.
    float* src[2] = {in[0] + offset, in[1] + offset};
    float* dst[2] = {out[0] + offset, out[1] + offset};

    float peakL = 0.0f, peakR = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        peakL = std::max(peakL, src[0][i]);
        peakR = std::max(peakR, src[1][i]);
    }
    meters[0].raise(peakL);
    meters[1].raise(peakR);

    // A member that skips a silent block writes nothing; the input copied first is what the
    // rest of the chain then reads, never stale output.
    for (int c = 0; c < 2; ++c)
        if (src[c] != dst[c])
            std::memmove(dst[c], src[c], static_cast<std::size_t>(frames) * sizeof(float));
    for (EffectSwitch& s : switches)
        s.process(dst, dst, frames, flags, 0);

    gain.begin(gainTarget, smoothingFactor);
    width.begin(widthTarget, smoothingFactor);
    lpOn.begin(lpOnTarget, smoothingFactor);
    hpOn.begin(hpOnTarget, smoothingFactor);
    const float fs = sampleRate;
    float outPeakL = 0.0f, outPeakR = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (lpGrid.frameEndsCell())
        {
            if (lpCurrent != lpTarget)
            {
                lpCurrent += (lpTarget - lpCurrent) * lpGlide;
                if (std::fabs(lpTarget - lpCurrent) < 0.01f)
                    lpCurrent = lpTarget;
                lp.setLowpass(false, lpCurrent, filterQ, 1.0f, fs);
            }
        }
        hpPosition += hpIncrement;
        if (hpPosition > 1.0f)
        {
            hpA = hpB;
            hpB.setHighpass(true, hpFrequency, filterQ, 1.0f, fs);
            hpPosition = 0.0f;
        }
        const float g = gain.advance();
        const float w = width.advance();
        const float v = lpOn.advance();
        const float hw = hpOn.advance();

        const float xL = dst[0][i] * g, xR = dst[1][i] * g;
        float aL, aR, bL, bR;
        hpA.processStereo(&aL, &aR, xL, xR);
        hpB.processStereo(&bL, &bR, xL, xR);
        const float yL = (aL * (1.0f - hpPosition) + bL * hpPosition) * hw + xL * (1.0f - hw);
        const float yR = (aR * (1.0f - hpPosition) + bR * hpPosition) * hw + xR * (1.0f - hw);
        float lL, lR;
        lp.processStereoSmoothed(&lL, &lR, yL, yR);
        const float zL = lL * v + yL * (1.0f - v);
        const float zR = lR * v + yR * (1.0f - v);
        const float mid = (zL + zR) * 0.5f, side = (zL - zR) * 0.5f;
        dst[0][i] = mid + side * w;
        dst[1][i] = mid - side * w;
        outPeakL = std::max(outPeakL, std::fabs(dst[0][i]));
        outPeakR = std::max(outPeakR, std::fabs(dst[1][i]));
    }
    meters[2].raise(outPeakL);
    meters[3].raise(outPeakR);
}
} // namespace Olvex::J5M

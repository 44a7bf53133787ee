#include "DiffuserDelayBase.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
const float DiffuserDelayBase::divisors[17] = {16.0f, 8.0f, 6.0f, 16.0f / 3.0f, 4.0f, 3.0f, 8.0f / 3.0f, 2.0f, 1.5f,
                                               1.333333f, 1.0f, 0.75f, 0.666667f, 0.5f, 0.375f, 0.333333f, 0.25f};

namespace
{
const xvParameterTypeSquared mk2FreeTime("%.0f", "ms", 1.0f, 1000.0f);
}

DiffuserDelayBase::DiffuserDelayBase(xvDSP_Parent* parentNode, xvStreamInfo* info, float seconds, bool isMk2)
    : EffectFrame(parentNode, info), lineSeconds(seconds), mk2(isMk2)
{
}

float DiffuserDelayBase::streamSamplesPerBeat() const noexcept
{
    if (!streamInfo || !std::isfinite(streamInfo->samplesPerBeat) || streamInfo->samplesPerBeat < 0.0)
        return 0.0f;
    return static_cast<float>(streamInfo->samplesPerBeat);
}

void DiffuserDelayBase::updateTargets() noexcept
{
    const int item = std::min(16, static_cast<int>(16.0f * value(1) + 0.5f));
    float len = (!mk2 || synced) ? samplesPerBeatValue / divisors[item] : mk2FreeTime.normalisedToValue(value(1)) * (fs * 0.001f);
    // The diffuser chain and the longer tap must fit the line.
    for (int i = 0; i < 64 && 1.5f * len > static_cast<float>(lineLength - 1); ++i)
        len *= 0.5f;
    const auto whole = static_cast<std::int32_t>(lengthToSamples(len, lineLength - 1));
    const auto spread = static_cast<std::int32_t>(fs * 0.04f * diffusionTarget);
    const std::int32_t newLong = std::min(whole + spread, lineLength - 1);
    const std::int32_t newShort = whole - spread < 0 ? whole : whole - spread;
    if (newLong != longTarget || newShort != shortTarget)
        ++changeCount;
    longTarget = newLong;
    shortTarget = newShort;
}

void DiffuserDelayBase::applyRow(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case 0: mix = v; break;
    case 1: updateTargets(); break;
    case 2: feedback = 0.995f * v; break;
    case 3: dampCoef = v >= 0.98f ? 1.0f : coefficientOfRate(95000.0f * v * v * v + 5000.0f, fs); break;
    case 4:
    {
        const float previous = diffusionTarget;
        diffusionTarget = v * v;
        setParameter(1, value(1));
        if (diffusionTarget != previous)
            ++changeCount;
        break;
    }
    default: break;
    }
}

void DiffuserDelayBase::tempoChanged(std::int32_t, double) noexcept
{
    samplesPerBeatValue = streamSamplesPerBeat();
    if (mk2)
        setParameter(1, value(1));
    else
        updateTargets();
}

void DiffuserDelayBase::prepareLine(std::int32_t spare)
{
    fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    invFs = 1.0f / fs;
    samplesPerBeatValue = streamSamplesPerBeat();
    write = 0;
    dampState = 0.0f;
    fadeStep = smoothingFactor;
    const auto n = std::max<std::int32_t>(9, static_cast<std::int32_t>(fs * lineSeconds));
    if (n != lineLength || !line)
    {
        line = std::make_unique<float[]>(static_cast<std::size_t>(n + spare));
        lineLength = n;
    }
    else
        std::fill_n(line.get(), n + spare, 0.0f);
}

template <bool MkII>
void DiffuserDelayBase::render(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept
{
    const std::int32_t size = lineLength;
    float* const l = line.get();
    const auto wrap = [size](std::int32_t p) { return p >= size ? p - size : p; };
    std::int32_t w = write;
    std::int32_t t1 = 0, t2 = 0, t3 = 0, t4 = 0, pL = 0, pR = 0;
    bool longIsLeft = true;
    // The diffuser's taps and the two reads from the lengths in use; taken again on the frame
    // the lengths change, so the frames after that read the new lengths whatever the call.
    const auto aim = [&]() noexcept {
        const float d = 0.4f * static_cast<float>(std::min(longLength, shortLength)) * diffusion;
        t1 = wrap(w + static_cast<std::int32_t>(0.3747f * d) + 1);
        t2 = wrap(t1 + static_cast<std::int32_t>(0.2823f * d) + 1);
        t3 = wrap(t2 + static_cast<std::int32_t>(0.7309f * d) + 1);
        t4 = wrap(t3 + static_cast<std::int32_t>(d) + 1);
        pL = wrap(w + longLength);
        pR = wrap(w + shortLength);
        longIsLeft = longLength > shortLength;
    };
    aim();
    const float wet = 2.0f * mix - mix * mix, dry = 1.0f - mix * mix;
    float g = fadeGain;
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        if (!fadingOut && !fadingIn && changeCount != seenChange)
        {
            fadingOut = true;
            g = 0.0f;
        }
        const float inL = in[0][i], inR = in[1][i];
        const float a = l[pL], b = l[pR];
        float oL, oR;
        if constexpr (MkII)
        {
            lowA += (a - lowA) * lowCoef;
            lowB += (b - lowB) * lowCoef;
            // Flushed each frame, so a tail reaches zero at the same frame whatever the calls.
            if (std::fabs(lowA) < 1e-20f)
                lowA = 0.0f;
            if (std::fabs(lowB) < 1e-20f)
                lowB = 0.0f;
            const float ya = a - lowA, yb = b - lowB;
            const float mid = (ya + yb) * 0.5f, side = (yb - ya) * 0.5f;
            glideFrame(panLeft, panLeftTarget, smoothingFactor);
            glideFrame(panRight, panRightTarget, smoothingFactor);
            oL = dry * inL + wet * panLeft * (mid + width * side);
            oR = dry * inR + wet * panRight * (mid - width * side);
            if (fadingOut || fadingIn)
            {
                oL = g * inL + (1.0f - g) * oL;
                oR = g * inR + (1.0f - g) * oR;
            }
        }
        else
        {
            oL = wet * a + dry * inL;
            oR = wet * b + dry * inR;
            if (fadingOut || fadingIn) // the processed sides weighted 1.3 and 0.7, as stored
            {
                oL = g * inL + (1.0f - g) * 1.3f * oL;
                oR = g * inR + (1.0f - g) * 0.7f * oR;
            }
        }
        out[0][i] = oL;
        out[1][i] = oR;
        const float f = longIsLeft ? a : b;
        const float s = f * feedback + ((inL + inR) * 0.5f + 1e-8f);
        dampState += (s - dampState) * dampCoef;
        const float u = (fadingOut || fadingIn) ? dampState * (1.0f - g) : dampState;
        const float y1 = l[t1] - 0.5f * u;
        l[w] = u + 0.5f * y1;
        const float y2 = l[t2] - 0.5f * y1;
        l[t1] = y1 + 0.5f * y2;
        const float y3 = l[t3] - 0.5f * y2;
        l[t2] = y2 + 0.5f * y3;
        const float y4 = l[t4] - 0.5f * y3;
        l[t3] = y3 + 0.5f * y4;
        l[t4] = y4;
        for (std::int32_t* p : {&w, &t1, &t2, &t3, &t4, &pL, &pR})
            *p = *p == 0 ? size - 1 : *p - 1;
        if (fadingOut)
        {
            g += fadeStep;
            if (g > 0.999f)
            {
                std::fill_n(l, size, 0.0f);
                g = 1.0f;
                fadingOut = false;
                fadingIn = true;
                seenChange = changeCount;
                diffusion = diffusionTarget;
                longLength = longTarget;
                shortLength = shortTarget;
                aim();
            }
        }
        else if (fadingIn)
        {
            g -= fadeStep;
            if (g < 0.001f)
            {
                g = 0.0f;
                fadingIn = false;
            }
        }
    }
    fadeGain = g;
    write = w;
}

template void DiffuserDelayBase::render<false>(float**, float**, std::int64_t, std::int64_t) noexcept;
template void DiffuserDelayBase::render<true>(float**, float**, std::int64_t, std::int64_t) noexcept;
} // namespace Olvex::J5M

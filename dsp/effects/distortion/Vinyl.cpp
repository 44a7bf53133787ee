#include "Vinyl.h"

#include "dsp/core/Denormals.h"
#include "dsp/core/J5Random.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp freqType("Hz", nullptr, 50.0f, 5000.0f);
const xvParameterTypeExp toneType("Hz", nullptr, 3500.0f, 14000.0f);
const xvParameterTypeExp timeType("s", nullptr, 0.01f, 10.0f);
const xvParameterTypeOnOff onOffType;

const ParameterRow rows[] = {
    {"Drive", "Drive", &percentType, nullptr, 0, 0, 0.0f, 0},
    {"Freq", "Freq", &freqType, nullptr, 1, 0, 0.5f, 0},
    {"Reso", "Reso", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"Saturation", "Saturation", &percentType, nullptr, 3, 0, 0.5f, 0},
    {"Wide", "Wide", &onOffType, nullptr, 4, 0, 1.0f, 0},
    {"Noise", "Noise Level", &percentType, nullptr, 5, 0, 0.5f, 0},
    {"Density", "Density", &percentType, nullptr, 6, 0, 0.5f, 0},
    {"Tone", "Tone", &toneType, nullptr, 7, 0, 1.0f, 0},
    {"Pops", "Pops", &percentType, nullptr, 8, 0, 0.33f, 0},
    {"Hold", "Hold", &timeType, nullptr, 9, 0, 0.334f, 0},
    {"Release", "Release", &timeType, nullptr, 10, 0, 0.667f, 0},
};
} // namespace

Vinyl::Vinyl(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, 11, 11); }

float Vinyl::streamRate() const noexcept
{
    const float r = streamInfo ? streamInfo->sampleRate : 0.0f;
    return r > 0.0f && std::isfinite(r) ? r : rate();
}

void Vinyl::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = rate();
    switch (index)
    {
    case driveRow:
    case reso:
        k = 1.0f - 0.7f * value(reso);
        g = (1.0f - 0.3f * value(reso)) * 16.0f * value(driveRow) * value(driveRow);
        break;
    case freq: w = std::min(freqType.normalisedToValue(n) * 6.2831853f / fs, 1.0f); break;
    case saturation: s = 1.0f - n * n; break;
    case wideRow: wideSign = n >= 0.5f ? -1.0f : 1.0f; break;
    case noise:
        noiseLevel = n < 0.5f ? n * n : 10.0f * (n - 0.5f) * (n - 0.5f) + 0.25f;
        reschedule = true;
        break;
    case density:
        intervalFactor = std::exp(1.69f - 4.69f * n);
        smallScale = 40.0f;
        probability = 0.07f * n + 0.01f;
        break;
    case tone:
    {
        tv = 0.5f * n + 0.16f;
        q = 0.35f * n + 0.35f;
        const float e = designRatio(toneType.normalisedToValue(n), 1.0f / fs);
        // t0 is the crackle filter's largest step; the filter's damping is q.
        t0 = stableIntegratorCoefficient((6.7f - 8.0f * e) * e, q);
        reschedule = true;
        break;
    }
    case hold: holdLength = static_cast<std::int32_t>(lengthToSamples(timeType.normalisedToValue(n) * fs, 1 << 30)); break;
    case releaseRow: releaseCoefficient = decayOfRate(std::exp(5.44f - 6.9077f * n), fs); break;
    default: break;
    }
}

bool Vinyl::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("J5zz"))
        return false;
    const float fs = rate();
    if (static_cast<float>(holdLength) > fs)
        holdLength = static_cast<std::int32_t>(fs);
    if (value(releaseRow) > 0.5f)
        releaseCoefficient = decayOfRate(7.3f, fs);
    return true;
}

bool Vinyl::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = rate();
    for (int c = 0; c < 2; ++c)
        input[c] = crackle[c] = Svf{};
    rumble = Svf{};
    dcInput[0] = dcInput[1] = dcOutput[0] = dcOutput[1] = 0.0f;
    dcPole = 1.0f - 6.2831853f * 10.0f / fs;
    crackleCountdown = 0;
    cR = 500.0f / fs;
    for (std::int64_t i = 0; i < 11; ++i)
        setParameter(i, value(i));
    rumbleLevel = 0.25f * noiseLevel;
    envelope = 0.0f;
    holdCounter = holdLength;
    thumpCountdown = static_cast<std::int32_t>(randomUnipolar() * fs);
    routing = 0.0f;
    cT = 32.0f / fs;
    clusterMark = -1;
    thump = 0.0f;
    return true;
}

void Vinyl::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    // The tail rule, except that the fading noise outlives the tail: a stopped block is rendered
    // while the noise envelope still sounds.
    if (silenceTail(flags, frames))
    {
        if (envelope < 0.0001f)
            return;
        *flags &= ~xvProcessFlags::outputSilent;
    }
    const float fs = rate();
    if (reschedule || static_cast<float>(crackleCountdown) > intervalFactor * streamRate())
    {
        crackleCountdown = 0;
        reschedule = false;
    }
    rumbleLevel = std::min(rumbleLevel, 0.4f * envelope);
    const float popsAmount = value(pops) * value(pops);

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float x[2] = {inL[i] + 1e-8f, inR[i] + 1e-8f};
        if (std::fabs(x[0] + x[1]) > 0.003f)
        {
            holdCounter = 0;
            envelope = noiseLevel;
            if (0.2f * noiseLevel > rumbleLevel)
                rumbleLevel = 0.4f * noiseLevel;
        }
        else if (holdCounter < holdLength)
            ++holdCounter;
        else
            envelope *= releaseCoefficient;

        float d[2];
        for (int c = 0; c < 2; ++c)
        {
            Svf& f = input[c];
            const float h = x[c] - k * f.band - f.low;
            f.band += w * h;
            f.low += w * f.band;
            const float a = std::fabs(h);
            // The rectified band carries a mean of its own (tens at full drive on a loud tone),
            // which would step at every note start and stop: a 10 Hz DC blocker keeps its
            // harmonics only.
            const float r = g * (a + s * (4.0f * a * a - a));
            dcOutput[c] = r - dcInput[c] + dcPole * dcOutput[c];
            dcInput[c] = r;
            d[c] = dcOutput[c];
        }
        d[1] *= wideSign;

        float u = randomUnipolar();
        const bool due = thumpCountdown <= 0;
        --thumpCountdown;
        if (due || thumpCountdown == clusterMark)
        {
            thump += (u - 0.5f) * 4.0f * popsAmount * envelope;
            if (due)
                thumpCountdown = static_cast<std::int32_t>((u + 0.8f) * fs);
            u = randomUnipolar();
            clusterMark = u > 0.75f ? -1 : static_cast<std::int32_t>(0.04f * fs * u + 0.02f);
            routing = (clusterMark & 1) != 0 ? 1.0f : 0.0f;
        }
        thump += (1e-8f - thump) * cT;

        const float rumbleIn = (thump * routing + u - 0.5f) * rumbleLevel + 1e-8f;
        const float rh = rumbleIn - rumble.band - rumble.low;
        rumble.band += cR * rh;
        rumble.low += cR * rumble.band;
        const float rho = rumble.low;

        float cIn[2] = {1e-8f, 1e-8f};
        if (u < probability)
        {
            const float m = (u - probability) * smallScale;
            cIn[0] = m * (rho + rumble.band);
            cIn[1] = m * (rho - rumble.band);
        }
        const bool event = crackleCountdown <= 0;
        --crackleCountdown;
        if (event)
        {
            cc = ((u - 1.0f) * tv + 1.0f) * t0;
            rumbleLevel += (0.4f * envelope * u - rumbleLevel) * 0.33f;
            crackleCountdown = static_cast<std::int32_t>(lengthToSamples(static_cast<double>(u * u * u * u * intervalFactor * streamRate()), 1 << 30));
            const float m = u * u * envelope;
            const float u1 = randomUnipolar();
            const float u2 = randomUnipolar();
            cIn[0] = u1 * u1 * m;
            cIn[1] = u2 * u2 * m;
        }
        float y[2];
        for (int c = 0; c < 2; ++c)
        {
            Svf& f = crackle[c];
            const float v = cIn[c] + (1.0f - routing) * thump;
            const float h = v - q * f.band - f.low;
            f.band += cc * h;
            f.low += cc * f.band;
            y[c] = x[c] + d[c] + rho + f.low;
        }
        outL[i] = y[0];
        outR[i] = y[1];
    }
    // The blocker decays towards zero through silence; flushed before it turns subnormal.
    for (float& v : dcOutput)
        flushTiny(v);
}
} // namespace Olvex::J5M

#include "DigitalDistortion.h"

#include "dsp/core/GlideSnap.h"
#include "dsp/core/J5Random.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const DigitalDistortion::xvParameterTypeBits bitsType;
const DigitalDistortion::xvParameterTypeRate rateType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp hpType("Hz", nullptr, 10.0f, 10000.0f);
const xvParameterTypeExp lpType("Hz", nullptr, 100.0f, 20000.0f);
const xvParameterTypeExp smoothType("Hz", nullptr, 1000.0f, 20000.0f);

const ParameterRow rows[] = {
    {"DigitalDepth", "Digital Depth", &percentType, nullptr, 0, 0, 0.0f, 0},
    {"DigitalVary", "Digital Vary", &percentType, nullptr, 1, 0, 0.0f, 0},
    {"DigitalBits", "Digital Bits", &bitsType, nullptr, 2, 0, 0.5f, 0},
    {"DigitalRate", "Digital Rate", &rateType, nullptr, 3, 0, 0.5f, 0},
    {"DigitalStutter", "Digital Glitch", &percentType, nullptr, 4, 0, 0.3f, 0},
    {"DigitalStutterLen", "Digital Glitch Length", &percentType, nullptr, 5, 0, 0.5f, 0},
    {"DigitalInputHP", "Digital Input HP", &hpType, nullptr, 6, 0, 0.0f, 0},
    {"DigitalInputLP", "Digital Input LP", &lpType, nullptr, 7, 0, 1.0f, 0},
    {"DigitalWetLP", "Digital Smooth", &smoothType, nullptr, 8, 0, 0.9f, 0},
    {"DigitalEnv", "Digital Env", &percentType, nullptr, 9, 0, 1.0f, 0},
    {"DigitalStereo", "Digital Stereo", &percentType, nullptr, 10, 0, 1.0f, 0},
    {"DigitalDepthOffset", "Digital Depth Offset", &percentType, nullptr, 11, 0, 1.0f, 0},
};
} // namespace

// Value types ----

DigitalDistortion::xvParameterTypeBits::xvParameterTypeBits() noexcept : xvParameterTypeFloat("%.2f", "bit", 16.0f, 2.0f) {}

float DigitalDistortion::xvParameterTypeBits::normalisedToValue(float n) const noexcept
{
    if (n < 0.1f)
        return 16.0f - 70.0f * n;
    if (n < 0.9f)
        return 9.0f - 7.5f * (n - 0.1f);
    return 3.0f - 10.0f * (n - 0.9f);
}

float DigitalDistortion::xvParameterTypeBits::textToNormalised(const char* text, float current) const noexcept
{
    if (!text)
        return current;
    // Locale-independent: a comma-decimal host still reads "6.5".
    while (*text == ' ')
        ++text;
    double v = 0.0;
    const char* last = text + std::strlen(text);
    const auto [end, error] = std::from_chars(text, last, v);
    if (error != std::errc() || end == text || !std::isfinite(v))
        return current;
    const float b = std::clamp(static_cast<float>(v), 2.0f, 16.0f);
    if (b > 9.0f)
        return (16.0f - b) / 70.0f;
    if (b > 3.0f)
        return 0.1f + (9.0f - b) / 7.5f;
    return 0.9f + (3.0f - b) / 10.0f;
}

DigitalDistortion::xvParameterTypeRate::xvParameterTypeRate() noexcept : xvParameterTypeExp("Hz", nullptr, 20000.0f, 1000.0f) {}

float DigitalDistortion::xvParameterTypeRate::normalisedToValue(float n) const noexcept
{
    return n < 0.01f ? 50000.0f : 20000.0f * std::exp(n * std::log(1000.0f / 20000.0f));
}

// Effect ----

DigitalDistortion::DigitalDistortion(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    glitch[1].limit = 3;
    initParameters(rows, 11, 12);
}

float DigitalDistortion::quantise(float v, float q, float inv, float c, float offset, bool positive) noexcept
{
    float t = positive ? v * q + offset : offset - v * q;
    if (!std::isfinite(t))
        t = 0.0f;
    t = std::clamp(t, -2147483520.0f, 2147483520.0f);
    const float whole = static_cast<float>(static_cast<std::int32_t>(t));
    return (positive ? whole : -whole) * inv * c;
}

float DigitalDistortion::onePoleFor(float frequency) const noexcept
{
    return onePoleCoefficient(std::min(0.5f, frequency * inverseSampleRate));
}

void DigitalDistortion::parameterChanged(std::int64_t index, float x) noexcept
{
    switch (index)
    {
    case depth:
    {
        const float d = x * depthOffset;
        depthTarget = d * d;
        boost = d > 0.5f ? 4.0f * (d - 0.5f) + 1.0f : 1.0f;
        break;
    }
    case vary:
        varyBits = 0.2f * x;
        varyRate = 0.7f * x;
        varyLength = 0.5f * x;
        break;
    case bits: baseBits = bitsTarget = bitsType.normalisedToValue(x); break;
    case rate: baseRate = rateTarget = rateType.normalisedToValue(x); break;
    case stutter: glitchAmount = x; break;
    case stutterLength: baseLength = lengthTarget = x; break;
    case inputHP:
    {
        const float f = hpType.normalisedToValue(x);
        hpTarget = f > 10.0f ? f : 0.0f;
        break;
    }
    case inputLP: lpTarget = lpType.normalisedToValue(x); break;
    case wetLP: smoothTarget = smoothType.normalisedToValue(x); break;
    case envelopeRow: envAmount = x; break;
    case stereoRow: stereo = x; break;
    case depthOffsetRow:
        depthOffset = x;
        setParameter(depth, value(depth));
        break;
    default: break;
    }
}

bool DigitalDistortion::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const auto n = std::max<std::int32_t>(1, static_cast<std::int32_t>(0.4f * fs));
    for (auto& ring : rings)
    {
        ring.resize(static_cast<std::size_t>(n));
        std::fill(ring.begin(), ring.end(), 0.0f);
    }
    ringLength = n;
    writeIndex = 0;
    for (GlitchChannel& g : glitch)
        g = GlitchChannel{};
    glitch[0].length = static_cast<std::int32_t>(0.03f * fs);
    glitch[1].length = static_cast<std::int32_t>(0.02f * fs);
    glitch[0].limit = 2;
    glitch[1].limit = 3;
    fadeIncrement = 1.0f / (0.0001f * fs);
    resyncPending = false;
    // Below 1370 Hz the control interval would round to 0; it is at least 1.
    controlGrid.reset(static_cast<std::int32_t>(0.00073f * fs));
    wanderGrid[0].reset(static_cast<std::int32_t>(0.42f * fs));
    wanderGrid[1].reset(static_cast<std::int32_t>(0.62f * fs));
    wanderGrid[2].reset(static_cast<std::int32_t>(0.38f * fs));
    c5 = onePoleCoefficient(5.0f / fs);
    k5 = onePoleCoefficient(std::min(0.5f, 5.0f * static_cast<float>(controlGrid.period()) / fs));
    k1 = onePoleCoefficient(std::min(0.5f, static_cast<float>(controlGrid.period()) / fs));
    holdPhase[0] = holdPhase[1] = 0.5f;
    maxHold = std::max(1.0f, fs / 440.0f);
    for (int c = 0; c < 2; ++c)
        dc[c] = held[c] = lp[c] = hl[c] = wl[c] = 0.0f;
    ke = coefficientOfRate(99.48431f, fs);
    env1 = env2 = 0.0f;
    reapplyParameters();
    lpFreq = lpTarget;
    hpFreq = hpTarget;
    smoothFreq = smoothTarget;
    cLP = onePoleFor(lpFreq);
    cHP = onePoleFor(hpFreq);
    cS = onePoleFor(smoothFreq);
    bitsRunning = bitsTarget = baseBits;
    rateRunning = rateTarget = baseRate;
    lengthRunning = lengthTarget = baseLength;
    depthRunning = depthTarget;
    return true;
}

void DigitalDistortion::controlTick() noexcept
{
    const auto glide = [this](float target, float& running, float& coefficient) {
        if (running == target)
            return;
        running += k5 * (target - running);
        snapWhenClose(running, target);
        coefficient = onePoleFor(running);
    };
    glide(lpTarget, lpFreq, cLP);
    glide(hpTarget, hpFreq, cHP);
    glide(smoothTarget, smoothFreq, cS);
    bitsRunning += k1 * (bitsTarget - bitsRunning);
    rateRunning += k1 * (rateTarget - rateRunning);
    lengthRunning += k1 * (lengthTarget - lengthRunning);
    quantScale = std::exp2(bitsRunning - 1.0f);
    quantInverse = 1.0f / quantScale;
    comp = bitsRunning < 7.0f ? 1.0f - 0.8f * (1.0f - 0.2f * (bitsRunning - 2.0f)) : 1.0f;
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    holdLength = std::clamp(fs / rateRunning, 1.0f, maxHold);
    holdPhase[0] = 0.5f;
    holdPhase[1] = 0.5f + 0.5f * stereo * holdLength;
    const float g = lengthRunning;
    const float s = stereo > 0.5f ? 0.01f : 0.02f * stereo;
    glitch[0].length = std::max(1, static_cast<int>((g * 0.03f + 0.03f) * fs));
    glitch[1].length = std::max(1, static_cast<int>((g * 0.03f + 0.03f - s) * fs));
    glitch[1].limit = g < 0.3f ? 2 : 3;
    glitch[0].limit = stereo > 0.5f ? 2 : glitch[1].limit;
    resyncPending = true;
}

void DigitalDistortion::wander(int which) noexcept
{
    const float r = randomBipolar();
    switch (which)
    {
    case 0: bitsTarget = baseBits < 16.0f ? std::clamp(baseBits * (1.0f + r * varyBits), 2.0f, 16.0f) : baseBits; break;
    case 1: rateTarget = baseRate < 50000.0f ? std::clamp(baseRate * (1.0f + r * varyRate), 1000.0f, 50000.0f) : baseRate; break;
    default: lengthTarget = std::min(1.0f, baseLength * (1.0f + r * varyLength)); break;
    }
}

void DigitalDistortion::advance(GlitchChannel& g) noexcept
{
    g.previousDelay = g.delay;
    g.fade = 0.0f;
    g.segment = 0;
    if (g.repeats < g.limit)
    {
        g.delay += g.length;
        ++g.repeats;
    }
    else
    {
        g.delay = 0;
        g.repeats = 0;
    }
}

void DigitalDistortion::glitchFrame() noexcept
{
    if (++writeIndex >= ringLength)
        writeIndex = 0;
    for (GlitchChannel& g : glitch)
    {
        if (g.fade < 1.0f)
            g.fade = std::min(1.0f, g.fade + fadeIncrement);
        ++g.segment;
    }
    if (glitch[0].segment >= glitch[0].length)
    {
        advance(glitch[0]);
        if (glitch[0].delay == 0 && resyncPending && glitch[1].fade >= 1.0f)
        {
            GlitchChannel& bChannel = glitch[1];
            bChannel.previousDelay = bChannel.delay;
            bChannel.fade = 0.0f;
            bChannel.delay = 0;
            bChannel.segment = bChannel.repeats = 0;
            resyncPending = false;
        }
    }
    if (glitch[1].segment >= glitch[1].length)
        advance(glitch[1]);
}

template <bool silent>
void DigitalDistortion::renderFrames(float* const* ins, float* const* outs, std::int64_t frames) noexcept
{
    const float b = (boost - 1.0f) * envAmount + 1.0f;
    const float o = 0.5f * (1.0f - stereo) + 0.48f;
    const auto ringIndex = [this](std::int32_t i) {
        i %= ringLength;
        return static_cast<std::size_t>(i < 0 ? i + ringLength : i);
    };

    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (controlGrid.frameStartsCell())
            controlTick();
        for (int w = 0; w < 3; ++w)
            if (wanderGrid[w].frameStartsCell())
                wander(w);
        glideFrame(depthRunning, depthTarget, smoothingFactor);

        const float x[2] = {silent ? 0.0f : ins[0][i], silent ? 0.0f : ins[1][i]};
        float u[2], v[2];
        for (int c = 0; c < 2; ++c)
        {
            lp[c] += (x[c] - lp[c]) * cLP;
            hl[c] += (lp[c] - hl[c]) * cHP;
            u[c] = lp[c] - hl[c];
            rings[c][static_cast<std::size_t>(writeIndex)] = u[c];
        }
        for (int c = 0; c < 2; ++c)
        {
            const GlitchChannel& g = glitch[c];
            const float tap = g.fade * rings[c][ringIndex(writeIndex - g.delay)] + (1.0f - g.fade) * rings[c][ringIndex(writeIndex - g.previousDelay)];
            v[c] = glitchAmount * tap + (1.0f - glitchAmount) * u[c];
        }
        glitchFrame();

        float e = 0.0f;
        {
            const float eIn = std::max(6.0f * std::fabs(x[0]) + 1e-8f, 6.0f * std::fabs(x[1]));
            if (eIn > env1)
                env1 = eIn;
            else
                env1 += (eIn - env1) * ke;
            env2 += (env1 - env2) * ke;
            e = std::min(1.0f, env2);
        }
        const float m = 1.0f - envAmount + envAmount * e;
        float dep = m * depthRunning;
        if (dep < depthRunning)
            dep = std::min(1.0f, dep * b);

        for (int c = 0; c < 2; ++c)
        {
            holdPhase[c] -= 1.0f;
            if (holdPhase[c] < 0.0f)
            {
                holdPhase[c] += holdLength;
                const bool positive = c == 0 ? v[c] >= 0.0f : v[c] > 0.0f;
                const float offsetValue = c == 0 ? (positive ? 0.98f : o) : (positive ? o : 0.98f);
                held[c] = quantise(v[c], quantScale, quantInverse, comp, offsetValue, positive);
            }
            dc[c] += (held[c] - dc[c]) * c5;
            const float w = held[c] - dc[c];
            wl[c] += (w - wl[c]) * cS;
            if constexpr (!silent)
                outs[c][i] = x[c] + dep * (wl[c] - u[c]);
        }
    }
}

void DigitalDistortion::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        // The frames run on, silent and unwritten, as rendering runs them (the control ticks,
        // the wanders, the ring, the glitch's segments and the hold), so after a pause they
        // stand where the frames since the reset put them whatever calls they came in.
        renderFrames<true>(nullptr, nullptr, frames);
        depthRunning = depthTarget;
        return;
    }
    float* const ins[2] = {in[0] + offset, in[1] + offset};
    float* const outs[2] = {out[0] + offset, out[1] + offset};
    renderFrames<false>(ins, outs, frames);
}
} // namespace Olvex::J5M

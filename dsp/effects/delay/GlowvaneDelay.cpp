#include "GlowvaneDelay.h"

#include "EchoSpacingText.h"
#include "dsp/core/TimeConstants.h"
#include "dsp/core/xvEvent.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const GlowvaneDelay::ParameterInfoDelayTime freeTimeType;
const xvParameterTypeString divisionList("32|16T|32D|16|8T|16D|8|4T|8D|1|2T|4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4");
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

const ParameterRow rows[GlowvaneDelay::count] = {
    {"Mode", "Ping-Pong", &onOffType, "", 0, 0, 1.0f, 0},
    {"Sync", "Sync", &onOffType, "", 1, 0, 1.0f, 0},
    {"Time", "Delay", &divisionList, "", 2, 0, 0.44f, 0},
    {"Feedback", "Feedback", &percentType, "", 3, 0, 0.4f, 0},
    {"LowCut", "Low Cut", &percentType, "", 4, 0, 0.1f, 0},
    {"HighCut", "High Cut", &percentType, "", 5, 0, 0.7f, 0},
    {"Mix", "Mix", &percentType, "", 6, 0, 0.0f, 0},
};
const ParameterRow freeTimeRow{"Time", "Delay", &freeTimeType, "", 2, 0, 0.44f, 0};
} // namespace

const float GlowvaneDelay::divisionBeats[20] = {0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f, 2.0f,
                                                8.0f / 3.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 10.0f, 12.0f, 16.0f};

GlowvaneDelay::ParameterInfoDelayTime::ParameterInfoDelayTime() noexcept : xvParameterTypeSquared("%.0f", "ms", 1.0f, 12000.0f) {}

void GlowvaneDelay::ParameterInfoDelayTime::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const float d = normalisedToValue(normalised) * 0.5f;
    echoSpacingText(out, capacity, d, d * 0.001f);
}

void GlowvaneDelay::ParameterInfoDelayTime::getUnitText(char* out, std::size_t capacity, float normalised) const noexcept
{
    copyText(out, capacity, echoSpacingUnit(normalisedToValue(normalised) * 0.5f));
}

GlowvaneDelay::GlowvaneDelay(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

const xvParameterInfo* GlowvaneDelay::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == time)
        return synced ? &rows[time] : &freeTimeRow;
    return xvDSP::getParameterInfo(index);
}

bool GlowvaneDelay::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != 8)
        return false;
    clearRequest = true;
    return true;
}

int GlowvaneDelay::processEvent(const xvEvent* event) noexcept
{
    if (event && event->kind == 0xB0 && event->data1 == 120)
        setStreamInfo(nullptr); // keeps the line; nothing is allocated without stream information
    return 1;
}

void GlowvaneDelay::updateOffsets() noexcept
{
    float s;
    if (synced)
    {
        const int item = std::clamp(divisionList.normalisedToIndex(value(time)), 0, 19);
        // The frame's sanitised tempo: 0 or NaN plays at 120 BPM.
        s = static_cast<float>(samplesPerBeat()) * divisionBeats[item];
        for (int i = 0; lineLength != 0 && i < 64 && 2.0f * std::floor(s) > static_cast<float>(lineLength); ++i)
            s *= 0.5f;
    }
    else
        s = framesOfMilliseconds(freeTimeType.normalisedToValue(value(time)), sampleRate);
    // Offsets stay inside the line and B at least 1, whatever the tempo.
    const std::int64_t frames = std::max<std::int64_t>(2, lineLength / 2);
    const std::int64_t whole = std::clamp<std::int64_t>(lengthToSamples(s, frames), 2, frames);
    const std::int64_t half = std::max<std::int64_t>(1, lengthToSamples(s * 0.5f, frames));
    targetB = static_cast<std::int32_t>(half * 2 - 1);
    targetA = pingPong ? static_cast<std::int32_t>(whole * 2) : targetB;
}

void GlowvaneDelay::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case mode:
        pingPong = n > 0.5f;
        targets[centre] = pingPong ? 0.0f : 0.5f;
        setParameter(time, value(time));
        break;
    case sync:
        synced = n >= 0.5f;
        setParameter(time, value(time));
        break;
    case time: updateOffsets(); break;
    case feedback: targets[feedbackLeft] = targets[feedbackRight] = (1.0f - (1.0f - n) * (1.0f - n)) * 0.98f; break;
    case lowCut: lowCoef = onePoleCoefficient(20.0f * std::exp(3.912023f * n) * inverseSampleRate); break;
    case highCut: highCoef = n > 0.99f ? 1.0f : onePoleCoefficient(1000.0f * std::exp(2.9957323f * n) * inverseSampleRate); break;
    case mix:
        targets[wet] = n * n;
        targets[dry] = 1.0f - n * n;
        break;
    default: break;
    }
    ++changeCounter;
}

void GlowvaneDelay::tempoChanged(std::int32_t, double) noexcept
{
    if (!synced)
        return;
    // A report that moves no tap (hosts may send one per block) starts no ramp.
    const std::int32_t a = targetA, b = targetB;
    updateOffsets();
    if (targetA != a || targetB != b)
        ++changeCounter;
}

void GlowvaneDelay::snap() noexcept
{
    rampA = currentA = targetA;
    rampB = currentB = targetB;
    std::copy(std::begin(targets), std::end(targets), levels);
    rampPosition = 0.0f;
}

bool GlowvaneDelay::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    highA = lowA = highB = lowB = 0.0f;
    if (!info)
        return true;
    write = 0;
    const std::int32_t length = 2 * static_cast<std::int32_t>(sampleRate * 12.0f);
    if (length > 0 && length != lineLength)
    {
        line = std::make_unique<float[]>(static_cast<std::size_t>(length));
        lineLength = length;
    }
    if (line)
        std::fill_n(line.get(), lineLength, 0.0f);
    reapplyParameters();
    snap();
    fadeGain = 0.0f;
    lastSeen = changeCounter = 0;
    reapplyParameters();
    snap();
    lastSeen = changeCounter;
    return true;
}

template <bool Ramp, bool PingPong, bool Dry>
std::int64_t GlowvaneDelay::renderFrames(float** in, float** out, std::int64_t frames, std::int64_t offset, float s) noexcept
{
    const std::int32_t size = lineLength;
    float* const l = line.get();
    const auto wrap = [size](std::int32_t p) { return p < 0 ? p + size : p; };
    const std::int32_t shiftB = PingPong ? 0 : 1;
    std::int32_t pA = wrap(write - currentA), pB = wrap(write - currentB + shiftB);
    std::int32_t rA = 0, rB = 0;
    if constexpr (Ramp)
    {
        rA = wrap(write - rampA);
        rB = wrap(write - rampB + shiftB);
    }
    const bool oldAFeeds = currentB < currentA, newAFeeds = rampB < rampA;
    const auto advance = [size](std::int32_t& p) {
        p += 2;
        if (p >= size)
            p -= size;
    };
    // The state in locals over the block: the line and output stores could alias the members.
    float hA = highA, lA = lowA, hB = highB, lB = lowB, fg = fadeGain, rp = rampPosition;
    float lv[5];
    std::copy(std::begin(levels), std::end(levels), lv);
    const float hc = highCoef, lc = lowCoef;
    std::int32_t w = write;
    float tg[5];
    std::copy(std::begin(targets), std::end(targets), tg);
    std::int64_t done = frames;
    const float* const in0 = in[0];
    const float* const in1 = in[1];
    float* const out0 = out[0];
    float* const out1 = out[1];
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        const float inL = in0[i], inR = in1[i];
        float a = l[pA], b = l[pB];
        if constexpr (Ramp)
        {
            // The levels move on a straight line that reaches their targets with the ramp.
            const float toEnd = rp + s < 1.0f ? s / (1.0f - rp) : 1.0f;
            rp = toEnd < 1.0f ? rp + s : 1.0f;
            a += (l[rA] - a) * rp;
            b += (l[rB] - b) * rp;
            for (int k = 0; k < 5; ++k)
                lv[k] += (tg[k] - lv[k]) * toEnd;
        }
        hA += (a - hA) * hc;
        lA += (hA - lA) * lc;
        const float bandA = hA - lA;
        hB += (b - hB) * hc;
        lB += (hB - lB) * lc;
        const float bandB = hB - lB;
        if (fg != 1.0f)
        {
            const float e = (1.0f - fg) * s;
            fg = std::fabs(e) < 1e-6f ? 1.0f : fg + e;
        }
        if constexpr (PingPong)
        {
            float fb = oldAFeeds ? bandA : bandB;
            if constexpr (Ramp)
                fb += ((newAFeeds ? bandA : bandB) - fb) * rp;
            const float v = (lv[feedbackLeft] * fb + (inL + inR) * 0.5f) * fg + 1e-8f;
            l[w] = l[w + 1] = v;
            if constexpr (Dry)
            {
                out0[i] = inL;
                out1[i] = inR;
            }
            else
            {
                const float c = (bandA - bandB) * lv[centre];
                out0[i] = (bandA - c) * lv[wet] + inL * lv[dry];
                out1[i] = (bandB + c) * lv[wet] + inR * lv[dry];
            }
        }
        else
        {
            l[w] = (lv[feedbackLeft] * bandA + inL) * fg + 1e-8f;
            l[w + 1] = (lv[feedbackRight] * bandB + inR) * fg + 1e-8f;
            if constexpr (Dry)
            {
                out0[i] = inL;
                out1[i] = inR;
            }
            else
            {
                out0[i] = lv[wet] * bandA + lv[dry] * inL;
                out1[i] = lv[wet] * bandB + lv[dry] * inR;
            }
        }
        advance(w);
        advance(pA);
        advance(pB);
        if constexpr (Ramp)
        {
            advance(rA);
            advance(rB);
            if (rp >= 1.0f)
            {
                done = i + 1 - offset; // the ramp is complete: the rest goes to the new taps
                break;
            }
        }
    }
    highA = hA;
    lowA = lA;
    highB = hB;
    lowB = lB;
    fadeGain = fg;
    rampPosition = rp;
    std::copy(std::begin(lv), std::end(lv), levels);
    write = w;
    return done;
}

void GlowvaneDelay::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!line || lineLength <= 0)
        return;
    if (clearRequest)
    {
        clearRequest = false;
        std::fill_n(line.get(), lineLength, 0.0f);
    }
    const bool ramp = isRamping();
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames, ramp))
        return;

    const float sm = smoothingFactor;
    // At mix 0 the output is the input; the line and its filters keep running for the echoes
    // a later mix reads.
    const bool dryOnly = levels[wet] == 0.0f && levels[dry] == 1.0f && passThroughDetection();
    if (!ramp && dryOnly)
        pingPong ? renderFrames<false, true, true>(in, out, frames, offset, sm)
                 : renderFrames<false, false, true>(in, out, frames, offset, sm);
    else
        // The fade-in, the levels and the taps' ramps step per frame: a ramp that completes
        // inside the call hands the rest of it to the next change, or to the steady taps.
        for (std::int64_t done = 0; done < frames;)
        {
            if (!isRamping())
            {
                pingPong ? renderFrames<false, true, false>(in, out, frames - done, offset + done, sm)
                         : renderFrames<false, false, false>(in, out, frames - done, offset + done, sm);
                break;
            }
            if (rampPosition == 0.0f)
            {
                lastSeen = changeCounter;
                rampA = targetA;
                rampB = targetB;
            }
            done += pingPong ? renderFrames<true, true, false>(in, out, frames - done, offset + done, sm)
                             : renderFrames<true, false, false>(in, out, frames - done, offset + done, sm);
            if (rampPosition >= 1.0f)
            {
                std::copy(std::begin(targets), std::end(targets), levels);
                currentA = rampA;
                currentB = rampB;
                rampPosition = 0.0f;
            }
        }
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M

#include "FinalDelay.h"

#include "EchoSpacingText.h"
#include "dsp/core/TimeConstants.h"
#include "dsp/core/xvEvent.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const FinalDelay::ParameterInfoDelayTime freeTimeType;
const xvParameterTypeString divisionList("1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|2/4T|1/4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4");
const xvParameterTypeOnOff onOffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp dampType("Hz", nullptr, 1000.0f, 20000.0f);
const xvParameterTypeExp resoFreqType("Hz", nullptr, 100.0f, 10000.0f);

const ParameterRow rows[FinalDelay::count] = {
    {"Time", "Time", &divisionList, nullptr, 0, 0, 0.44f, 0},
    {"Sync", "Sync", &onOffType, nullptr, 1, 0, 1.0f, 0},
    {"Ratio", "L/R Ratio", &delayRatioType, "Balance of left and right delay times", 2, 0, 0.5f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 3, 0, 0.4f, 0},
    {"FdbkFilterFreq", "Fdbk Damp", &dampType, nullptr, 4, 0, 1.0f, 0},
    {"FdbkFilterReso", "Fdbk Reso", &percentType, nullptr, 5, 0, 0.0f, 0},
    {"FdbkResoFreq", "Fdbk Reso Freq", &resoFreqType, nullptr, 6, 0, 0.5f, 0},
    {"LowCut", "HPF", &lowFreqType, nullptr, 7, 0, 0.0f, 0},
    {"Width", "Width", &percentType, nullptr, 8, 0, 1.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 9, 0, 0.5f, 0},
};
const ParameterRow freeTimeRow{"Time", "Time", &freeTimeType, nullptr, 0, 0, 0.44f, 0};
} // namespace

const float FinalDelay::divisionEntries[20] = {0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f, 2.0f,
                                               8.0f / 3.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 10.0f, 12.0f, 16.0f};

// ParameterInfoDelayTime ----

FinalDelay::ParameterInfoDelayTime::ParameterInfoDelayTime() noexcept : xvParameterTypeSquared("%.0f", "ms", 1.0f, 4000.0f) {}

void FinalDelay::ParameterInfoDelayTime::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const float hop = 0.5f * normalisedToValue(normalised);
    echoSpacingText(out, capacity, hop, hop / 1000.0f);
}

void FinalDelay::ParameterInfoDelayTime::getUnitText(char* out, std::size_t capacity, float normalised) const noexcept
{
    copyText(out, capacity, echoSpacingUnit(0.5f * normalisedToValue(normalised)));
}

// FinalDelay ----

FinalDelay::FinalDelay(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

const xvParameterInfo* FinalDelay::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == time)
        return synced ? &rows[time] : &freeTimeRow;
    return xvDSP::getParameterInfo(index);
}

bool FinalDelay::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != 11)
        return false;
    clearRequest = true;
    return true;
}

int FinalDelay::processEvent(const xvEvent* event) noexcept
{
    if (event && event->kind == 0xB0 && event->data1 == 0x78)
        clearRequest = true;
    return 1;
}

void FinalDelay::reset(bool full) noexcept
{
    if (full && streamInfo)
        setStreamInfo(streamInfo); // sizes are unchanged, so nothing is allocated
}

void FinalDelay::designPeak(bool snap) noexcept
{
    peak.setPeak(snap, resonanceFrequency, std::sqrt(resonanceGain), 0.8f, 1.0f, sampleRate > 0.0f ? sampleRate : 44100.0f);
}

void FinalDelay::updateTargets() noexcept
{
    float x;
    if (synced)
    {
        const int item = std::min(19, static_cast<int>(19.0f * value(time) + 0.5f));
        // The frame's sanitised tempo: a tempo of 0 or NaN plays at 120 BPM instead of a hop of 0.
        x = 0.5f * divisionEntries[item] * static_cast<float>(samplesPerBeat());
        for (int i = 0; memoryLength != 0 && i < 64 && 2.0f * std::floor(x) > static_cast<float>(memoryLength); ++i)
            x *= 0.5f;
    }
    else
        x = freeTimeType.normalisedToValue(value(time)) * 0.0005f * sampleRate;
    float r = value(ratio);
    if (r < 0.495f)
        r *= 1.010101f;
    else if (r >= 0.505f)
        r = 1.0f - (1.0f - r) * 1.010101f;
    else
        r = 0.5f;
    // Every length stays at least one frame long and inside the memory.
    const std::int64_t frames = std::max<std::int64_t>(1, memoryLength / 2);
    const auto hop = [frames](float v) { return std::max<std::int64_t>(1, lengthToSamples(v, frames)); };
    leftTarget = static_cast<std::int32_t>(2 * hop(r > 0.5f ? x : (r + 0.5f) * x));
    rightTarget = static_cast<std::int32_t>(2 * hop(r < 0.5f ? x : (1.5f - r) * x) - 1);
    if (!unbalanced)
        leftTarget = rightTarget;
    ++changeCount;
}

void FinalDelay::updateSideGains() noexcept
{
    leftSideGain = rightSideGain = 1.0f;
    if (!unbalanced)
        return;
    const float q = static_cast<float>(leftTarget) / static_cast<float>(rightTarget);
    const float amount = value(widthRow) * (1.0f - feedbackValue);
    if (q >= 1.0f)
        leftSideGain = 1.0f - (q - 1.0f) * amount;
    else
        rightSideGain = 1.0f - (1.0f / q - 1.0f) * amount;
}

void FinalDelay::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case time:
        updateTargets();
        updateSideGains();
        break;
    case sync:
        synced = v > 0.5f;
        setParameter(time, value(time));
        if (synced != rowSynced)
        {
            rowSynced = synced;
            notifyRowChanged(time);
        }
        break;
    case ratio:
        unbalanced = std::fabs(v - 0.5f) > 0.01f;
        setParameter(time, value(time));
        break;
    case feedback:
        feedbackValue = v;
        updateSideGains();
        break;
    case fdbkFilterFreq: dampCoef = onePoleCoefficient(dampType.normalisedToValue(v) * inverseSampleRate); break;
    case fdbkFilterReso:
        resonanceGain = 1.0f + 3.0f * v * v;
        designPeak(false);
        compensation = std::pow(1.0f / resonanceGain, 0.75f);
        break;
    case fdbkResoFreq:
        resonanceFrequency = resoFreqType.normalisedToValue(v);
        designPeak(false);
        break;
    case lowCut: hpCoef = onePoleCoefficient(lowFreqType.normalisedToValue(v) * inverseSampleRate); break;
    case widthRow:
        widthTarget = 0.5f - 0.5f * v;
        updateSideGains();
        break;
    case mix:
        dryTarget = v <= 0.5f ? 1.0f : (2.0f - 2.0f * v) * (2.0f - 2.0f * v);
        wetTarget = v <= 0.5f ? 4.0f * v * v : 1.0f;
        break;
    default: break;
    }
}

void FinalDelay::tempoChanged(std::int32_t, double) noexcept
{
    if (synced)
        updateTargets();
}

bool FinalDelay::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    dampL = dampR = hpL = hpR = 0.0f;
    write = 0;
    memoryLength = 2 * static_cast<std::int32_t>(4.0f * sampleRate);
    if (memoryLength > 0 && memoryLength != allocated)
    {
        memory = std::make_unique<float[]>(static_cast<std::size_t>(memoryLength));
        allocated = memoryLength;
    }
    if (memory)
        std::fill_n(memory.get(), allocated, 0.0f);
    tailLength = static_cast<std::int32_t>(4.0f * sampleRate);
    peak.setSampleRate(sampleRate);
    reapplyParameters();
    newLeft = leftLength = leftTarget;
    newRight = rightLength = rightTarget;
    crossfade = inputFade = 0.0f;
    wet = wetTarget;
    dry = dryTarget;
    width = widthTarget;
    feedbackGain = feedbackValue * compensation;
    appliedChange = changeCount = 0;
    reapplyParameters();
    leftLength = newLeft = leftTarget;
    rightLength = newRight = rightTarget;
    crossfade = 0.0f;
    // The second pass raised the change count toward the same lengths; a crossfade between
    // equal positions changes no sample, so none is left pending and a silent first block is
    // skipped like any other.
    appliedChange = changeCount;
    envelope = 0.0f;
    attackCoef = sampleRate > 0.0f ? timeConstantCoefficient(0.0005f, sampleRate) : 1.0f;
    releaseCoef = sampleRate > 0.0f ? timeConstantCoefficient(0.1f, sampleRate) : 1.0f;
    designPeak(true);
    return true;
}

template <bool Fading, bool Balanced>
std::int64_t FinalDelay::renderFrames(float** in, float** out, std::int64_t frames, std::int64_t offset, float s) noexcept
{
    const std::int32_t size = memoryLength;
    float* const m = memory.get();
    const auto position = [&](std::int32_t p) { return p < 0 ? p + size : (p >= size ? p - size : p); };
    const std::int32_t balanceShift = Balanced ? 1 : 0;
    std::int32_t pL = position(write - leftLength), pR = position(write - rightLength + balanceShift);
    std::int32_t nL = 0, nR = 0;
    if constexpr (Fading)
    {
        nL = position(write - newLeft);
        nR = position(write - newRight + balanceShift);
    }
    const bool currentLeftLonger = leftLength > rightLength, newLeftLonger = newLeft > newRight;
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        const float inL = in[0][i], inR = in[1][i];
        float l = m[pL], r = m[pR];
        if constexpr (Fading)
        {
            crossfade = crossfade + s < 1.0f ? crossfade + s : 1.0f;
            const float l2 = m[nL], r2 = m[nR];
            l += (l2 - l) * crossfade;
            r += (r2 - r) * crossfade;
        }
        dampL += dampCoef * (l - dampL);
        dampR += dampCoef * (r - dampR);
        peak.processStereoSmoothed(&l, &r, dampL, dampR);
        const float level = std::max(std::fabs(l) + 0.01f, std::fabs(r));
        if (level > envelope)
            envelope += attackCoef * (level - envelope);
        else
            envelope += releaseCoef * (0.69f - envelope);
        if (envelope > 0.7f)
        {
            const float g = 0.7f / envelope;
            l *= g;
            r *= g;
        }
        float sendL = l, sendR = r;
        if constexpr (!Balanced)
        {
            // The longer line feeds both lines.
            float x = currentLeftLonger ? l : r;
            if constexpr (Fading)
                x += ((newLeftLonger ? l : r) - x) * crossfade;
            sendL = sendR = x;
        }
        glideFrame(inputFade, 1.0f, s);
        m[write] = (inL + feedbackGain * sendL) * inputFade + 1e-8f;
        m[write + 1] = (inR + feedbackGain * sendR) * inputFade + 1e-8f;
        write += 2;
        if (write >= size)
            write = 0;
        glideFrame(wet, wetTarget, s);
        glideFrame(dry, dryTarget, s);
        glideFrame(feedbackGain, feedbackValue * compensation, s);
        glideFrame(width, widthTarget, s);
        const float d = width * (l - r);
        l -= d;
        r += d;
        hpL += hpCoef * (l - hpL);
        hpR += hpCoef * (r - hpR);
        l -= hpL;
        r -= hpR;
        out[0][i] = dry * inL + wet * leftSideGain * l;
        out[1][i] = dry * inR + wet * rightSideGain * r;
        for (std::int32_t* p : {&pL, &pR})
            if ((*p += 2) >= size)
                *p -= size;
        if constexpr (Fading)
        {
            for (std::int32_t* p : {&nL, &nR})
                if ((*p += 2) >= size)
                    *p -= size;
            if (crossfade >= 1.0f)
                return i + 1 - offset; // the fade is complete: the rest goes to the new lengths
        }
    }
    return frames;
}

void FinalDelay::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!memory || memoryLength <= 0)
        return;
    if (clearRequest)
    {
        clearRequest = false;
        std::fill_n(memory.get(), allocated, 0.0f);
    }
    const bool fading = isFading();
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames, fading))
        return;

    const float s = smoothingFactor;
    const bool balanced = !unbalanced;
    // The gains glide and the lengths crossfade per frame; a fade that completes inside the call
    // hands the rest of it to the next change, or to the steady lines.
    for (std::int64_t done = 0; done < frames;)
    {
        if (!isFading())
        {
            balanced ? renderFrames<false, true>(in, out, frames - done, offset + done, s)
                     : renderFrames<false, false>(in, out, frames - done, offset + done, s);
            break;
        }
        if (crossfade == 0.0f)
        {
            appliedChange = changeCount;
            newLeft = leftTarget;
            newRight = rightTarget;
        }
        done += balanced ? renderFrames<true, true>(in, out, frames - done, offset + done, s)
                         : renderFrames<true, false>(in, out, frames - done, offset + done, s);
        if (crossfade >= 1.0f)
        {
            leftLength = newLeft;
            rightLength = newRight;
            crossfade = 0.0f;
        }
    }
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M

#include "CrossfadingDelay.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
void copyText(char* out, std::size_t capacity, const char* text) noexcept
{
    if (!out || capacity == 0)
        return;
    std::strncpy(out, text, capacity - 1);
    out[capacity - 1] = '\0';
}

/** The stream information's samples per beat, 0 when it has none that is usable (a tempo of 0
    gives 0: both taps then read the oldest frame, a four-second echo). */
double streamSamplesPerBeat(const xvStreamInfo* info) noexcept
{
    if (!info || !std::isfinite(info->samplesPerBeat) || info->samplesPerBeat < 0.0)
        return 0.0;
    return info->samplesPerBeat;
}
} // namespace

const float CrossfadingDelay::divisionBeats[17] = {0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f,
                                                   2.0f,  8.0f / 3.0f, 3.0f,   4.0f, 5.0f,        6.0f,  7.0f, 8.0f};

// xvParameterTypeDelayTime ----

CrossfadingDelay::xvParameterTypeDelayTime::xvParameterTypeDelayTime() noexcept
    : xvParameterTypeSquared("%.0f", "ms", 1.0f, maxDelaySeconds * 1000.0f)
{
}

void CrossfadingDelay::xvParameterTypeDelayTime::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    const float ms = normalisedToValue(normalised);
    char text[32];
    if (ms < 999.5f)
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(ms));
    else
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(ms * 0.001f));
    copyText(out, capacity, text);
}

void CrossfadingDelay::xvParameterTypeDelayTime::getUnitText(char* out, std::size_t capacity, float normalised) const noexcept
{
    copyText(out, capacity, normalisedToValue(normalised) < 999.5f ? "ms" : "s");
}

// CrossfadingDelay ----

CrossfadingDelay::CrossfadingDelay(xvDSP_Parent* parentNode, xvStreamInfo* info, const ParameterRow* rows, int rowCount, int mix,
                                   bool isDynamic, const ParameterRow* freeTimeRow, const ParameterRow* syncedTimeRow)
    : EffectFrame(parentNode, info), mixRow(mix), dynamic(isDynamic), freeRow(freeTimeRow), syncedRow(syncedTimeRow)
{
    initParameters(rows, rowCount, rowCount);
}

const xvParameterInfo* CrossfadingDelay::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == rowTime)
        return synced ? syncedRow : freeRow;
    return xvDSP::getParameterInfo(index);
}

void CrossfadingDelay::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case rowMode:
        mode = std::clamp(table[rowMode].type->normalisedToIndex(v), 0, 2);
        setParameter(rowFeedback, value(rowFeedback));
        break;
    case rowSync:
        synced = v >= 0.5f;
        setParameter(rowTime, value(rowTime));
        notifyRowChanged(rowTime);
        break;
    case rowTime: updateDelayTimes(); break;
    case rowFeedback:
    {
        const float fb = 0.95f * v;
        if (v > 0.05f && mode == 1)
        {
            const float r = value(rowRatio);
            const float e = 1.0f - std::fabs(r - 0.5f);
            // The side the ratio shortens keeps more feedback, so both lose about the same level per second.
            const float longer = std::exp(e * std::log(fb));
            fbLeftTarget = r < 0.5f ? longer : fb;
            fbRightTarget = r < 0.5f ? fb : longer;
            crossFeed = 0.0f;
        }
        else
        {
            fbLeftTarget = fbRightTarget = fb;
            crossFeed = mode == 2 ? 1.0f : 0.0f;
        }
        break;
    }
    case rowRatio:
        setParameter(rowFeedback, value(rowFeedback));
        updateDelayTimes();
        break;
    case rowWidth: widthTarget = 0.5f - 0.5f * v * v; break;
    case rowLowCut: lowCoef = onePoleCoefficient(lowFreqType.normalisedToValue(v) * inverseSampleRate); break;
    case rowHighCut: highCoef = v > 0.99f ? 1.0f : onePoleCoefficient(highFreqType.normalisedToValue(v) * inverseSampleRate); break;
    default:
        if (index == mixRow)
        {
            dryTarget = 1.0f - v * v;
            wetTarget = 2.0f * v - v * v;
        }
        else if (dynamic && (index == 8 || index == 9))
        {
            const float d = v - 0.5f;
            const float amount = 40.0f * d * std::fabs(d);
            const float base = d > 0.0f ? 1.0f - 2.2f * d : 1.0f;
            (index == 8 ? fbAmount : mixAmount) = amount;
            (index == 8 ? fbBase : mixBase) = base;
        }
        else if (dynamic && index == 10)
            envCoef = sampleRate > 0.0f ? coefficientOfRate(std::exp(5.0f - 4.0f * v), sampleRate) : 1.0f;
        break;
    }
    ++changeCount;
}

void CrossfadingDelay::updateDelayTimes() noexcept
{
    double len;
    if (synced)
    {
        const int item = std::min(16, static_cast<int>(16.0f * value(rowTime) + 0.5f));
        len = static_cast<float>(streamSamplesPerBeat(streamInfo)) * divisionBeats[item];
        // A division longer than the line plays at a half, a quarter, ... of its length.
        for (int i = 0; lineSize != 0 && i < 64 && 2.0 * std::floor(len) > lineSize; ++i)
            len *= 0.5;
    }
    else
        len = framesOfMilliseconds(static_cast<double>(freeRow->type->normalisedToValue(value(rowTime))), sampleRate);
    float r = value(rowRatio);
    if (r < 0.495f)
        r *= 1.010101f;
    else if (r >= 0.505f)
        r = 1.0f - (1.0f - r) * 1.010101f;
    else
        r = 0.5f;
    const std::int64_t frames = lineSize / 2;
    const std::int64_t nL = lengthToSamples(r > 0.5f ? len : (r + 0.5f) * len, frames);
    const std::int64_t nR = lengthToSamples(r < 0.5f ? len : (1.5f - r) * len, frames);
    targetLeft = static_cast<std::int32_t>(2 * nL);
    targetRight = static_cast<std::int32_t>(2 * nR - 1);
}

void CrossfadingDelay::tempoChanged(std::int32_t, double) noexcept
{
    if (!synced)
        return;
    updateDelayTimes();
    ++changeCount;
}

bool CrossfadingDelay::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    write = 0;
    lineSize = 2 * static_cast<std::int32_t>(maxDelaySeconds * sampleRate);
    if (lineSize > 0 && lineSize != allocatedSize)
    {
        line = std::make_unique<float[]>(static_cast<std::size_t>(lineSize));
        allocatedSize = lineSize;
    }
    if (line)
        std::fill_n(line.get(), allocatedSize, 0.0f);
    tailLength = lineSize;
    lowL = lowR = highL = highR = 0.0f;
    peak = envelope = 0.0f;
    reapplyParameters();
    currentLeft = oldLeft = targetLeft;
    currentRight = oldRight = targetRight;
    wet = wetTarget;
    dry = dryTarget;
    fbLeft = fbLeftTarget;
    fbRight = fbRightTarget;
    width = widthTarget;
    position = 0.0f;
    writeGain = 0.0f;
    cleared = true;
    seenChange = changeCount = 0;
    return true;
}

void CrossfadingDelay::finishCrossfade() noexcept
{
    wet = wetTarget;
    dry = dryTarget;
    fbLeft = fbLeftTarget;
    fbRight = fbRightTarget;
    width = widthTarget;
    oldLeft = currentLeft;
    oldRight = currentRight;
    position = 0.0f;
}

template <bool Crossfade, bool Mono, bool Dynamic>
std::int64_t CrossfadingDelay::renderFrames(float** in, float** out, std::int64_t frames, std::int64_t offset, float step) noexcept
{
    const std::int32_t size = lineSize;
    float* const buffer = line.get();
    const auto readAt = [&](std::int32_t distance) {
        std::int32_t r = write - distance;
        if (r < 0)
            r += size;
        if (r >= size) // a distance of -1 (a right tap of 0 frames) at the line's last frame
            r -= size;
        return buffer[r];
    };
    float mixGain = 1.0f, feedbackGain = 1.0f;
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        const float inL = in[0][i], inR = in[1][i];
        if constexpr (Dynamic)
        {
            const float level = std::max(std::fabs(inR), std::fabs(inL) + 1e-8f);
            if (peak < level)
                peak = level;
            else
                peak += (level - peak) * envCoef;
            envelope += (peak - envelope) * envCoef;
            mixGain = std::clamp(envelope * mixAmount + mixBase, 0.0f, 1.0f);
            feedbackGain = std::clamp(envelope * fbAmount + fbBase, 0.0f, 1.0f);
        }
        float tL = readAt(oldLeft), tR = readAt(oldRight);
        if constexpr (Crossfade)
        {
            // The gains move on a straight line that reaches their targets with the crossfade.
            const float toEnd = position + step < 1.0f ? step / (1.0f - position) : 1.0f;
            position = toEnd < 1.0f ? position + step : 1.0f;
            tL += (readAt(currentLeft) - tL) * position;
            tR += (readAt(currentRight) - tR) * position;
            wet += (wetTarget - wet) * toEnd;
            dry += (dryTarget - dry) * toEnd;
            fbLeft += (fbLeftTarget - fbLeft) * toEnd;
            if constexpr (!Mono)
                fbRight += (fbRightTarget - fbRight) * toEnd;
            width += (widthTarget - width) * toEnd;
        }
        highL += (tL - highL) * highCoef;
        lowL += (highL - lowL) * lowCoef;
        const float yL = highL - lowL;
        highR += (tR - highR) * highCoef;
        lowR += (highR - lowR) * lowCoef;
        const float yR = highR - lowR;

        const float x = (yL - yR) * width;
        const float w = wet * mixGain;
        out[0][i] = (yL - x) * w + dry * inL;
        out[1][i] = (yR + x) * w + dry * inR;

        if (writeGain != 1.0f)
        {
            const float gInc = (1.0f - writeGain) * step;
            writeGain = std::fabs(gInc) < 1e-6f ? 1.0f : writeGain + gInc;
        }
        if constexpr (Mono)
        {
            float y = oldLeft > oldRight ? yL : yR;
            if constexpr (Crossfade)
            {
                const float yCurrent = currentLeft > currentRight ? yL : yR;
                y += (yCurrent - y) * position;
            }
            const float s = (fbLeft * feedbackGain * y + (inL + inR) * 0.5f) * writeGain + 1e-8f;
            buffer[write] = buffer[write + 1] = s;
        }
        else
        {
            const float fL = fbLeft * feedbackGain * yL + 1e-8f + inL;
            const float fR = fbRight * feedbackGain * yR + 1e-8f + inR;
            const float c = (fL - fR) * crossFeed;
            buffer[write] = (fL - c) * writeGain;
            buffer[write + 1] = (fR + c) * writeGain;
        }
        write += 2;
        if (write >= size)
            write = 0;
        if constexpr (Crossfade)
            if (position >= 1.0f)
            {
                frames = i + 1 - offset;
                break;
            }
    }
    lastMixGain = mixGain;
    lastFeedbackGain = feedbackGain;
    return frames;
}

template <bool Crossfade>
std::int64_t CrossfadingDelay::renderMode(float** in, float** out, std::int64_t frames, std::int64_t offset, float step) noexcept
{
    if (mode == 0)
        return dynamic ? renderFrames<Crossfade, true, true>(in, out, frames, offset, step)
                       : renderFrames<Crossfade, true, false>(in, out, frames, offset, step);
    return dynamic ? renderFrames<Crossfade, false, true>(in, out, frames, offset, step)
                   : renderFrames<Crossfade, false, false>(in, out, frames, offset, step);
}

void CrossfadingDelay::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!line || lineSize <= 0)
        return;
    const std::uint64_t startFlags = *flags;
    const float step = smoothingFactor;
    if (cleared)
    {
        // The fade-in keeps a clear that cuts into running input from starting its echo with a
        // step. Input that starts from silence (a fresh instance, a host's reset, notes after a
        // pause) has none to avoid: it goes in at full gain, as into a line that has run for a
        // while, so the first notes echo as loud as the later ones.
        cleared = false;
        constexpr float silentInput = 1e-4f; // -80 dBFS
        if (frames > 0 && std::fabs(in[0][offset]) <= silentInput && std::fabs(in[1][offset]) <= silentInput)
            writeGain = 1.0f;
    }
    if (changeCount == seenChange && position == 0.0f)
    {
        if (silenceTail(flags, frames))
        {
            writeGain = 1.0f;
            peak = envelope = 0.0f;
            return;
        }
        renderMode<false>(in, out, frames, offset, step);
    }
    else
        // Crossfades step per frame: one that completes inside the block hands the rest of it to
        // the next change, or to the steady line.
        for (std::int64_t done = 0; done < frames;)
        {
            if (position == 0.0f)
            {
                if (changeCount == seenChange)
                {
                    renderMode<false>(in, out, frames - done, offset + done, step);
                    break;
                }
                seenChange = changeCount;
                currentLeft = targetLeft;
                currentRight = targetRight;
            }
            done += renderMode<true>(in, out, frames - done, offset + done, step);
            if (mode == 0)
                fbRight = fbRightTarget;
            if (position >= 1.0f)
                finishCrossfade();
        }
    *flags &= ~xvProcessFlags::outputSilent;
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M

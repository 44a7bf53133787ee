#include "MultiTapCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace MultiTapTypes
{
const xvParameterTypeOnOff onOff;
const xvParameterTypePercent percent("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString fromList("Tap 1|Tap 2|Tap 3|Tap 4|Tap 5");
const xvParameterTypeString toList("Input|Tap 1|Tap 2|Tap 3|Tap 4|Tap 5");
const xvParameterTypedB level("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypePan pan("LCR", nullptr, 0.0f, 200.0f);
} // namespace MultiTapTypes

// Rows ----

template <int N>
void MultiTapCore<N>::parameterChanged(std::int64_t index, float v) noexcept
{
    snapped = false;
    const std::int64_t limit = std::max<std::int64_t>(0, lineLength - 1);
    const std::int64_t stride = layout.rowsPerTap;
    switch (index)
    {
    case SharedRow::sync:
        synced = v >= 0.5f;
        setParameter(SharedRow::delay, value(SharedRow::delay));
        return;
    case SharedRow::delay: computeDelay(true); return;
    case SharedRow::feedback: feedbackTarget = 0.99f * v; return;
    case SharedRow::from: // the distance of a tap's delay
    {
        const int k = std::clamp(MultiTapTypes::fromList.normalisedToIndex(v), 0, 4);
        fromTarget = std::min(limit, lengthToSamples(delay * value(layout.tap1 + 1 + stride * k), limit));
        return;
    }
    case SharedRow::to: // the input, or the distance of a tap's delay
    {
        const int k = std::clamp(MultiTapTypes::toList.normalisedToIndex(v), 0, 5);
        toTarget = k == 0 ? 0 : std::min(limit, lengthToSamples(delay * value(layout.tap1 + 1 + stride * (k - 1)), limit));
        return;
    }
    case SharedRow::lowCut: setLowCut(v); return;
    case SharedRow::highCut: setHighCut(v); return;
    default: break;
    }
    if (index == layout.mix)
    {
        dryTarget = 1.0f - v * v;
        wet = (2.0f * v - v * v) * 0.6675f;
        for (int k = 0; k < tapCount; ++k)
            setParameter(layout.tap1 + 2 + stride * k, value(layout.tap1 + 2 + stride * k));
    }
    else if (index >= layout.tap1 && index < layout.preset)
    {
        if (isTapDelayRow(index))
        {
            setParameter(SharedRow::from, value(SharedRow::from));
            setParameter(SharedRow::to, value(SharedRow::to));
        }
        applyTap(static_cast<int>((index - layout.tap1) / stride));
    }
}

template <int N>
void MultiTapCore<N>::reapplyTapDelays() noexcept
{
    for (int k = 0; k < tapCount; ++k)
    {
        const std::int64_t row = layout.tap1 + 1 + layout.rowsPerTap * k;
        setParameter(row, value(row));
    }
}

template <int N>
bool MultiTapCore<N>::isTempoSyncable(std::int64_t index) const noexcept
{
    return index == SharedRow::delay || isTapDelayRow(index);
}

template <int N>
const void* MultiTapCore<N>::getData(std::int32_t key, std::int64_t* outSize)
{
    std::int64_t size = 0;
    const void* result = nullptr;
    if (key == layout.preset)
    {
        const int item = std::clamp(layout.presetList->normalisedToIndex(value(layout.preset)), 0, layout.presetCount - 1);
        result = static_cast<const char*>(layout.presets) + item * layout.recordSize;
        size = layout.recordSize;
    }
    else if ((key == layout.preset + 2 && fromTarget > toTarget) || (key == layout.preset + 3 && fits))
    {
        result = &answer;
        size = 8;
    }
    if (outSize)
        *outSize = size;
    return result;
}

template <int N>
bool MultiTapCore<N>::applyPresetRecord(const void* data, std::int64_t size) noexcept
{
    float values[tapCount * 5]; // five rows a tap at the most
    if (!data || size != layout.recordSize || size > static_cast<std::int64_t>(sizeof values))
        return false;
    std::memcpy(values, data, static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < size / 4; ++i)
        setParameter(layout.tap1 + i, values[i]);
    return true;
}

// Lines ----

template <int N>
bool MultiTapCore<N>::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    prepareLines();
    reapplyParameters();
    finishGlides(0.0f);
    return true;
}

template <int N>
float MultiTapCore<N>::streamSamplesPerBeat() const noexcept
{
    if (!streamInfo || !std::isfinite(streamInfo->samplesPerBeat) || streamInfo->samplesPerBeat < 0.0)
        return 0.0f;
    return static_cast<float>(streamInfo->samplesPerBeat);
}

template <int N>
void MultiTapCore<N>::tempoChanged(std::int32_t, double) noexcept
{
    if (synced)
        computeDelay(false);
}

template <int N>
void MultiTapCore<N>::setTapTargets(int k, float fraction, const float* gains) noexcept
{
    Tap& tap = taps[k];
    const std::int64_t limit = std::max<std::int64_t>(0, lineLength - 1);
    tap.pending = static_cast<std::int32_t>(std::min<std::int64_t>(lengthToSamples(fraction * delay, limit), limit));
    std::copy_n(gains, N, tap.target);
}

template <int N>
void MultiTapCore<N>::setLowCut(float v) noexcept
{
    lowCoef = onePoleCoefficient(lowFreqType.normalisedToValue(v) * inverseSampleRate);
}

template <int N>
void MultiTapCore<N>::setHighCut(float v) noexcept
{
    highCoef = v > 0.99f ? 1.0f : onePoleCoefficient(highFreqType.normalisedToValue(v) * inverseSampleRate);
}

template <int N>
void MultiTapCore<N>::prepareLines()
{
    crossfadeStep = smoothingFactor;
    // The block a tap reads after the lines were written must still be in them.
    const std::int64_t block = std::max<std::int64_t>(streamInfo ? streamInfo->blockSize : 0, chunkLimit());
    const std::int64_t length = static_cast<std::int64_t>(4.0f * sampleRate) + block;
    if (length != lineLength || !mainLine)
    {
        mainLine = std::make_unique<float[]>(static_cast<std::size_t>(length));
        cleanLine = std::make_unique<float[]>(static_cast<std::size_t>(length));
        lineLength = length;
    }
    else
    {
        std::fill_n(mainLine.get(), lineLength, 0.0f);
        std::fill_n(cleanLine.get(), lineLength, 0.0f);
    }
    write = 0;
    tailLength = lineLength;
    inHigh = fbHigh = inLow = fbLow = 0.0f;
}

template <int N>
void MultiTapCore<N>::finishGlides(float inputFadeValue) noexcept
{
    routingCrossfade = 0.0f;
    from = newFrom = fromTarget;
    to = newTo = toTarget;
    feedback = feedbackTarget;
    dry = dryTarget;
    inputFade = inputFadeValue;
    for (Tap& tap : taps)
    {
        if (tap.pending >= 0)
            tap.delayA = tap.delayB = tap.pending;
        tap.pending = -1;
        tap.crossfade = 0.0f;
        tap.step = crossfadeStep;
        std::copy_n(tap.target, N, tap.gainA);
        std::copy_n(tap.target, N, tap.gainB);
    }
}

template <int N>
template <bool Crossfading>
void MultiTapCore<N>::feedbackLoop(float** in, float** out, std::int64_t frames, std::int64_t offset, bool wide, float dryStep,
                                   float fbStep, float fadeStep, float routingStep) noexcept
{
    float* const m = mainLine.get();
    float* const c = cleanLine.get();
    const std::int64_t size = lineLength;
    const auto wrap = [size](std::int64_t p) { return p >= size ? p - size : p; };
    std::int64_t w = write;
    std::int64_t pFrom = wrap(w + from), pTo = wrap(w + to), pNewFrom = wrap(w + newFrom), pNewTo = wrap(w + newTo);
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        dry += dryStep;
        float x = 1e-8f;
        if (wide)
            for (int ch = 0; ch < N; ++ch)
            {
                const float v = in[ch][i];
                x += v;
                out[ch][i] = dry * v;
            }
        else
            for (int ch = 0; ch < 2; ++ch)
            {
                const float v = in[ch][i];
                x += v;
                out[ch][i] = dry * v;
            }
        inLow += highCoef * (x - inLow);
        const float y = inLow - inHigh;
        inHigh += lowCoef * y;
        inputFade += fadeStep;
        m[w] = c[w] = inputFade * y;
        float r;
        if constexpr (Crossfading)
        {
            routingCrossfade += routingStep;
            r = m[pFrom] + (m[pNewFrom] - m[pFrom]) * routingCrossfade + 1e-8f;
        }
        else
            r = m[pFrom] + 1e-8f;
        fbLow += highCoef * (r - fbLow);
        fbHigh += lowCoef * (fbLow - fbHigh);
        const float f = fbLow - fbHigh;
        if constexpr (Crossfading)
        {
            feedback += fbStep;
            m[pTo] += (1.0f - routingCrossfade) * f * feedback;
            m[pNewTo] += routingCrossfade * f * feedback;
        }
        else
        {
            m[pTo] += f * feedback;
            feedback += fbStep;
        }
        for (std::int64_t* p : {&w, &pFrom, &pTo, &pNewFrom, &pNewTo})
            *p = *p == 0 ? size - 1 : *p - 1;
    }
    write = w;
}

template <int N>
void MultiTapCore<N>::renderTap(Tap& tap, float** out, std::int64_t frames, std::int64_t offset, std::int64_t w0) noexcept
{
    const std::int64_t size = lineLength;
    const auto at = [size, w0](std::int64_t delayValue, std::int64_t n) {
        std::int64_t p = w0 + delayValue - n;
        if (p < 0)
            p += size;
        if (p >= size)
            p -= size;
        return p;
    };
    if (tap.pending < 0 && tap.crossfade == 0.0f)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < N; ++ch)
            sum += std::fabs(tap.gainA[ch]);
        if (sum == 0.0f)
            return;
        const float* line = to < tap.delayA ? mainLine.get() : cleanLine.get();
        std::int64_t p = at(tap.delayA, 0);
        for (std::int64_t n = 0; n < frames; ++n)
        {
            const float s = line[p];
            for (int ch = 0; ch < N; ++ch)
                if (tap.gainA[ch] != 0.0f)
                    out[ch][offset + n] += tap.gainA[ch] * s;
            p = p == 0 ? size - 1 : p - 1;
        }
        return;
    }
    if (tap.crossfade == 0.0f)
    {
        tap.delayB = tap.pending;
        tap.pending = -1;
        std::copy_n(tap.target, N, tap.gainB);
    }
    float step = tap.step;
    if (step * static_cast<float>(frames) + tap.crossfade > 1.0f)
        step = (1.0f - tap.crossfade) / static_cast<float>(frames);
    const float* line = to < tap.delayA ? mainLine.get() : cleanLine.get();
    std::int64_t pA = at(tap.delayA, 0), pB = at(tap.delayB, 0);
    for (std::int64_t n = 0; n < frames; ++n)
    {
        const float sA = line[pA];
        const float s = sA + (line[pB] - sA) * tap.crossfade;
        tap.crossfade += step;
        for (int ch = 0; ch < N; ++ch)
            out[ch][offset + n] += (tap.gainA[ch] + (tap.gainB[ch] - tap.gainA[ch]) * tap.crossfade) * s;
        pA = pA == 0 ? size - 1 : pA - 1;
        pB = pB == 0 ? size - 1 : pB - 1;
    }
    if (tap.crossfade > 0.99f)
    {
        tap.crossfade = 0.0f;
        tap.delayA = tap.delayB;
        std::copy_n(tap.gainB, N, tap.gainA);
    }
}

template <int N>
bool MultiTapCore<N>::renderLines(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset, bool wide) noexcept
{
    if (!mainLine)
        return false;
    if (silenceTail(flags, frames))
    {
        if (!snapped)
        {
            finishGlides(1.0f);
            snapped = true;
        }
        return false;
    }
    snapped = false;
    const float s = smoothingFactor;
    const float fbStep = glideStep(feedback, feedbackTarget, s);
    const float dryStep = glideStep(dry, dryTarget, s);
    const float fadeStep = glideStep(inputFade, 1.0f, s);
    const std::int64_t w0 = write;
    if (from == fromTarget && to == toTarget && routingCrossfade == 0.0f)
        feedbackLoop<false>(in, out, frames, offset, wide, dryStep, fbStep, fadeStep, 0.0f);
    else
    {
        if (routingCrossfade == 0.0f)
        {
            newFrom = fromTarget;
            newTo = toTarget;
        }
        float step = crossfadeStep;
        if (step * static_cast<float>(frames) + routingCrossfade > 1.0f)
            step = (1.0f - routingCrossfade) / static_cast<float>(frames);
        feedbackLoop<true>(in, out, frames, offset, true, dryStep, fbStep, fadeStep, step);
        if (routingCrossfade > 0.99f)
        {
            routingCrossfade = 0.0f;
            from = newFrom;
            to = newTo;
        }
    }
    for (Tap& tap : taps)
        renderTap(tap, out, frames, offset, w0);
    return true;
}

template class MultiTapCore<2>;
template class MultiTapCore<5>;
} // namespace Olvex::J5M

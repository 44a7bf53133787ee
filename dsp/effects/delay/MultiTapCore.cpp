#include "MultiTapCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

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
    const auto samples = static_cast<std::int32_t>(std::min<std::int64_t>(lengthToSamples(fraction * delay, limit), limit));
    // A set that matches where the tap already goes is no change: it starts no crossfade (the
    // delay is re-derived at every tempo report, once per host call, and a crossfade started
    // by each would hold a real change back until the host's next call).
    const bool fading = tap.crossfade != 0.0f;
    if (tap.pending < 0 && samples == (fading ? tap.delayB : tap.delayA) && std::equal(gains, gains + N, fading ? tap.gainB : tap.gainA))
    {
        std::copy_n(gains, N, tap.target);
        return;
    }
    tap.pending = samples;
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
void MultiTapCore<N>::renderTapFrame(Tap& tap, float* const* out, std::int64_t i, std::int64_t w) noexcept
{
    const std::int64_t size = lineLength;
    const auto at = [size, w](std::int64_t delayValue) {
        const std::int64_t p = w + delayValue;
        return p >= size ? p - size : p;
    };
    // A pending set is taken on the frame after the last crossfade ended.
    bool starting = false;
    if (tap.crossfade == 0.0f && tap.pending >= 0)
    {
        tap.delayB = tap.pending;
        tap.pending = -1;
        std::copy_n(tap.target, N, tap.gainB);
        starting = true;
    }
    const float* line = to < tap.delayA ? mainLine.get() : cleanLine.get();
    if (tap.crossfade == 0.0f && !starting)
    {
        const float s = line[at(tap.delayA)];
        for (int ch = 0; ch < N; ++ch)
            if (tap.gainA[ch] != 0.0f)
                out[ch][i] += tap.gainA[ch] * s;
        return;
    }
    const float sA = line[at(tap.delayA)];
    const float s = sA + (line[at(tap.delayB)] - sA) * tap.crossfade;
    tap.crossfade = std::min(1.0f, tap.crossfade + tap.step);
    for (int ch = 0; ch < N; ++ch)
        out[ch][i] += (tap.gainA[ch] + (tap.gainB[ch] - tap.gainA[ch]) * tap.crossfade) * s;
    if (tap.crossfade > 0.99f)
    {
        tap.crossfade = 0.0f;
        tap.delayA = tap.delayB;
        std::copy_n(tap.gainB, N, tap.gainA);
    }
}

template <int N>
void MultiTapCore<N>::renderTapBlock(Tap& tap, float* const* out, std::int64_t frames, std::int64_t offset, std::int64_t w0) noexcept
{
    const std::int64_t size = lineLength;
    std::int64_t n = 0;
    std::int64_t w = w0;
    // Frames that crossfade (or take a pending set) one at a time, then the settled rest.
    for (; n < frames && (tap.crossfade != 0.0f || tap.pending >= 0); ++n)
    {
        renderTapFrame(tap, out, offset + n, w);
        w = w == 0 ? size - 1 : w - 1;
    }
    if (n < frames)
        renderTapPlain(tap, out, frames - n, offset + n, w);
}

template <int N>
void MultiTapCore<N>::renderTapPlain(const Tap& tap, float* const* out, std::int64_t frames, std::int64_t offset, std::int64_t w) noexcept
{
    float sum = 0.0f;
    for (int ch = 0; ch < N; ++ch)
        sum += std::fabs(tap.gainA[ch]);
    if (sum == 0.0f)
        return;
    const std::int64_t size = lineLength;
    const float* line = to < tap.delayA ? mainLine.get() : cleanLine.get();
    std::int64_t p = w + tap.delayA;
    if (p >= size)
        p -= size;
    for (std::int64_t n = 0; n < frames; ++n)
    {
        const float s = line[p];
        for (int ch = 0; ch < N; ++ch)
            if (tap.gainA[ch] != 0.0f)
                out[ch][offset + n] += tap.gainA[ch] * s;
        p = p == 0 ? size - 1 : p - 1;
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
    // Every glide and crossfade steps per frame, and a crossfade that ends hands over on that
    // frame, so the samples follow the frames whatever calls they come in. With the routing
    // settled for the whole call the taps are read after the lines took the block (the same
    // samples: a tap on the main line reads past the To distance, where the feedback was already
    // added); while the routing crossfades they are read frame by frame, with that frame's routing.
    const bool routingSettled = routingCrossfade == 0.0f && from == fromTarget && to == toTarget;
    const std::int64_t w0 = write;
    const float sm = smoothingFactor;
    float* const m = mainLine.get();
    float* const c = cleanLine.get();
    const std::int64_t size = lineLength;
    const auto wrap = [size](std::int64_t p) { return p >= size ? p - size : p; };
    const int inputs = wide ? N : 2;
    std::int64_t w = write;
    if (routingSettled && dry == dryTarget && feedback == feedbackTarget && inputFade == 1.0f)
    {
        // Everything settled: the same frames without the glides' steps.
        const auto settledLoop = [&](auto inputCount) noexcept {
            constexpr int K = decltype(inputCount)::value;
            std::int64_t pFrom = wrap(w + from), pTo = wrap(w + to);
            for (std::int64_t i = offset; i < offset + frames; ++i)
            {
                float x = 1e-8f;
                for (int ch = 0; ch < K; ++ch)
                {
                    const float v = in[ch][i];
                    x += v;
                    out[ch][i] = dry * v;
                }
                inLow += highCoef * (x - inLow);
                const float y = inLow - inHigh;
                inHigh += lowCoef * y;
                m[w] = c[w] = inputFade * y;
                const float r = m[pFrom] + 1e-8f;
                fbLow += highCoef * (r - fbLow);
                fbHigh += lowCoef * (fbLow - fbHigh);
                m[pTo] += (fbLow - fbHigh) * feedback;
                for (std::int64_t* q : {&w, &pFrom, &pTo})
                    *q = *q == 0 ? size - 1 : *q - 1;
            }
        };
        if (wide)
            settledLoop(std::integral_constant<int, N>{});
        else
            settledLoop(std::integral_constant<int, 2>{});
        write = w;
        for (Tap& tap : taps)
            renderTapBlock(tap, out, frames, offset, w0);
        return true;
    }
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        const bool crossfading = routingCrossfade != 0.0f || from != fromTarget || to != toTarget;
        if (crossfading && routingCrossfade == 0.0f)
        {
            newFrom = fromTarget;
            newTo = toTarget;
        }
        glideFrame(dry, dryTarget, sm);
        float x = 1e-8f;
        for (int ch = 0; ch < inputs; ++ch)
        {
            const float v = in[ch][i];
            x += v;
            out[ch][i] = dry * v;
        }
        inLow += highCoef * (x - inLow);
        const float y = inLow - inHigh;
        inHigh += lowCoef * y;
        glideFrame(inputFade, 1.0f, sm);
        m[w] = c[w] = inputFade * y;
        const std::int64_t pFrom = wrap(w + from), pTo = wrap(w + to);
        float r;
        if (crossfading)
        {
            routingCrossfade = std::min(1.0f, routingCrossfade + crossfadeStep);
            r = m[pFrom] + (m[wrap(w + newFrom)] - m[pFrom]) * routingCrossfade + 1e-8f;
        }
        else
            r = m[pFrom] + 1e-8f;
        fbLow += highCoef * (r - fbLow);
        fbHigh += lowCoef * (fbLow - fbHigh);
        const float f = fbLow - fbHigh;
        if (crossfading)
        {
            glideFrame(feedback, feedbackTarget, sm);
            m[pTo] += (1.0f - routingCrossfade) * f * feedback;
            m[wrap(w + newTo)] += routingCrossfade * f * feedback;
        }
        else
        {
            m[pTo] += f * feedback;
            glideFrame(feedback, feedbackTarget, sm);
        }
        if (!routingSettled)
            for (Tap& tap : taps)
                renderTapFrame(tap, out, i, w);
        if (crossfading && routingCrossfade > 0.99f)
        {
            routingCrossfade = 0.0f;
            from = newFrom;
            to = newTo;
        }
        w = w == 0 ? size - 1 : w - 1;
    }
    write = w;
    if (routingSettled)
        for (Tap& tap : taps)
            renderTapBlock(tap, out, frames, offset, w0);
    return true;
}

template class MultiTapCore<2>;
template class MultiTapCore<5>;
} // namespace Olvex::J5M

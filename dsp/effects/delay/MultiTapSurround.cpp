#include "MultiTapSurround.h"

#include "MultiTapDelay.h"
#include "dsp/core/J5TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
namespace types = MultiTapTypes;

const MultiTapDelay::xvParameterTypeDelay freeDelayType(4.0f, false, true, "ms", "s");
const MultiTapDelay::xvParameterTypeDelay syncedDelayType(16.0f, true, true, "ms", "s");
const xvParameterTypeString presetList("Init|One Tap|Ping-Pong|Shuffle|L-C-R|Four Taps");

#define V3_TAP_ROWS(n, base, delayDefault, panDefault)                                                             \
    {"Tap" #n, "Tap " #n, &types::onOff, nullptr, base, 0, 1.0f, 0},                                               \
        {"Tap" #n "Delay", "Tap " #n " Delay", &freeDelayType, nullptr, base + 1, 0, delayDefault, 0},             \
        {"Tap" #n "Level", "Tap " #n " Level", &types::level, nullptr, base + 2, 0, 1.0f, 0},                      \
        {"Tap" #n "Pan", "Tap " #n " Pan", &types::pan, nullptr, base + 3, 0, panDefault, 0},                      \
        {"Tap" #n "Rear", "Tap " #n " Rear", &types::percent, nullptr, base + 4, 0, 0.0f, 0}

const ParameterRow rows[MultiTapSurround::count] = {
    {"Sync", "Sync", &types::onOff, nullptr, 0, 0, 1.0f, 0},
    {"Delay", "Delay", &syncedDelayType, nullptr, 1, 0, 0.5f, 0},
    {"Feedback", "Feedback", &types::percent, nullptr, 2, 0, 0.5f, 0},
    {"From", "From", &types::fromList, nullptr, 3, 0, 1.0f, 0},
    {"To", "To", &types::toList, nullptr, 4, 0, 0.0f, 0},
    {"LowCut", "Low Cut", &lowFreqType, nullptr, 5, 0, 0.0f, 0},
    {"HighCut", "High Cut", &highFreqType, nullptr, 6, 0, 1.0f, 0},
    {"CentreOutput", "Center Output", &types::percent, nullptr, 7, 0, 0.0f, 0},
    {"Mix", "Mix", &types::percent, nullptr, 8, 0, 0.25f, 0},
    V3_TAP_ROWS(1, 9, 0.25f, 0.5f),
    V3_TAP_ROWS(2, 14, 0.375f, 0.5f),
    V3_TAP_ROWS(3, 19, 0.625f, 0.0f),
    V3_TAP_ROWS(4, 24, 0.75f, 1.0f),
    V3_TAP_ROWS(5, 29, 1.0f, 0.5f),
    {"Preset", "Preset", &presetList, nullptr, 34, 0, 0.0f, 0},
};
#undef V3_TAP_ROWS
const ParameterRow freeDelayRow{"Delay", "Delay", &freeDelayType, nullptr, 1, 0, 0.5f, 0};
} // namespace

const MultiTapSurround::PresetRecord MultiTapSurround::presets[presetCount] = {
    {{1, 0.25f, 1, 0.5f, 0.5f, 1, 0.375f, 1, 0.5f, 0.5f, 1, 0.625f, 1, 0, 0.5f, 1, 0.75f, 1, 1, 0.5f, 1, 1, 1, 0.5f, 0.5f}},
    {{1, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f}},
    {{1, 0.5f, 1, 0, 0.5f, 1, 1, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f}},
    {{1, 0.667f, 1, 0.5f, 0.5f, 1, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f}},
    {{1, 0.25f, 1, 0, 0, 1, 0.5f, 1, 0.5f, 0, 1, 0.75f, 1, 1, 0, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f}},
    {{1, 0.25f, 1, 0, 0, 1, 0.5f, 1, 1.1f, 0, 1, 0.75f, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0.5f, 0.5f}},
};

// xvParameterTypeTapDelay ----

void MultiTapSurround::xvParameterTypeTapDelay::setSpan(bool synced, float span) noexcept
{
    syncedText.store(synced, std::memory_order_relaxed);
    spanValue.store(std::isfinite(span) && span > 0.0f ? span : 0.0f, std::memory_order_relaxed);
}

float MultiTapSurround::xvParameterTypeTapDelay::normalisedToValue(float n) const noexcept
{
    return n * spanValue.load(std::memory_order_relaxed);
}

void MultiTapSurround::xvParameterTypeTapDelay::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    const float v = normalisedToValue(n);
    if (syncedText.load(std::memory_order_relaxed) || v >= 0.9995f)
        formatText(out, capacity, "%.2f", {static_cast<double>(v)});
    else
        formatText(out, capacity, "%.0f", {static_cast<double>(v * 1000.0f)});
}

void MultiTapSurround::xvParameterTypeTapDelay::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    if (syncedText.load(std::memory_order_relaxed))
        copyText(out, capacity, "/16th");
    else
        copyText(out, capacity, normalisedToValue(n) < 0.9995f ? "ms" : "s");
}

float MultiTapSurround::xvParameterTypeTapDelay::textToNormalised(const char* text, float current) const noexcept
{
    const float span = spanValue.load(std::memory_order_relaxed);
    if (!text)
        return current;
    float v = 0.0f;
    if (!scanFloat(text, v) || !std::isfinite(v) || span <= 0.0f)
        return current;
    if (v > span)
        v *= 0.001f; // a number above the span is taken as milliseconds, as the delay row reads it
    return std::clamp(v, 0.0f, span) / span;
}

// MultiTapSurround ----

MultiTapSurround::MultiTapSurround(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : MultiTapCore<5>(parentNode, info, RowLayout{mix, tap1, 5, preset, &presetList, presets, presetCount, sizeof(PresetRecord)})
{
    // The rows are in place before the table is declared: declaring it sets every row.
    for (int k = 0; k < tapCount; ++k)
    {
        tapDelayRows[k] = rows[10 + 5 * k];
        tapDelayRows[k].type = &tapDelayType;
    }
    initParameters(rows, preset, count);
    updateTapDelaySpan();
}

void MultiTapSurround::updateTapDelaySpan() noexcept
{
    const float v = value(delayRow);
    tapDelayType.setSpan(synced, synced ? 16.0f * v : 4.0f * v * v);
}

const xvParameterInfo* MultiTapSurround::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == delayRow)
        return synced ? &rows[delayRow] : &freeDelayRow;
    if (isTapDelayRow(index))
        return &tapDelayRows[(index - tap1) / 5];
    return xvDSP::getParameterInfo(index);
}

void MultiTapSurround::computeDelay(bool announce) noexcept
{
    fits = true;
    const float x = std::max(0.01f, value(delayRow));
    float d;
    if (synced)
    {
        d = x * 4.0f * streamSamplesPerBeat();
        for (int i = 0; i < 64 && d > 4.0f * sampleRate; ++i)
        {
            fits = false;
            d *= 0.5f;
            if (announce)
                xvDSP::setParameter(delayRow, value(delayRow));
        }
    }
    else
        d = 4.0f * x * x * sampleRate;
    delay = d;
    updateTapDelaySpan();
    reapplyTapDelays();
}

void MultiTapSurround::applyTap(int k) noexcept
{
    const int base = tap1 + 5 * k;
    const float m = value(base) >= 0.5f ? wet : 0.0f;
    const float level = value(base + 2);
    const float g = level * level * m;
    const float p = value(base + 3);
    const float r = value(base + 4);
    const float c = (p - p * p) * 0.82843f;
    const float l = (1.0f - p + c) * g, rr = (p + c) * g;
    const float gains[5] = {l * (1.0f - r), rr * (1.0f - r), l * r, rr * r, 0.0f};
    setTapTargets(k, value(base + 1), gains);
}

void MultiTapSurround::parameterChanged(std::int64_t index, float v) noexcept
{
    MultiTapCore<5>::parameterChanged(index, v);
    if (index == centreOutput)
    {
        // Stored; no gain depends on it yet: every tap's centre gain stays 0.
        centreAmount = v;
        for (int k = 0; k < tapCount; ++k)
            setParameter(12 + 5 * k, value(12 + 5 * k));
    }
}

void MultiTapSurround::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = *flags;
    const bool wide = (*flags & (xvProcessFlags::channels3And4 | xvProcessFlags::channel5)) != 0;
    if (!renderLines(in, out, frames, flags, offset, wide))
        return;
    *flags |= xvProcessFlags::channels3And4 | xvProcessFlags::channel5;
    if ((startFlags & xvProcessFlags::inputSilent) && !isSilent(out, frames, offset, 5))
        silenceCountdown = tailLength;
}
} // namespace Olvex::J5M

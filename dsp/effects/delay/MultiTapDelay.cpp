#include "MultiTapDelay.h"

#include "dsp/core/J5TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Olvex::J5M
{
namespace
{
namespace types = MultiTapTypes;

const MultiTapDelay::xvParameterTypeDelay freeDelayType(4.0f, false, true, " ms", " s");
const xvParameterTypeString divisionList("1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|1/2|1/1T|3/4|4/4|5/4|6/4|7/4|8/4");
const float divisionBeats[17] = {0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f,
                                 2.0f,  8.0f / 3.0f, 3.0f,   4.0f, 5.0f,        6.0f,  7.0f, 8.0f};
const xvParameterTypeString presetList("Init|One Tap|Ping Pong|Shuffle|L-C-R|Four Taps|Four-And Pan|Four Swing Pan|Four Autopan|Five "
                                       "Fade|Checkin' It Out|House Pattern|Gallop Cloud|Three Fast|Three Slow|Three Early|Three Swung");

#define V3_TAP_ROWS(n, base, delayDefault, panDefault)                                                             \
    {"Tap" #n, "Tap " #n, &types::onOff, nullptr, base, 0, 1.0f, 0},                                               \
        {"Tap" #n "Delay", "Tap " #n " Delay", &types::percent, nullptr, base + 1, 0, delayDefault, 0},            \
        {"Tap" #n "Level", "Tap " #n " Level", &types::level, nullptr, base + 2, 0, 1.0f, 0},                      \
        {"Tap" #n "Pan", "Tap " #n " Pan", &types::pan, nullptr, base + 3, 0, panDefault, 0}

const ParameterRow rows[MultiTapDelay::count] = {
    {"Sync", "Sync", &types::onOff, nullptr, 0, 0, 1.0f, 0},
    {"Delay", "Delay", &divisionList, nullptr, 1, 0, 0.5f, 0},
    {"Feedback", "Feedback", &types::percent, nullptr, 2, 0, 0.5f, 0},
    {"From", "From", &types::fromList, nullptr, 3, 0, 1.0f, 0},
    {"To", "To", &types::toList, nullptr, 4, 0, 0.0f, 0},
    {"LowCut", "Low Cut", &lowFreqType, nullptr, 5, 0, 0.0f, 0},
    {"HighCut", "High Cut", &highFreqType, nullptr, 6, 0, 1.0f, 0},
    {"Mix", "Mix", &types::percent, nullptr, 7, 0, 0.25f, 0},
    V3_TAP_ROWS(1, 8, 0.25f, 0.5f),
    V3_TAP_ROWS(2, 12, 0.375f, 0.5f),
    V3_TAP_ROWS(3, 16, 0.625f, 0.0f),
    V3_TAP_ROWS(4, 20, 0.75f, 1.0f),
    V3_TAP_ROWS(5, 24, 1.0f, 0.5f),
    {"Preset", "Preset", &presetList, nullptr, 28, 0, 0.0f, 0},
};
#undef V3_TAP_ROWS
const ParameterRow freeDelayRow{"Delay", "Delay", &freeDelayType, nullptr, 1, 0, 0.5f, 0};
} // namespace

const MultiTapDelay::PresetRecord MultiTapDelay::presets[presetCount] = {
    {{1, 0.25f, 1, 0.5f, 1, 0.375f, 1, 0.5f, 1, 0.625f, 1, 0, 1, 0.75f, 1, 1, 1, 1, 1, 0.5f}},
    {{1, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f}},
    {{1, 0.5f, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f}},
    {{1, 0.667f, 1, 0.5f, 1, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f}},
    {{1, 0.333f, 1, 0, 1, 0.667f, 1, 0.5f, 1, 1, 1, 1, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f}},
    {{1, 0.25f, 1, 0.5f, 1, 0.5f, 1, 0.5f, 1, 0.75f, 1, 0.5f, 1, 1, 1, 0.5f, 0, 1, 1, 0.5f}},
    {{1, 0.25f, 0.7f, 0.5f, 1, 0.5f, 1, 0, 1, 0.75f, 1, 0.3f, 1, 0.875f, 1, 0.7f, 1, 1, 1, 1}},
    {{1, 0.313f, 0.7f, 0.5f, 1, 0.5f, 1, 0, 1, 0.666f, 1, 0.3f, 1, 0.813f, 0.7f, 0.7f, 1, 1, 1, 1}},
    {{1, 0.25f, 1, 0, 1, 0.5f, 1, 0.5f, 1, 0.75f, 1, 1, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f}},
    {{1, 0.125f, 1, 1, 1, 0.25f, 1, 1, 1, 0.375f, 0.7f, 0.7f, 1, 0.5f, 0.7f, 0.3f, 1, 1, 1, 0.5f}},
    {{1, 0.125f, 0.7f, 1, 1, 0.25f, 0.7f, 1, 1, 0.375f, 1, 0.5f, 1, 0.75f, 0.7f, 1, 1, 1, 0.7f, 0}},
    {{1, 0.25f, 0.7f, 0.5f, 1, 0.5f, 1, 0.7f, 1, 0.625f, 0.7f, 0.5f, 1, 0.875f, 1, 0.3f, 1, 1, 1, 1}},
    {{1, 0.438f, 0.7f, 0.5f, 1, 0.6f, 1, 0.7f, 1, 0.775f, 1, 0, 1, 0.888f, 0.7f, 1, 1, 1, 1, 0.2f}},
    {{1, 0.125f, 1, 1, 1, 0.25f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f}},
    {{1, 0.25f, 1, 1, 1, 0.5f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f}},
    {{1, 0.25f, 1, 1, 1, 0.75f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f}},
    {{1, 0.313f, 1, 1, 1, 0.813f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f}},
};

// xvParameterTypeDelay ----

MultiTapDelay::xvParameterTypeDelay::xvParameterTypeDelay(float maxValue, bool syncedTextOn, bool square, const char* ms,
                                                          const char* s) noexcept
    : xvParameterTypeFloat(nullptr, nullptr, 0.0f, maxValue), syncedText(syncedTextOn), squareLaw(square), msUnit(ms), sUnit(s)
{
}

void MultiTapDelay::xvParameterTypeDelay::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    char text[32];
    if (syncedText)
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(n * max));
    else
    {
        const float v = (squareLaw ? n * n : n) * max;
        if (v < 0.9995f)
            std::snprintf(text, sizeof text, "%.0f", static_cast<double>(v * 1000.0f));
        else
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    }
    copyText(out, capacity, text);
}

void MultiTapDelay::xvParameterTypeDelay::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    if (syncedText)
        copyText(out, capacity, "/16th");
    else
        copyText(out, capacity, (squareLaw ? n * n : n) * max < 0.9995f ? msUnit : sUnit);
}

float MultiTapDelay::xvParameterTypeDelay::textToNormalised(const char* text, float current) const noexcept
{
    if (!text)
        return current;
    char* end = nullptr;
    float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v) || max <= 0.0f)
        return current;
    if (v > max)
        v *= 0.001f; // a number above the range is taken as milliseconds
    v = std::clamp(v, 0.0f, max);
    return squareLaw && !syncedText ? std::sqrt(v / max) : v / max;
}

// MultiTapDelay ----

MultiTapDelay::MultiTapDelay(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : MultiTapCore<2>(parentNode, info, RowLayout{mix, tap1, 4, preset, &presetList, presets, presetCount, sizeof(PresetRecord)})
{
    initParameters(rows, preset, count);
}

const xvParameterInfo* MultiTapDelay::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == delayRow)
        return synced ? &rows[delayRow] : &freeDelayRow;
    return xvDSP::getParameterInfo(index);
}

void MultiTapDelay::computeDelay(bool) noexcept
{
    fits = true;
    float d;
    if (synced)
    {
        const int item = std::min(16, static_cast<int>(16.0f * value(delayRow) + 0.5f));
        d = streamSamplesPerBeat() * divisionBeats[item];
        for (int i = 0; i < 64 && d > 4.0f * sampleRate; ++i)
        {
            fits = false;
            d *= 0.5f;
        }
    }
    else
    {
        const float x = std::max(0.01f, value(delayRow));
        d = 4.0f * x * x * sampleRate;
    }
    delay = d;
    reapplyTapDelays();
}

void MultiTapDelay::applyTap(int k) noexcept
{
    const int base = tap1 + 4 * k;
    const float m = value(base) >= 0.5f ? wet : 0.0f;
    const float level = value(base + 2);
    const float g = level * level * m;
    const float p = value(base + 3);
    const float c = (p - p * p) * 0.82843f;
    const float gains[2] = {(1.0f - p + c) * g, (p + c) * g};
    setTapTargets(k, value(base + 1), gains);
}

void MultiTapDelay::parameterChanged(std::int64_t index, float v) noexcept
{
    MultiTapCore<2>::parameterChanged(index, v);
    if (index == sync)
        notifyRowChanged(delayRow); // the Delay row's type follows Sync
}

void MultiTapDelay::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = *flags;
    if (!renderLines(in, out, frames, flags, offset, false))
        return;
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M

#include "FilterTapDelay.h"

#include "dsp/core/Denormals.h"
#include "dsp/core/J5Random.h"

#include <algorithm>
#include <cmath>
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

const xvParameterTypeOnOff onOffType;
const xvParameterTypeExp freeDelayType("s", nullptr, 0.05f, 4.0f);
const FilterTapDelay::xvParameterTypeFbkDel fbkDelType;
const xvParameterTypeString divisionList("16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4");
const xvParameterTypeString linkedList("16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4|Linked");
const float divisionBeats[17] = {0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f,
                                 2.0f,  8.0f / 3.0f, 3.0f,   4.0f, 5.0f,        6.0f,  7.0f, 8.0f};
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString modList("Off|Sine|Square|S&H|Saw|Pitch");
const xvParameterTypePower modRateType("%.3f", "Hz", 0.0f, 50.0f, 4.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeFloat semitoneType("%+.2f", nullptr, -12.0f, 12.0f);
const xvParameterTypeFloat tapDelayType("%.2f", "%", 0.0f, 100.0f);
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterTypeString phaseList("+|-");
const xvParameterTypePan panType;
const xvParameterTypeString filterList("Off|Lowpass|Bandpass|Highpass");
const xvParameterTypeExp cutoffType("Hz", nullptr, 40.0f, 16000.0f);

#define V3_FILTER_TAP(n, base, delayDefault, panDefault, cutoffDefault, resoDefault)                                      \
    {"Tap" #n, "Tap " #n, &onOffType, nullptr, base, 0, 1.0f, 0},                                                         \
        {"Tap" #n "Delay", "Tap " #n " Delay", &tapDelayType, nullptr, base + 1, 0, delayDefault, 0},                     \
        {"Tap" #n "Level", "Tap " #n " Level", &levelType, nullptr, base + 2, 0, 0.5f, 0},                                \
        {"Tap" #n "Phase", "Tap " #n " Phase", &phaseList, nullptr, base + 3, 0, 0.0f, 0},                                \
        {"Tap" #n "Pan", "Tap " #n " Pan", &panType, nullptr, base + 4, 0, panDefault, 0},                                \
        {"Tap" #n "Filter", "Tap " #n " Filter", &filterList, nullptr, base + 5, 0, 0.67f, 0},                            \
        {"Tap" #n "Cutoff", "Tap " #n " Cutoff", &cutoffType, nullptr, base + 6, 0, cutoffDefault, 0},                    \
        {"Tap" #n "Reso", "Tap " #n " Resonance", &percentType, nullptr, base + 7, 0, resoDefault, 0}

const ParameterRow rows[FilterTapDelay::count] = {
    {"Sync", "Sync", &onOffType, nullptr, 0, 0, 1.0f, 0},
    {"MasterDelay", "Delay", &divisionList, nullptr, 1, 0, 0.567f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"FeedbackDelay", "Feedback Delay", &linkedList, nullptr, 3, 0, 1.0f, 0},
    {"LowCut", "Low Cut", &lowFreqType, nullptr, 4, 0, 0.0f, 0},
    {"HighCut", "High Cut", &highFreqType, nullptr, 5, 0, 1.0f, 0},
    {"ModMode", "Delay Mod", &modList, nullptr, 6, 0, 0.0f, 0},
    {"ModRate", "Mod Rate", &modRateType, nullptr, 7, 0, 0.5f, 0},
    {"ModDepth", "Mod Depth", &biPercentType, nullptr, 8, 0, 0.5f, 0},
    {"MasterCutoff", "Cutoff", &biPercentType, nullptr, 9, 0, 0.5f, 0},
    {"CutoffRate", "Cutoff Rate", &lfoRateType, nullptr, 10, 0, 0.5f, 0},
    {"CutoffDepth", "Cutoff Depth", &percentType, nullptr, 11, 0, 0.0f, 0},
    {"MasterReso", "Resonance", &biPercentType, nullptr, 12, 0, 0.5f, 0},
    {"Mix", "Mix", &percentType, nullptr, 13, 0, 0.33f, 0},
    V3_FILTER_TAP(1, 14, 0.125f, 0.0f, 0.2f, 0.7f),
    V3_FILTER_TAP(2, 22, 0.25f, 0.25f, 0.3f, 0.5f),
    V3_FILTER_TAP(3, 30, 0.375f, 0.5f, 0.4f, 0.5f),
    V3_FILTER_TAP(4, 38, 0.5f, 0.75f, 0.5f, 0.5f),
    V3_FILTER_TAP(5, 46, 0.625f, 1.0f, 0.6f, 0.5f),
    V3_FILTER_TAP(6, 54, 0.75f, 0.75f, 0.7f, 0.5f),
    V3_FILTER_TAP(7, 62, 0.875f, 0.5f, 0.8f, 0.5f),
    V3_FILTER_TAP(8, 70, 1.0f, 0.25f, 0.9f, 0.5f),
};
#undef V3_FILTER_TAP
const ParameterRow freeDelayRow{"MasterDelay", "Delay", &freeDelayType, nullptr, 1, 0, 0.567f, 0};
const ParameterRow freeFbkRow{"FeedbackDelay", "Feedback Delay", &fbkDelType, nullptr, 3, 0, 1.0f, 0};
const ParameterRow pitchDepthRow{"ModDepth", "Mod Depth", &semitoneType, nullptr, 8, 0, 0.5f, 0};
} // namespace

FilterTapDelay::xvParameterTypeFbkDel::xvParameterTypeFbkDel() noexcept : xvParameterTypeExp("s", nullptr, 0.05f, 4.0f) {}

void FilterTapDelay::xvParameterTypeFbkDel::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n > 0.99f)
        copyText(out, capacity, "Linked");
    else
        xvParameterTypeExp::getValueText(out, capacity, n);
}

void FilterTapDelay::xvParameterTypeFbkDel::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n > 0.99f)
        copyText(out, capacity, "");
    else
        xvParameterTypeExp::getUnitText(out, capacity, n);
}

std::int32_t FilterTapDelay::drawRandom() noexcept
{
    // 23 bits and 8 bits of two successive per-thread draws: 31 bits, below 2^31 - 1 as rand's are.
    const auto high = static_cast<std::uint32_t>(randomUnipolar() * 8388608.0f) & 0x7FFFFFu;
    const auto low = static_cast<std::uint32_t>(randomUnipolar() * 256.0f) & 0xFFu;
    return static_cast<std::int32_t>(((high << 8) | low) % 2147483647u);
}

FilterTapDelay::FilterTapDelay(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

bool FilterTapDelay::isTempoSyncable(std::int64_t index) const noexcept
{
    return index == masterDelay || index == feedbackDelay || index == modDepth;
}

const xvParameterInfo* FilterTapDelay::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == masterDelay)
        return synced ? &rows[masterDelay] : &freeDelayRow;
    if (index == feedbackDelay)
        return synced ? &rows[feedbackDelay] : &freeFbkRow;
    if (index == modDepth)
        return modModeValue == 5 ? &pitchDepthRow : &rows[modDepth];
    return xvDSP::getParameterInfo(index);
}

bool FilterTapDelay::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("J5zz"))
        return false;
    feedbackTarget = std::min(feedbackTarget, 0.9f);
    return true;
}

float FilterTapDelay::syncedLength(int item) const noexcept
{
    const double spb = streamInfo && std::isfinite(streamInfo->samplesPerBeat) && streamInfo->samplesPerBeat > 0.0 ? streamInfo->samplesPerBeat : 0.0;
    float d = static_cast<float>(spb) * divisionBeats[item];
    for (int i = 0; i < 64 && d > 4.0f * sampleRate; ++i)
        d *= 0.5f;
    return d;
}

void FilterTapDelay::computeMasterDelay() noexcept
{
    masterDelayValue = synced ? syncedLength(std::min(16, static_cast<int>(16.0f * value(masterDelay) + 0.5f)))
                              : freeDelayType.normalisedToValue(value(masterDelay)) * sampleRate;
    for (int k = 0; k < tapCount; ++k)
        setParameter(tap1 + 8 * k + 1, value(tap1 + 8 * k + 1));
    computeFeedbackDelay();
}

void FilterTapDelay::computeFeedbackDelay() noexcept
{
    float d;
    if (synced)
    {
        const int item = std::min(17, static_cast<int>(17.0f * value(feedbackDelay) + 0.5f));
        d = item == 17 ? masterDelayValue : syncedLength(item);
    }
    else
        d = value(feedbackDelay) > 0.99f ? masterDelayValue : fbkDelType.normalisedToValue(value(feedbackDelay)) * sampleRate;
    fbDelayTarget = std::min(lengthToSamples(d, lineLength - 1), std::max<std::int64_t>(0, lineLength - 1));
}

void FilterTapDelay::tempoChanged(std::int32_t mask, double) noexcept
{
    if ((mask & xvTempoChange::tempo) && synced)
        computeMasterDelay();
}

void FilterTapDelay::applyTapRow(int k, int row, float v) noexcept
{
    Tap& tap = taps[k];
    const int base = tap1 + 8 * k;
    switch (row)
    {
    case 0:
    case 3: setParameter(base + 2, value(base + 2)); break;
    case 1: tap.delayTarget = static_cast<std::int32_t>(std::min(lengthToSamples(masterDelayValue * v, lineLength - 1), lineLength - 1)); break;
    case 2:
    {
        const float m = value(base) >= 0.5f ? wet * v * v : 0.0f;
        const float p = value(base + 4);
        const float g = m - 1.1716f * m * (p - 0.5f) * (p - 0.5f);
        tap.gainTarget = value(base + 3) < 0.5f ? g : -g;
        break;
    }
    case 4:
        tap.panTarget = v;
        setParameter(base + 2, value(base + 2));
        break;
    case 5: tap.modeTarget = std::clamp(filterList.normalisedToIndex(v), 0, 3); break;
    case 6:
    {
        const float hz = cutoffType.normalisedToValue(masterCutoffOffset + v);
        const float c = std::cos(6.2831855f * std::min(0.4f, hz * inverseSampleRate));
        const float g = 0.5f * tap.rTarget * (1.0f - c);
        tap.f = std::sqrt(g * g + 2.0f * (1.0f - c)) - g;
        break;
    }
    case 7:
        tap.rTarget = std::clamp(masterResonance - 0.95f * v, 0.05f, 1.0f);
        setParameter(base + 6, value(base + 6));
        break;
    default: break;
    }
}

void FilterTapDelay::parameterChanged(std::int64_t index, float v) noexcept
{
    const float t = v - 0.5f;
    switch (index)
    {
    case sync:
        synced = v >= 0.5f;
        setParameter(masterDelay, value(masterDelay));
        return;
    case masterDelay: computeMasterDelay(); return;
    case feedbackRow: feedbackTarget = v; return;
    case feedbackDelay: computeFeedbackDelay(); return;
    case lowCut: lowCoef = onePoleCoefficient(lowFreqType.normalisedToValue(v) * inverseSampleRate); return;
    case highCut: highCoef = v > 0.99f ? 1.0f : onePoleCoefficient(highFreqType.normalisedToValue(v) * inverseSampleRate); return;
    case modMode:
        modModeValue = std::clamp(modList.normalisedToIndex(v), 0, 5);
        xvDSP::setParameter(modDepth, value(modDepth));
        return;
    case modRate: modIncrement = modRateType.normalisedToValue(v) * inverseSampleRate; return;
    case modDepth:
    {
        const float e = std::exp((0.5f - v) * 1.38629f);
        pitchBase = 1.0f - e;
        pitchSwing = (1.0f - 1.0f / e) - (1.0f - e);
        const float d = 1.0f - 2.0f * v;
        depthTarget = d * d * d * d * sampleRate;
        return;
    }
    case masterCutoff:
        masterCutoffOffset = 4.0f * t * std::fabs(t);
        for (int k = 0; k < tapCount; ++k)
            setParameter(tap1 + 8 * k + 6, value(tap1 + 8 * k + 6));
        return;
    case cutoffRate: cutoffIncrement = 2.0f * lfoRateType.normalisedToValue(v) * inverseSampleRate; return;
    case cutoffDepth: cutoffDepthValue = 3.45f * v * v; return;
    case masterReso:
        masterResonance = 1.0f - 4.0f * t * std::fabs(t);
        for (int k = 0; k < tapCount; ++k)
            setParameter(tap1 + 8 * k + 7, value(tap1 + 8 * k + 7));
        return;
    case mix:
        mixValue = v;
        wet = 4.0f * (2.0f * v - v * v);
        for (int k = 0; k < tapCount; ++k)
            setParameter(tap1 + 8 * k + 2, value(tap1 + 8 * k + 2));
        return;
    default: break;
    }
    if (index >= tap1 && index < count)
        applyTapRow(static_cast<int>((index - tap1) / 8), static_cast<int>((index - tap1) % 8), v);
}

bool FilterTapDelay::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const auto m = std::max<std::int32_t>(4, static_cast<std::int32_t>(sampleRate));
    if (m != modLength || !modLine)
    {
        modLine = std::make_unique<float[]>(static_cast<std::size_t>(m + 2));
        modLength = m;
    }
    else
        std::fill_n(modLine.get(), modLength + 2, 0.0f);
    modWrite = 0;
    shape = modPhase = randomPrevious = randomNext = lowState = highState = cutoffPhase = 0.0f;
    cutoffGrid.reset();
    const std::int64_t block = std::max<std::int64_t>(streamInfo ? streamInfo->blockSize : 0, chunkLimit());
    const std::int64_t length = static_cast<std::int64_t>(4.0f * sampleRate) + block;
    if (length != lineLength || !mainLine)
    {
        mainLine = std::make_unique<float[]>(static_cast<std::size_t>(length));
        lineLength = length;
    }
    else
        std::fill_n(mainLine.get(), lineLength, 0.0f);
    write = 0;
    tailLength = lineLength + modLength;
    pitchOffset = 0.0f;
    halfWindow = std::max<std::int32_t>(1, static_cast<std::int32_t>(0.033f * sampleRate));
    window = static_cast<float>(2 * halfWindow);
    inverseHalfWindow = 2.0f / window;
    reapplyParameters();
    dry = 1.0f - mixValue * mixValue;
    fbCrossfade = 1.0f;
    fbDelay = fbDelayPrevious = fbDelayTarget;
    feedback = feedbackTarget;
    depth = depthTarget;
    inputFade = 0.0f;
    for (Tap& tap : taps)
        tap.startAtTargets();
    return true;
}

void FilterTapDelay::renderTap(Tap& tap, float** out, std::int64_t frames, std::int64_t offset, std::int64_t w0) noexcept
{
    // Every rule below runs per frame (the level, mode, crossfade and damping glides, a mode
    // switch waiting for the level to fall, a delay handover), so a tap follows its frames
    // whatever calls they come in.
    const std::int64_t size = lineLength;
    const float* line = mainLine.get();
    const auto at = [size, w0](std::int64_t d, std::int64_t n) {
        std::int64_t p = w0 + d - n;
        if (p >= size)
            p -= size;
        return p < 0 ? p + size : p;
    };
    const float s = smoothingFactor;
    for (std::int64_t n = 0; n < frames; ++n)
    {
        if (std::fabs(tap.gainTarget) + std::fabs(tap.gain) < 1e-8f)
        {
            tap.idle = true;
            return;
        }
        bool modeWaits = false;
        if (tap.idle)
            tap.startAtTargets();
        else if (tap.modeTarget != tap.mode)
        {
            if (std::fabs(tap.gain) < 0.01f)
                tap.mode = tap.modeTarget;
            else
                modeWaits = true;
        }
        // The damping glides with the level compensation made for its target (a step in it while
        // the compensation glided sounded the resonant taps at the old gain); the stability limit
        // holds for both ends of the glide.
        const float rEnd = tap.rTarget;
        const float l = std::min(1.9f - 0.8f * std::max(tap.r, rEnd), cutoffMultiplier * tap.f);
        float g = tap.gainTarget;
        if (tap.mode != 0)
        {
            g *= (0.8f * rEnd + 0.2f) * (tap.mode == 3 ? 1.0f - 0.2f * l * l : 0.5f);
        }
        if (modeWaits)
            g = 0.0f;
        if (tap.delayTarget != tap.delay && tap.crossfade == 1.0f)
        {
            tap.previousDelay = tap.delay;
            tap.delay = tap.delayTarget;
            tap.crossfade = 0.0f;
        }
        const bool plain = tap.gain == g && !modeWaits && tap.pan == tap.panTarget && tap.crossfade == 1.0f && tap.r == rEnd;
        // Settled, nothing moves until the next call's settings: the rest of the run at once.
        const std::int64_t last = plain ? frames : n + 1;
        std::int64_t p = at(tap.delay, n), q = at(tap.previousDelay, n);
        const float r = tap.r;
        for (; n < last; ++n)
        {
            float x = line[p];
            if (!plain)
                x = line[q] + (x - line[q]) * tap.crossfade;
            // The filter's tiny states drop to 0 on every frame, settled or not, so they fall
            // on the same frames whatever calls the frames come in.
            if (tap.mode != 0)
            {
                flushTiny(tap.low, 1e-8f);
                flushTiny(tap.band, 1e-8f);
            }
            float y;
            switch (tap.mode)
            {
            case 1:
            case 2:
                tap.band += l * (x + tap.previousInput - tap.low - r * tap.band);
                tap.low += l * tap.band;
                tap.previousInput = x;
                y = tap.mode == 1 ? tap.low : tap.band;
                break;
            case 3:
                y = x - r * tap.band - tap.low;
                tap.band += l * y;
                tap.low += l * tap.band;
                break;
            default: y = x; break;
            }
            out[0][offset + n] += y * tap.gain * (1.0f - tap.pan);
            out[1][offset + n] += y * tap.gain * tap.pan;
            p = p == 0 ? size - 1 : p - 1;
            q = q == 0 ? size - 1 : q - 1;
        }
        --n;
        if (!plain)
        {
            glideFrame(tap.crossfade, 1.0f, s);
            glideFrame(tap.gain, g, s);
            glideFrame(tap.pan, tap.panTarget, s);
            glideFrame(tap.r, rEnd, s);
        }
        if (tap.mode == 0)
            tap.low = tap.band = tap.previousInput = 0.0f;
        else if (tap.mode == 3)
            tap.previousInput = 0.0f;
    }
}

void FilterTapDelay::stepCutoffGrid() noexcept
{
    // The cutoff sweep moves on a grid counted from the reset, to the phase of each cell's end.
    cutoffPhase = std::fmod(cutoffPhase + static_cast<float>(cutoffGrid.period()) * cutoffIncrement, 2.0f);
    const float x = std::fabs(cutoffPhase - 1.0f);
    cutoffMultiplier = std::exp(cutoffDepthValue * (6.0f * x * x - 4.0f * x * x * x - 1.0f));
}

void FilterTapDelay::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!mainLine || !modLine)
        return;
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames))
    {
        // The sweep keeps its grid through the silent frames.
        cutoffGrid.split(frames, [this] { stepCutoffGrid(); }, NoGridWork{});
        return;
    }
    cutoffGrid.split(
        frames, [this] { stepCutoffGrid(); }, [&](std::int64_t start, std::int64_t n) { renderRun(in, out, n, offset + start); });
    restartTailIfSounding(startFlags, out, frames, offset);
}

void FilterTapDelay::renderRun(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept
{
    // The glides, the feedback crossfade's handover and the depth step per frame.
    const float s = smoothingFactor;
    const float dryTarget = 1.0f - mixValue * mixValue;
    if (modIncrement == 0.0f)
        modPhase = 0.5f;
    const std::int64_t size = lineLength;
    const std::int64_t w0 = write;
    float* const line = mainLine.get();
    float* const mod = modLine.get();
    const std::int32_t m = modLength;
    const auto wrap = [size](std::int64_t p) { return p >= size ? p - size : p; };
    std::int64_t r1 = wrap(w0 + fbDelay), r0 = wrap(w0 + fbDelayPrevious);
    const auto down = [](std::int64_t& p, std::int64_t n) { p = p == 0 ? n - 1 : p - 1; };
    const auto modDown = [this, mod, m](int guard) {
        if (--modWrite < 0)
        {
            modWrite = m - 1;
            mod[m] = mod[0];
            if (guard > 1)
                mod[m + 1] = mod[1];
        }
    };
    for (std::int64_t i = offset; i < offset + frames; ++i)
    {
        if (fbCrossfade == 1.0f && fbDelayTarget != fbDelay)
        {
            fbDelayPrevious = fbDelay;
            fbDelay = fbDelayTarget;
            fbCrossfade = 0.0f;
            r1 = wrap(write + fbDelay);
            r0 = wrap(write + fbDelayPrevious);
        }
        const float inL = in[0][i], inR = in[1][i];
        const float r = line[r0] + (line[r1] - line[r0]) * fbCrossfade;
        out[0][i] = dry * inL;
        out[1][i] = dry * inR;
        glideFrame(dry, dryTarget, s);
        if (modModeValue == 0)
        {
            modDown(1);
            mod[modWrite] = inL + inR;
            const float v = (r * feedback + inL + inR) * inputFade + 1e-8f;
            lowState += highCoef * (v - lowState);
            highState += lowCoef * (lowState - highState);
            glideFrame(inputFade, 1.0f, s);
            glideFrame(feedback, feedbackTarget, s);
            glideFrame(fbCrossfade, 1.0f, s);
            down(r0, size);
            down(r1, size);
            line[write] = lowState - highState + 1e-8f;
            down(write, size);
            depth = depthTarget;
            continue;
        }
        modDown(2);
        mod[modWrite] = (inL + inR + r * feedback) * inputFade;
        glideFrame(inputFade, 1.0f, s);
        glideFrame(feedback, feedbackTarget, s);
        glideFrame(fbCrossfade, 1.0f, s);
        down(r0, size);
        down(r1, size);
        modPhase += modIncrement;
        if (modPhase >= 1.0f)
        {
            modPhase -= 1.0f;
            if (modModeValue == 3)
            {
                randomPrevious = randomNext;
                randomNext = static_cast<float>(drawRandom()) * 4.656613e-10f;
            }
        }
        const float q = modPhase > 0.5f ? 2.0f - 2.0f * modPhase : 2.0f * modPhase;
        switch (modModeValue)
        {
        case 2: shape = q; break;
        case 3: shape = randomPrevious + (randomNext - randomPrevious) * modPhase; break;
        case 4: shape = 4.0f * (modPhase * modPhase - modPhase) + 1.0f; break;
        default: shape = (3.0f - 2.0f * q) * q * q; break;
        }
        const auto readMod = [mod, m](std::int32_t p, float a) {
            if (p >= m)
                p -= m;
            return mod[p] + (mod[p + 1] - mod[p]) * a;
        };
        float z;
        if (modModeValue != 5)
        {
            glideFrame(depth, depthTarget, s);
            const float off = std::clamp(shape * depth, 0.0f, static_cast<float>(m - 1));
            const auto whole = static_cast<std::int32_t>(off);
            z = readMod(modWrite + whole, off - static_cast<float>(whole));
        }
        else
        {
            pitchOffset += shape * pitchSwing + pitchBase;
            if (pitchOffset < 0.0f)
                pitchOffset += window;
            else if (pitchOffset > window)
                pitchOffset -= window;
            pitchOffset = std::clamp(pitchOffset, 0.0f, window);
            const auto whole = static_cast<std::int32_t>(pitchOffset);
            const float a = pitchOffset - static_cast<float>(whole);
            std::int32_t p = modWrite + whole;
            if (p >= m)
                p -= m;
            std::int32_t pb = whole < halfWindow ? p + halfWindow : p - halfWindow;
            if (pb >= m)
                pb -= m;
            else if (pb < 0)
                pb += m;
            const float headA = readMod(p, a), headB = readMod(pb, a);
            const float y = std::fabs(pitchOffset * inverseHalfWindow - 1.0f);
            z = headA + (headB - headA) * (3.0f - 2.0f * y) * y * y;
        }
        const float v = z + 1e-8f;
        lowState += highCoef * (v - lowState);
        highState += lowCoef * (lowState - highState);
        line[write] = highState - lowState + 1e-8f;
        down(write, size);
    }
    for (Tap& tap : taps)
        renderTap(tap, out, frames, offset, w0);
}
} // namespace Olvex::J5M

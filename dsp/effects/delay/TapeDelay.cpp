#include "TapeDelay.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/TempoTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypeSquared freeTimeType("%.0f", "ms", 1.0f, 4000.0f);
const xvParameterTypeString divisionList("16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4");
const float divisionBeats[17] = {0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f,
                                 2.0f,  8.0f / 3.0f, 3.0f,   4.0f, 5.0f,        6.0f,  7.0f, 8.0f};
const xvParameterTypeFloat speedType("%.1f", "ips", 0.0f, 15.0f);
const xvParameterTypedB gainType("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp highpassType("Hz", nullptr, 20.0f, 2000.0f);
const xvParameterTypeExp lowpassType("Hz", nullptr, 1000.0f, 16000.0f);
const xvParameterTypeExp flutterRateType("Hz", nullptr, 10.0f, 1000.0f);
const xvParameterTypeLfoRate wowRateType("Hz", 0.1f, 20.0f);
const xvParameterTypedB tapLevelType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypePan panType("LCR", nullptr, 0.0f, 200.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeString presetList("Single|Swing|Panning|Chaos|Space Echo");

#define V3_TAPE_TAP(n, base, on, delayDefault, fbDefault)                                                       \
    {"On" #n, "Tap " #n, &onOffType, nullptr, base, 0, on, 0},                                                  \
        {"Del" #n, "Tap " #n " Delay", &percentType, nullptr, base + 1, 0, delayDefault, 0},                    \
        {"Mix" #n, "Tap " #n " Mix", &tapLevelType, nullptr, base + 2, 0, 1.0f, 0},                             \
        {"Pan" #n, "Tap " #n " Pan", &panType, nullptr, base + 3, 0, 0.5f, 0},                                  \
        {"Fbk" #n, "Tap " #n " Feedback", &biPercentType, nullptr, base + 4, 0, fbDefault, 0}

const ParameterRow rows[TapeDelay::count] = {
    {"Sync", "Sync", &onOffType, nullptr, 0, 0, 0.0f, 0},
    {"Time", "Delay", &freeTimeType, nullptr, 1, 0, 0.25f, 0},
    {"Speed", "Tape Speed", &speedType, nullptr, 2, 0, 1.0f, 0},
    {"Input", "Tape Input", &gainType, nullptr, 3, 0, 0.5f, 0},
    {"Output", "Tape Output", &gainType, nullptr, 4, 0, 0.5f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 5, 0, 0.5f, 0},
    {"Highpass", "Low Cut", &highpassType, nullptr, 6, 0, 0.5f, 0},
    {"Lowpass", "High Cut", &lowpassType, nullptr, 7, 0, 0.75f, 0},
    {"FlutRate", "Flutter Rate", &flutterRateType, nullptr, 8, 0, 0.5f, 0},
    {"Flutter", "Flutter Depth", &percentType, nullptr, 9, 0, 0.5f, 0},
    {"WowRate", "Wow Rate", &wowRateType, nullptr, 10, 0, 0.5f, 0},
    {"Wow", "Wow Depth", &percentType, nullptr, 11, 0, 0.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 12, 0, 0.5f, 0},
    V3_TAPE_TAP(1, 13, 0.0f, 0.25f, 0.5f),
    V3_TAPE_TAP(2, 18, 0.0f, 0.5f, 0.5f),
    V3_TAPE_TAP(3, 23, 0.0f, 0.75f, 0.5f),
    V3_TAPE_TAP(4, 28, 1.0f, 1.0f, 1.0f),
    {"Preset", "Preset", &presetList, nullptr, 33, 0, 0.0f, 0},
};
#undef V3_TAPE_TAP
const ParameterRow syncedTimeRow{"Time", "Delay", &divisionList, nullptr, 1, 0, 0.25f, 0};
const ParameterRow percentLevelRows[TapeDelay::tapCount] = {
    {"Mix1", "Tap 1 Mix", &percentType, nullptr, 15, 0, 1.0f, 0},
    {"Mix2", "Tap 2 Mix", &percentType, nullptr, 20, 0, 1.0f, 0},
    {"Mix3", "Tap 3 Mix", &percentType, nullptr, 25, 0, 1.0f, 0},
    {"Mix4", "Tap 4 Mix", &percentType, nullptr, 30, 0, 1.0f, 0},
};
} // namespace

const TapeDelay::PresetRecord TapeDelay::presets[presetCount] = {
    {{0, 0.25f, 1, 0.5f, 0.5f, 0, 0.5f, 1, 0.5f, 0.5f, 0, 0.75f, 1, 0.5f, 0.5f, 1, 1, 1, 0.5f, 1}},
    {{0, 0.25f, 1, 0.5f, 0.5f, 1, 0.67f, 1, 0.5f, 0.5f, 0, 0.75f, 1, 0.5f, 0.5f, 1, 1, 1, 0.5f, 1}},
    {{1, 0.25f, 1, 0, 0.5f, 1, 0.5f, 1, 0.3f, 0.5f, 1, 0.75f, 1, 0.7f, 0.5f, 1, 1, 1, 1, 1}},
    {{1, 0.37f, 1, 0.9f, 1, 1, 0.41f, 1, 0.3f, 1, 1, 0.79f, 1, 0.7f, 1, 1, 1, 1, 0.1f, 1}},
    {{1, 0.362f, 1, 0.5f, 0.6f, 1, 0.69f, 1, 0.5f, 0.6f, 1, 1, 1, 0.5f, 1, 0, 1, 1, 0.1f, 0.5f}},
};

TapeDelay::TapeDelay(xvDSP_Parent* parentNode, xvStreamInfo* info, bool decibelTapLevels)
    : EffectFrame(parentNode, info), decibelLevels(decibelTapLevels)
{
    initParameters(rows, preset, count);
    recordFilter.init();
    leftFilter.init();
    rightFilter.init();
    feedbackFilter.init();
}

const xvParameterInfo* TapeDelay::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == time)
        return synced ? &syncedTimeRow : &rows[time];
    if (!decibelLevels && index >= 15 && index <= 30 && (index - 15) % 5 == 0)
        return &percentLevelRows[(index - 15) / 5];
    return xvDSP::getParameterInfo(index);
}

bool TapeDelay::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("J5zz"))
        return false;
    for (Tap& tap : taps)
        tap.feedbackTarget = std::min(tap.feedbackTarget, 0.25f);
    return true;
}

const void* TapeDelay::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key != 33)
    {
        if (outSize)
            *outSize = 0;
        return nullptr;
    }
    if (outSize)
        *outSize = sizeof(PresetRecord);
    return &presets[std::clamp(presetList.normalisedToIndex(value(preset)), 0, presetCount - 1)];
}

void TapeDelay::tempoChanged(std::int32_t mask, double) noexcept
{
    if (!(mask & xvTempoChange::tempo))
        return;
    float d;
    if (synced)
    {
        const int item = std::min(16, static_cast<int>(16.0f * value(time) + 0.5f));
        // The frame's sanitised tempo: 0, negative or NaN plays at 120 BPM, and the halving
        // loop is capped, so no tempo can keep it running.
        d = static_cast<float>(secondsPerBeatOfTempo(tempo())) * (divisionBeats[item] * tapeRate);
        for (int i = 0; bufferLength != 0 && i < 64 && d >= static_cast<float>(bufferLength); ++i)
            d *= 0.5f;
    }
    else
        d = (3.999f * value(time) * value(time) + 0.001f) * tapeRate;
    baseDelay = std::clamp(d - 3.0f, 0.0f, std::max(0.0f, static_cast<float>(bufferLength - 3)));
    if (!std::isfinite(baseDelay))
        baseDelay = 0.0f;
    for (int k = 0; k < tapCount; ++k)
        taps[k].delayTarget = value(14 + 5 * k) * baseDelay + 1.0f;
}

void TapeDelay::applyTapLevel(int k) noexcept
{
    const int base = on1 + 5 * k;
    float m = value(base) >= 0.5f ? value(base + 2) : 0.0f;
    if (decibelLevels)
        m *= m;
    const float p = value(base + 3);
    taps[k].levelTarget = ((p - p * p) * 1.1716f + 0.7071f) * wetGain * m;
    taps[k].panTarget = p;
}

void TapeDelay::applyFeedbacks() noexcept
{
    float f[tapCount];
    float s = 0.0f;
    for (int k = 0; k < tapCount; ++k)
    {
        f[k] = 2.0f * value(17 + 5 * k) - 1.0f;
        s += std::fabs(f[k]);
    }
    float scale = value(feedbackRow) * 0.7f;
    if (s > 1.0f)
        scale /= s;
    for (int k = 0; k < tapCount; ++k)
        taps[k].feedbackTarget = f[k] * scale;
}

void TapeDelay::applyOutputMix() noexcept
{
    const float g = value(output), m = value(mix);
    if (m < 0.5f)
    {
        dryTarget = 1.0f;
        wetGain = 4.0f * g * g * m * m;
    }
    else
    {
        dryTarget = 2.0f * (1.0f - m);
        wetGain = 2.0f * g * g;
    }
    for (int k = 0; k < tapCount; ++k)
        applyTapLevel(k);
}

void TapeDelay::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case sync:
        synced = v >= 0.5f;
        setParameter(time, value(time));
        notifyRowChanged(time);
        return;
    case time: tempoChanged(xvTempoChange::tempo, 0.0); return;
    case speedRow: speedTarget = sampleRate > 0.0f ? v * tapeRate / sampleRate : 0.0f; return;
    case input: inputTarget = 4.0f * v * v; return;
    case output:
    case mix: applyOutputMix(); return;
    case feedbackRow: applyFeedbacks(); return;
    case highpass: highCoef = onePoleCoefficient(highpassType.normalisedToValue(v) * inverseSampleRate); return;
    case lowpass: lowpassFrequency = 0.7f * std::exp((v - 1.0f) * 2.77f); return;
    case flutRate:
        flutterCoef = 2.0f * flutterRateType.normalisedToValue(v) * inverseSampleRate;
        [[fallthrough]];
    case flutter:
    {
        const float r = 1.0f - value(flutRate);
        flutterDepth = value(flutter) * 0.5f * (0.7f * r * r + 0.3f);
        return;
    }
    case wowRate: wowIncrement = wowRateType.normalisedToValue(v) * inverseSampleRate; return;
    case wow: wowDepth = 0.15f * v * v; return;
    default: break;
    }
    if (index >= on1 && index < preset)
    {
        const int k = static_cast<int>((index - on1) / 5);
        switch ((index - on1) % 5)
        {
        case 1: taps[k].delayTarget = v * baseDelay + 1.0f; break;
        case 4: applyFeedbacks(); break;
        default: applyTapLevel(k); break;
        }
    }
}

void TapeDelay::finishGlides() noexcept
{
    speed = speedTarget;
    inputGain = inputTarget;
    dry = dryTarget;
    for (Tap& tap : taps)
    {
        tap.delay = tap.delayTarget;
        tap.level = tap.levelTarget;
        tap.pan = tap.panTarget;
        tap.feedback = tap.feedbackTarget;
    }
}

bool TapeDelay::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    tapeRate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    while (tapeRate > 65000.0f)
        tapeRate *= 0.5f;
    const auto length = std::max<std::int32_t>(8, static_cast<std::int32_t>(4.0f * tapeRate));
    tailLength = length;
    if (length != bufferLength || !tape)
    {
        tape = std::make_unique<float[]>(static_cast<std::size_t>(length + 2));
        bufferLength = length;
    }
    else
        std::fill_n(tape.get(), bufferLength + 2, 0.0f);
    write = 0;
    headPosition = 0.0f;
    std::fill(std::begin(history), std::end(history), 0.0f);
    wowPhase = highL = highR = highRecord = 0.0f;
    appliedLowpass = -1.0f;
    retuneGrid.reset();
    flutterValue = 1.0f;
    recordFilter.init();
    leftFilter.init();
    rightFilter.init();
    feedbackFilter.init();
    reapplyParameters();
    finishGlides();
    return true;
}

float TapeDelay::safePosition(float pos) const noexcept
{
    if (!std::isfinite(pos))
        return 0.0f;
    return std::clamp(pos, 0.0f, static_cast<float>(bufferLength - 2));
}

void TapeDelay::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!tape)
        return;
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames))
    {
        finishGlides();
        retuneGrid.advance(frames);
        return;
    }
    // The glides step per frame, each from where it stands, and the tape filters follow the speed
    // on a grid of 16 frames counted from the reset, so the render follows the frames, never
    // the host's calls. A smoothing step above 1 (no block size prepared) is held to 1, so a tap's
    // delay never passes its target and reads off the tape.
    const float s = std::min(smoothingFactor, 1.0f);
    float* const t = tape.get();
    const std::int32_t length = bufferLength;
    if (!std::isfinite(headPosition))
        headPosition = 0.0f;
    for (std::int64_t n = offset; n < offset + frames; ++n)
    {
        const float speedStep = 0.3f * glideStep(speed, speedTarget, s);
        const float inputStep = glideStep(inputGain, inputTarget, s);
        const float dryStep = glideStep(dry, dryTarget, s);
        float delayStep[tapCount], levelStep[tapCount], panStep[tapCount], feedbackStep[tapCount];
        for (int k = 0; k < tapCount; ++k)
        {
            Tap& tap = taps[k];
            delayStep[k] = 0.3f * glideStep(tap.delay, tap.delayTarget, s);
            levelStep[k] = glideStep(tap.level, tap.levelTarget, s);
            panStep[k] = glideStep(tap.pan, tap.panTarget, s);
            feedbackStep[k] = glideStep(tap.feedback, tap.feedbackTarget, s);
        }
        // The first frame rendered tunes the filters wherever it falls on the grid (after a
        // silent start); the grid goes on from the reset.
        if (retuneGrid.frameStartsCell() || appliedLowpass < 0.0f)
        {
            const float f = speed * lowpassFrequency;
            if (f != appliedLowpass)
            {
                appliedLowpass = f;
                for (HalfBandPair* filter : {&recordFilter, &leftFilter, &rightFilter, &feedbackFilter})
                    filter->setFrequency(f);
            }
        }
        const float inL = in[0][n], inR = in[1][n];
        float left = 0.0f, right = 0.0f, feedbackSum = 0.0f;
        for (int k = 0; k < tapCount; ++k)
        {
            Tap& tap = taps[k];
            tap.level += levelStep[k];
            if (tap.level <= 0.0f)
                continue;
            const float pos = safePosition(headPosition + tap.delay);
            const auto whole = static_cast<std::int32_t>(pos);
            std::int32_t i = whole + write;
            if (i >= length)
                i -= length;
            const float sample = t[i] + (t[i + 1] - t[i]) * (pos - static_cast<float>(whole));
            feedbackSum += tap.feedback * sample;
            const float w = tap.level * sample;
            right += tap.pan * w;
            left += w - tap.pan * w;
            tap.delay += delayStep[k];
            tap.pan += panStep[k];
            tap.feedback += feedbackStep[k];
        }
        const auto y = static_cast<float>(leftFilter.process(left));
        const float wetL = y - highL;
        highL += highCoef * wetL;
        const auto yr = static_cast<float>(rightFilter.process(right));
        const float wetR = yr - highR;
        highR += highCoef * wetR;
        const auto z = static_cast<float>(feedbackFilter.process(feedbackSum));
        out[0][n] = dry * inL + wetL;
        out[1][n] = dry * inR + wetR;

        const float x = (inL + inR) * inputGain + z - 0.3f;
        const float c = std::fabs(x + 1.0f) - std::fabs(x - 1.0f);
        const float c2 = c * c;
        const float r = c - 0.1025f * c2 * c + 0.002914f * c2 * c2 * c + 0.57809f + 1e-8f;
        const auto yRecord = static_cast<float>(recordFilter.process(r));
        const float h = yRecord - highRecord;
        highRecord += highCoef * h;
        history[2] = history[1];
        history[1] = history[0];
        history[0] = h;

        wowPhase += wowIncrement;
        if (wowPhase > 1.0f)
            wowPhase -= 2.0f;
        flutterValue += flutterCoef * (randomBipolar() * flutterDepth + 1.0f - flutterValue);
        const float v = speed * (flutterValue + wowDepth * (wowPhase - wowPhase * wowPhase * wowPhase));
        headPosition -= v;
        // At most a few writes per frame: v stays near the speed, which is at most 1.
        for (int guard = 0; headPosition < 0.0f && guard < 4; ++guard)
        {
            const float tt = std::clamp(-headPosition / v, 0.0f, 1.0f);
            const int j = tt >= 1.0f ? 1 : static_cast<int>(tt);
            const float sample = history[j] + (history[j + 1] - history[j]) * (tt - static_cast<float>(j));
            t[write] = sample;
            headPosition += 1.0f;
            if (write < 2)
                t[length + write] = sample;
            write = write == 0 ? length - 1 : write - 1;
        }
        if (headPosition < 0.0f || !std::isfinite(headPosition))
            headPosition = 0.0f;
        speed += speedStep;
        inputGain += inputStep;
        dry += dryStep;
    }
    if (startFlags & xvProcessFlags::inputSilent)
    {
        if (speedTarget == 0.0f)
            silenceCountdown = tailLength; // a stopped tape keeps sounding
        else
            restartTailIfSounding(startFlags, out, frames, offset);
    }
}

bool TapeDelay::applyPresetRecord(const void* data, std::int64_t size) noexcept
{
    if (!data || size != static_cast<std::int64_t>(sizeof(PresetRecord)))
        return false;
    PresetRecord record;
    std::memcpy(&record, data, sizeof record);
    for (int i = 0; i < 20; ++i)
        setParameter(on1 + i, record.values[i]);
    return true;
}
} // namespace Olvex::J5M

#include "Metronome.h"

#include "dsp/core/TimeConstants.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp pitchType("Hz", nullptr, 250.0f, 4000.0f);
const xvParameterTypeOff123 busType("Off", 0, 16);

enum Index : std::int64_t
{
    onIndex,
    levelIndex,
    decayIndex,
    pitchIndex,
    accentIndex,
    accentPitchIndex,
    busIndex,
    count
};

const ParameterRow rows[] = {
    {"On", "On", &onOffType, nullptr, 0, 0, 0.0f, 0},
    {"Level", "Level", &levelType, nullptr, 1, 0, 0.5f, 0},
    {"Decay", "Decay", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"Pitch", "Pitch", &pitchType, nullptr, 3, 0, 0.5f, 0},
    {"Accent", "Accent Level", &percentType, nullptr, 4, 0, 0.2f, 0},
    {"AccentPitch", "Accent Pitch", &percentType, nullptr, 5, 0, 0.5f, 0},
    {"OutputBus", "Output Bus", &busType, nullptr, 6, 0, 0.0f, 0},
};
} // namespace

Metronome::Metronome(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
    streams = J5StreamManager::get(parentNode);
}

void Metronome::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case onIndex:
    case levelIndex:
        on = value(onIndex) >= 0.5f;
        level = on ? value(levelIndex) * value(levelIndex) : 0.0f;
        break;
    case decayIndex: decay = sampleRate > 0.0f ? decayOfRate(std::exp(7.0f - 4.5f * n), sampleRate) : 0.0f; break;
    case pitchIndex:
        baseHalfPeriod = sampleRate / pitchType.normalisedToValue(n);
        accentHalfPeriod = baseHalfPeriod * std::exp(-1.3863f * value(accentPitchIndex));
        break;
    case accentIndex: accent = 0.7f * n; break;
    case accentPitchIndex: accentHalfPeriod = baseHalfPeriod * std::exp(-1.3863f * n); break;
    case busIndex: bus = busType.normalisedToIndex(n); break;
    default: break;
    }
}

bool Metronome::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    sentOn = false;
    amplitude = 0.0f;
    countdown = 0.0f;
    return true;
}

void Metronome::renderSpan(float* l, float* r, std::int64_t from, std::int64_t to) noexcept
{
    for (std::int64_t i = from; i < to; ++i)
    {
        countdown -= 1.0f;
        if (countdown < 0.0f)
        {
            amplitude = -amplitude;
            countdown += halfPeriod;
        }
        amplitude *= decay;
        l[i] += amplitude;
        r[i] += amplitude;
    }
}

void Metronome::renderBlock(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (on != sentOn && parent)
    {
        sentOn = on;
        if (xvDSP_Parent* owner = streams ? streams->getOwner() : nullptr)
        {
            const std::uint8_t play = on ? 1 : 0;
            owner->setData(fourCC("play"), &play, 1);
        }
    }
    if (level < 1e-4f)
    {
        amplitude = 0.0f;
        return;
    }
    float* l = out[0] + offset;
    float* r = out[1] + offset;
    bool ownOutput = true;
    if (bus > 0 && streams)
        if (float* const* busChannels = streams->getOutputBus(bus - 1, 2); busChannels && busChannels[0] && busChannels[1])
        {
            l = busChannels[0] + offset;
            r = busChannels[1] + offset;
            ownOutput = false;
        }

    // The next half beat from the transport position (one sample back, so a beat on the first
    // frame is found in this block).
    std::int64_t start = -1;
    bool accented = false;
    const double perBeat = samplesPerBeat();
    if (streamInfo && perBeat > 0.0 && std::isfinite(chunkSongPosition()))
    {
        const double b = streamInfo->beatsPerBar;
        const double beatsPerBar = std::isfinite(b) && b > 0.0 ? std::min(b, 1000.0) : 4.0;
        const double o = (chunkSongPosition() - 1.0 / perBeat) * 2.0;
        double f = o - static_cast<double>(static_cast<std::int64_t>(o));
        if (f < 0.0)
            f += 1.0;
        const std::int64_t t = static_cast<std::int64_t>(o) + (f >= 0.0 ? 1 : 0);
        const auto h = std::max<std::int64_t>(1, static_cast<std::int64_t>(beatsPerBar * 2.0 + 0.5));
        const auto q = static_cast<std::int64_t>((1.0 - f) * 0.5 * perBeat);
        const bool skip = (t & 1) != 0 && h % 2 == 0;
        if (!skip && q <= frames)
        {
            start = q;
            const std::int64_t inBar = ((t % h) + h) % h;
            accented = inBar == 0;
        }
    }
    const bool sounding = std::fabs(amplitude) > 1e-4f;
    const std::int64_t firstEnd = start >= 0 ? start : frames;
    if (sounding)
        renderSpan(l, r, 0, firstEnd);
    bool rendered = sounding;
    if (start >= 0)
    {
        halfPeriod = accented ? accentHalfPeriod : baseHalfPeriod;
        amplitude = (accented ? 1.0f + accent : 1.0f - accent) * level;
        countdown = halfPeriod;
        renderSpan(l, r, start, frames);
        rendered = true;
    }
    if (rendered && ownOutput)
        *flags &= ~xvProcessFlags::outputSilent;
}
} // namespace Olvex::J5M

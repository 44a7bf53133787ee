#include "dsp/blocks/content/SamplePlayer.h"

#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
constexpr float semitoneToLog = 0.057762265f; // ln 2 / 12: 12 semitones double the rate

float valueAt(const Sample& s, std::int64_t index) noexcept
{
    if (s.format == 16)
    {
        std::int16_t v;
        std::memcpy(&v, s.getData() + 2 * index, 2);
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    float v;
    std::memcpy(&v, s.getData() + 4 * index, 4);
    return v;
}
} // namespace

bool SamplePlayer::start(Sample* newSample, float semitones, float rateFactor) noexcept
{
    if (!newSample)
        return false;
    if (ownsReference)
        newSample->retain();
    sample = newSample;
    position = -1;
    fraction = 1.0f;
    loopLength = sample->loopLength;
    end = loopLength > 0 ? sample->loopEnd : sample->frames;
    inverseEnd = end != 0 ? 1.0f / static_cast<float>(end) : 1.0f;
    setPitch(semitones, rateFactor);
    const bool playable = sample->format == 16 || sample->format == 32;
    if (!playable || !sample->getData() || sample->frames <= 0 || sample->channels <= 0)
        return playable;
    previous0 = current0 = valueAt(*sample, 0);
    if (sample->channels == 2)
        previous1 = current1 = valueAt(*sample, 1);
    return true;
}

void SamplePlayer::setPitch(float semitones, float rateFactor) noexcept
{
    if (!sample)
        return;
    increment = std::exp(semitones * semitoneToLog) * sample->sampleRate * rateFactor;
    scaledIncrement = increment * rateScale;
}

void SamplePlayer::setLooping(bool on) noexcept
{
    if (sample && on)
        loopLength = sample->loopLength > 0 ? sample->loopLength : end;
    else
        loopLength = 0;
}

bool SamplePlayer::wrap() noexcept
{
    if (loopLength > 0)
    {
        position -= loopLength;
        return true;
    }
    position = 0;
    fraction = increment = scaledIncrement = 0.0f;
    previous0 = current0 = previous1 = current1 = 0.0f;
    return false;
}

bool SamplePlayer::next(float* left, float* right, float step) noexcept
{
    const bool readable = sample && sample->getData() && (sample->format == 16 || sample->format == 32) &&
                          sample->channels > 0 && end > 0 && end <= sample->frames;
    if (!readable || !(step > 0.0f))
    {
        *left = *right = 0.0f;
        return false;
    }
    const bool stereo = sample->channels >= 2;
    const std::int64_t stride = sample->channels;
    fraction += step;
    while (fraction >= 1.0f)
    {
        fraction -= 1.0f;
        ++position;
        if (position >= end && !wrap())
        {
            *left = *right = 0.0f;
            return false;
        }
        if (position < 0) // a loop longer than its end point
            position = 0;
        previous0 = current0;
        previous1 = current1;
        current0 = valueAt(*sample, position * stride);
        current1 = stereo ? valueAt(*sample, position * stride + 1) : current0;
    }
    *left = previous0 + (current0 - previous0) * fraction;
    *right = stereo ? previous1 + (current1 - previous1) * fraction : *left;
    return true;
}

void SamplePlayer::releaseContent() noexcept
{
    if (ownsReference && sample)
    {
        sample->release();
        sample = nullptr;
    }
    increment = scaledIncrement = 0.0f;
}

void EightChannelSvfState::Channel::reset() noexcept
{
    output0 = output1 = &state[1];
    state[0] = state[1] = state[2] = state[3] = 0.0f;
    extra[0] = extra[1] = 0.0f;
}

void EightChannelSvfState::init() noexcept
{
    mode = 1;
    offset = 1e-8f;
    for (Channel& c : channels)
        c.reset();
}
} // namespace Olvex::J5M

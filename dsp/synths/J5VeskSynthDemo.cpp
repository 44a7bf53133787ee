#include "dsp/synths/J5VeskSynthDemo.h"

#include "dsp/core/NotePitch.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent volumeType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString polyphonyType("Mono|2|3|4|5|6|7|8");
const xvParameterTypeString repeatedNotesType("PileUp|Steal|Retrigger");

const xvParameterInfo demoTable[J5VeskSynthDemo::parameterCount] = {
    {"OutputVolume", "Volume", &volumeType, nullptr, 0, 0, 0.5f, 0},
    {"Polyphony", "Polyphony", &polyphonyType, nullptr, 1, 0, 0.5f, 0},
    {"RepeatedNotes", "Repeated Notes", &repeatedNotesType, nullptr, 2, 0, 0.0f, 0},
};
} // namespace

J5VeskSynthDemo::J5VeskSynthDemo(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : J5VeskSynth<64ul, 0ul>(parentNode, info, demoVoiceCost)
{
    for (int i = 0; i < 64; ++i)
    {
        voices[i].owner = this;
        embeddedPool.voices[i] = &voices[i];
    }
    for (int i = 0; i < parameterCount; ++i)
        rows[i] = demoTable[i];
    voiceSerial = 0;
    initParameters(rows, parameterCount, parameterCount);
}

const xvParameterInfo* J5VeskSynthDemo::getParameterInfo(std::int64_t index) const noexcept
{
    return index >= 0 && index < parameterCount ? &rows[index] : nullptr;
}

bool J5VeskSynthDemo::setStreamInfo(xvStreamInfo* info)
{
    pitchFactor = 1.0f;
    return J5VeskSynth::setStreamInfo(info);
}

void J5VeskSynthDemo::parameterChanged(std::int64_t index, float normalised) noexcept
{
    if (index == 1)
    {
        polyphony = polyphonyType.normalisedToIndex(normalised) + 1;
        const auto active = static_cast<std::int64_t>(activePool->count);
        for (std::int64_t i = 0; i < active - polyphony; ++i)
        {
            // Only voices whose keys are up are dropped.
            J5VeskSynthVoiceBase* v = findQuietestVoice(false);
            if (v && !v->killing)
            {
                v->killing = true;
                v->kill();
            }
        }
    }
    else if (index == 2)
        sameNoteMode = repeatedNotesType.normalisedToIndex(normalised);
}

void J5VeskSynthDemo::pitchBend(const J5Pitch& ev) noexcept
{
    pitchFactor = ratioOfSemitones(ev.position * 2.0f);
}

// Voice ----

float J5VeskSynthDemo::Voice::incrementFor(const J5NoteOn& ev) const noexcept
{
    const int key = static_cast<int>(ev.key) + ev.semitones;
    return frequencyOfNote(static_cast<float>(key)) * owner->streamCopy.inverseSampleRate;
}

void J5VeskSynthDemo::Voice::noteOn(const J5NoteOn& ev) noexcept
{
    phase = 0.0f;
    retrigger(ev);
}

void J5VeskSynthDemo::Voice::retrigger(const J5NoteOn& ev) noexcept
{
    increment = incrementFor(ev);
    amplitude = 1.0f;
    amplitudeRate = 0.0f;
    lastOutput[0] = lastOutput[1] = 0.0f;
}

void J5VeskSynthDemo::Voice::changePitch(const J5NoteOn& ev) noexcept { increment = incrementFor(ev); }

void J5VeskSynthDemo::Voice::noteOff(const J5NoteOn&) noexcept { amplitudeRate = -owner->streamCopy.inverseSampleRate; }

void J5VeskSynthDemo::Voice::kill() noexcept { amplitudeRate = -100.0f * owner->streamCopy.inverseSampleRate; }

bool J5VeskSynthDemo::Voice::render(float* left, float* right, std::int64_t frames) noexcept
{
    const float inc = increment * owner->pitchFactor;
    const float vol = owner->getParameter(0);
    float p = phase;
    float s = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // p (1 - p) (0.5 - p) peaks at 1 / (12 sqrt 3); 6 sqrt 3 scales that to 0.5.
        s = (0.5f - p) * (1.0f - p) * p * 10.3923f * amplitude * vol;
        left[i] += s;
        right[i] += s;
        amplitude += amplitudeRate;
        if (amplitude <= 0.0f)
            return false;
        p += inc;
        if (p >= 1.0f)
            p -= 1.0f;
    }
    phase = p;
    lastOutput[0] = lastOutput[1] = s;
    return true;
}
} // namespace Olvex::J5M

#include "engine/oscillators/PerihelonVoice.h"

#include "kernel/TuningScale.h"

#include <algorithm>

namespace Znt::Osc
{
PerihelonOsc::Voice::Voice(PerihelonOsc* owner) : OscVoice(owner), perihelon(owner), state(owner->getSampleRate()) {}

void PerihelonOsc::Voice::startVoice() noexcept
{
    const PerihelonSettings& s = perihelon->getPerihelonSettings();
    state.start(s.hiq, s.oversampleAmount);
    baseIncrement = 0.0f;
    oscillatorPitchDirty[0] = oscillatorPitchDirty[1] = true;
    OscVoice::startVoice();
}

void PerihelonOsc::Voice::noteOn(std::uint8_t channel, std::uint8_t newKey, std::uint8_t newVelocity) noexcept
{
    OscVoice::noteOn(channel, newKey, newVelocity);
    const PerihelonSettings& s = perihelon->getPerihelonSettings();
    state.noteOn(s.frequencySmoothingTimeMs, s.levelSmoothingTimeMs);
}

void PerihelonOsc::Voice::sampleRateChanged(float sampleRate) noexcept
{
    state.setSampleRate(sampleRate);
    OscVoice::sampleRateChanged(sampleRate);
    // The increment is per sample: the note's frequency needs the new period.
    invalidatePitch();
}

void PerihelonOsc::Voice::setParameter(int index, float value, float previousValue) noexcept
{
    if (index < kNumOscParameters)
    {
        OscVoice::setParameter(index, value, previousValue);
        return;
    }
    switch (index)
    {
    case kSemitones1:
    case kCents1:
    case kFine1: oscillatorPitchDirty[0] = true; break;
    case kSemitones2:
    case kCents2:
    case kFine2: oscillatorPitchDirty[1] = true; break;
    case kCutoff1:
    case kCutoff2:
        // Cutoffs span the notes 0..127 of the default scale (up to 12544 Hz); the filters keep
        // them below 0.49 × the sample rate, so low host rates stay stable.
        state.setFilterCutoff(index == kCutoff1 ? 0 : 1, Tolvane::TuningScale::getDefault().noteToFrequency(127.0f * value));
        break;
    default: state.setParameter(index, value); break;
    }
}

void PerihelonOsc::Voice::setNote(float note) noexcept
{
    const float frequency = getTuningScale().noteToFrequency(note + glideOffset + getChannelPitchBend()) * totalRatio;
    baseIncrement = frequency * perihelon->getSamplePeriod();
    for (int k = 0; k < 2; ++k)
        state.setIncrementTarget(k, pitchRatio[k] * baseIncrement);
}

void PerihelonOsc::Voice::applyOscillatorOffsets() noexcept
{
    static constexpr int firstTuning[2] = {kSemitones1, kSemitones2};
    for (int k = 0; k < 2; ++k)
    {
        if (!oscillatorPitchDirty[k])
            continue;
        oscillatorPitchDirty[k] = false;
        const float semitones = getModulatedValue(firstTuning[k]);
        const float cents = getModulatedValue(firstTuning[k] + 1);
        const float fine = getModulatedValue(firstTuning[k] + 2);
        const float steps = (cents - 0.5f) * 2.0f + (semitones - 0.5f) * 120.0f + (fine - 0.5f) * 0.02f;
        pitchRatio[k] = Tolvane::TuningScale::getDefault().intervalToRatio(steps);
        state.setIncrementTarget(k, pitchRatio[k] * baseIncrement);
    }
}

bool PerihelonOsc::Voice::render(float** /*inputs*/, float** outputs, int offset, int count) noexcept
{
    if (count <= 0)
        return !isFinished();
    // Outside a layer nobody hands over the note: take it here.
    applyPendingNote(key);

    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    computeOutputGains(gainLeft, gainRight);
    applyOscillatorOffsets();

    float values[kNumParameters];
    const int n = std::min(getNumValues(), static_cast<int>(kNumParameters));
    for (int i = 0; i < kNumParameters; ++i)
        values[i] = i < n ? getModulatedValue(i) : 0.0f;
    const Perihelon::MixLevels levels = Perihelon::MixLevels::fromParameters(values);

    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    if (fadeRemaining > 0)
        renderFadingIn(levels, left, right, gainLeft, gainRight, count);
    else
        state.render(levels, left, right, gainLeft, gainRight, count);
    return !isFinished();
}

void PerihelonOsc::Voice::renderFadingIn(const Perihelon::MixLevels& levels, float* left, float* right, float gainLeft,
                                         float gainRight, int count) noexcept
{
    // The ramp lasts at most 100 ms: render in short chunks into a local mono buffer and scale.
    constexpr int chunk = 64;
    float mono[chunk];
    for (int done = 0; done < count;)
    {
        const int n = std::min(chunk, count - done);
        std::fill(mono, mono + n, 0.0f);
        state.render(levels, mono, mono, 1.0f, 0.0f, n);
        addWithFadeIn(mono, left + done, right + done, gainLeft, gainRight, n);
        done += n;
    }
}
} // namespace Znt::Osc

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/synths/granular/GranularSynth.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M::Granular
{
namespace
{

constexpr float pinkDecay[4] = {0.99765f, 0.963f, 0.57f, 0.0f};
constexpr float pinkWeight[4] = {0.099046f, 0.2965164f, 1.0526913f, 0.1848f};
constexpr float slotScale[3] = {1.0f, 0.1f, 0.01f};

// Rows whose modulation has no effect: they act only through their stored values.
bool isInertTarget(std::int64_t row) noexcept
{
    return row == 0 || row == 16 || row == 20 || row == 21 || row == 22 || row == 30 || row == 31 || row == 40 ||
           row == 41 || (row >= 50 && row <= 59);
}
} // namespace

GranularVoice::~GranularVoice() = default;

float GranularVoice::rawValue(int row) const noexcept
{
    const float v = engine->stored(row);
    return row < modulationTargetCount ? v + modulation[row] : v;
}

float GranularVoice::value(int row) const noexcept { return unitClamped(rawValue(row)); }

void GranularVoice::dropSample() noexcept
{
    if (heldSample)
    {
        // Never the last reference: the engine keeps its own until only it is left.
        heldSample->release();
        heldSample = nullptr;
    }
    player.sample = nullptr;
}

EnvelopeSettings GranularVoice::envelopeSettings(int e) const noexcept
{
    const ValueTypes& t = valueTypes();
    const int b = rowEnvelopeBase + 10 * e;
    EnvelopeSettings s;
    s.mode = (e == 0 ? t.envelope1Modes : t.envelopeModes).normalisedToIndex(engine->stored(b));
    const int sync = t.envelopeSync.normalisedToIndex(engine->stored(b + 1));
    s.delay = e == 0 ? 0.0f : t.envelopeTime.normalisedToValue(value(b + 2));
    s.attack = std::max(0.001f, t.envelopeTime.normalisedToValue(value(b + 3)));
    s.decay = std::max(0.001f, t.envelopeTime.normalisedToValue(value(b + 4)));
    s.sustain = value(b + 5);
    s.release = t.envelopeTime.normalisedToValue(value(b + 6));
    s.scale = 1.0f;
    const J5StreamCopy& sc = engine->streamCopy;
    if (s.mode != 0 && sync > 0 && sc.samplesPerBeat > 0.0)
    {
        const float secondsPerBeat = static_cast<float>(sc.samplesPerBeat) / sc.sampleRate;
        const float total = s.delay + s.attack + s.decay + s.release;
        if (total > 0.0f)
            s.scale = (secondsPerBeat / tempoDivisionEntries[std::min(sync - 1, 17)]) / total;
    }
    s.attackCurve = (1.0f - value(b + 7)) * 0.5f;
    s.decayCurve = (1.0f + value(b + 8)) * 0.5f;
    s.releaseCurve = (1.0f + value(b + 9)) * 0.5f;
    return s;
}

void GranularVoice::startPitch(const J5NoteOn& ev) noexcept
{
    noteNumber = ev.key;
    velocity = Tolvane::unitOfSevenBits(ev.velocity);
    noteNorm = Tolvane::unitOfSevenBits(noteNumber);
    modulation[sourceBase + 10] = noteNorm;
    modulation[sourceBase + 11] = velocity;
    engine->lastNote = ev.key;
    frequency = frequencyOfNote(static_cast<float>(noteNumber));
}

void GranularVoice::startGlide(bool allowed) noexcept
{
    if (engine->lastGlideFrequency != 0.0f && allowed)
    {
        const auto t = static_cast<std::int32_t>(engine->glideTime * 5.0f * engine->streamCopy.sampleRate / 64.0f);
        glideSteps = t;
        glideFactor = engine->lastGlideFrequency / frequency;
        glideFactorStep = t ? (1.0f - glideFactor) / static_cast<float>(t) : 0.0f;
        glideOffset = engine->lastGlideNote - static_cast<float>(noteNumber);
        glideOffsetStep = t ? -glideOffset / static_cast<float>(t) : 0.0f;
    }
    else
    {
        glideSteps = 0;
        glideFactor = 1.0f;
        glideOffset = 0.0f;
        glideFactorStep = glideOffsetStep = 0.0f;
    }
}

float GranularVoice::feedbackSmoothing(float fs) noexcept
{
    // The written coefficient (0.75 at 44.1 kHz, 0.733 at 48 kHz) falls as the rate rises, so
    // the feedback path's time constant shrinks with it: above 96 kHz the wave loses its shape
    // (its mean goes from -2/3 to near 0 at 192 kHz) and the voice plays quieter. Up to 48 kHz
    // it stands as written; above, the pole keeps the time constant it has at 48 kHz.
    const auto written = [](float h) { return ((4.0f / (h + 1.0f) - 2.0f / h) * 0.75f + 1.0f / h) * 0.75f; };
    constexpr float h48 = 48000.0f / 44100.0f;
    const float h = fs / 44100.0f;
    if (!(h > h48))
        return written(h);
    return std::pow(written(h48), h48 / h);
}

void GranularVoice::noteOn(const J5NoteOn& ev) noexcept
{
    startPitch(ev);
    const int held = engine->getHeldNotes().count();
    startGlide(engine->glideMode == 2 || (engine->glideMode == 1 && held > 1));

    // This voice's own reference to the sample, kept until it ends.
    Sample* s = engine->sampleForVoices();
    if (s != heldSample)
    {
        if (s)
            s->retain();
        dropSample();
        heldSample = s;
    }
    // The grains' and random sources' draws from a second stream of the same seed (one seed
    // per voice keeps the later voices' noise as it was).
    const std::uint64_t seed = engine->nextVoiceSeed();
    noiseRandom.seed(seed);
    drawRandom.seed(seed ^ (std::uint64_t{1} << 40));
    lfos[0].random = lfos[1].random = &drawRandom;
    player.start(this, heldSample, engine->stored(rowSteadyStateTriggerMode) > 0.5f);

    vaSmoothing = feedbackSmoothing(engine->streamCopy.sampleRate);
    vaSmoothed = vaPhase = vaOutput = 0.0f;
    noiseColour = 0;
    pinkState[0] = 0.0f;
    pinkState[1] = 0.01f;
    pinkState[2] = pinkState[3] = 0.0f;
    brownState = 0.0f;
    for (int i = 0; i < 4; ++i)
        filterLow[i] = filterHigh[i] = filterBand[i] = 0.0f;
    lastOutput[0] = lastOutput[1] = 0.0f;
    levelValue = 1.0f;

    controlStep(true);
    envelopes[0].start(envelopeSettings(0), engine->streamCopy.sampleRate);
    const float controlRate = engine->streamCopy.sampleRate / static_cast<float>(controlPeriod);
    envelopes[1].start(envelopeSettings(1), controlRate);
    envelopes[2].start(envelopeSettings(2), controlRate);
    lfos[0].start(engine->lfoStart(0));
    lfos[1].start(engine->lfoStart(1));
    controlCountdown = controlPeriod;
    periodStart = true;
}

void GranularVoice::changePitch(const J5NoteOn& ev) noexcept
{
    startPitch(ev);
    startGlide(engine->glideMode == 1 || engine->glideMode == 2);
    updateTargets();
}

void GranularVoice::noteOff(const J5NoteOn& ev) noexcept
{
    (void)ev;
    for (VoiceEnvelope& e : envelopes)
        e.noteOff();
}

void GranularVoice::kill() noexcept
{
    envelopes[0].fadeOut(static_cast<std::int64_t>(engine->streamCopy.sampleRate * 0.05f));
}

void GranularVoice::updateTargets() noexcept
{
    cutoff.setTarget(valueTypes().cutoff.normalisedToValue(value(rowFilterCutoff)));
    resonance.setTarget(value(rowFilterResonance));
    mode.setTarget(value(rowFilterMode));
    position.setTarget(value(rowGrainPosition));
    vaLevel.setTarget(value(rowVaLevel));
}

void GranularVoice::controlStep(bool first) noexcept
{
    const ValueTypes& t = valueTypes();
    float* source = modulation + sourceBase;
    noiseColour = t.noiseColours.normalisedToIndex(engine->stored(rowNoiseColor));
    source[1] = engine->modWheel;
    source[2] = (engine->bendRaw + 1.0f) * 0.5f;
    source[4] = engine->expression;

    for (int r = 0; r < 4; ++r)
        if (first || engine->stored(rowRandomBoolean + 1 + 2 * (r + 1)) <= 0.5f)
            source[12 + r] = drawRandomSource(rawValue(rowRandomSkew + 1 + r), engine->stored(rowRandomBoolean + 2 * (r + 1)) > 0.5f,
                                              drawRandom);

    if (first)
        source[5] = source[6] = source[7] = 0.0f;
    else
    {
        source[5] = envelopes[0].value;
        const float controlRate = engine->streamCopy.sampleRate / static_cast<float>(controlPeriod);
        envelopes[0].apply(envelopeSettings(0), engine->streamCopy.sampleRate);
        envelopes[1].apply(envelopeSettings(1), controlRate);
        source[6] = envelopes[1].tick();
        envelopes[2].apply(envelopeSettings(2), controlRate);
        source[7] = envelopes[2].tick();
    }
    source[8] = lfos[0].tick();
    source[9] = lfos[1].tick();

    float* amount = modulation + amountBase;
    for (int i = 0; i < 8; ++i)
        amount[i] = value(rowModulationAmount + 1 + i);

    for (int i = 0; i < modulationTargetCount; ++i)
        modulation[i] = 0.0f;
    for (int k = 0; k < 8; ++k)
    {
        const GranularSynth::ModulationSlot& slot = engine->slots[k];
        if (!slot.enabled || slot.source <= 0 || slot.source > 15 || slot.target < 0 || slot.target >= modulationTargetCount)
            continue;
        float x = slot.min + (slot.max - slot.min) * source[slot.source];
        switch (slot.type)
        {
        case 1:
            x = -x;
            break;
        case 2:
            x = 2.0f * x - 1.0f;
            break;
        case 3:
            x = x - 1.0f;
            break;
        default:
            break;
        }
        if (!isInertTarget(slot.target))
            modulation[slot.target] += amount[k] * slotScale[std::clamp(slot.scale, 0, 2)] * x;
    }

    updateTargets();
    if (first)
    {
        cutoff.jump();
        resonance.jump();
        mode.jump();
        position.jump();
        vaLevel.jump();
    }
    player.pitchFactor = engine->bendRatio;
    vaShape = value(rowVaShape);
    vaFeedback = std::abs(vaShape - 0.5f) * 2.0f;

    if (keyHeld && glideSteps >= 0)
    {
        glideFactor = 1.0f - glideFactorStep * static_cast<float>(glideSteps);
        glideOffset = -static_cast<float>(glideSteps) * glideOffsetStep;
        --glideSteps;
    }
}

void GranularVoice::computeFilterCoefficients() noexcept
{
    const float g0 = cutoff.current * 3.14159265f / (16.0f * engine->streamCopy.sampleRate);
    const float k = 1.4f - 1.39f * resonance.current;
    const float p = g0 * g0;
    float a = 1.0f - p - k * g0;
    const float b = g0 * a + g0;
    a = a * a - p;
    float c = (a + 1.0f - p) * b;
    const float pb = b * b;
    a = a * a - pb;
    float q = (2.0f - p) * p + pb;
    for (int i = 0; i < 4; ++i)
    {
        const float cNext = (a + 1.0f - q) * c;
        const float pc = c * c;
        a = a * a - pc;
        q = (2.0f - q) * q + pc;
        c = cNext;
    }
    filterCoefficients[0] = q;
    filterCoefficients[1] = c;
    filterCoefficients[2] = a;
    filterCoefficients[3] = k;
}

bool GranularVoice::render(float* left, float* right, std::int64_t frames) noexcept
{
    GranularSynth& e = *engine;
    const std::int64_t capacity = static_cast<std::int64_t>(e.envelopeBuffer.size());
    const float fs = e.streamCopy.sampleRate;
    const float lag = e.stored(rowGrainLag);
    const bool multiply = e.stored(rowVaOperation) > 0.5f;
    const float noiseLevel = e.stored(rowNoiseLevel);
    const float a = 1000.0f / fs;
    const float b = (1.0f - 0.95f * lag) * a;

    std::int64_t done = 0;
    while (done < frames)
    {
        // The shared buffers hold one engine block; a longer call runs in pieces.
        const std::int64_t n = std::min(frames - done, capacity);
        float* env = e.envelopeBuffer.data();
        float* workL = e.workBuffer.data();
        float* workR = workL + capacity;
        envelopes[0].renderSamples(env, n);
        std::fill(workL, workL + n, 0.0f);
        std::fill(workR, workR + n, 0.0f);

        std::int64_t pos = 0;
        while (pos < n)
        {
            if (controlCountdown <= 0)
            {
                controlStep(false);
                controlCountdown = controlPeriod;
                periodStart = true;
            }
            if (periodStart)
            {
                // Smoothers and filter move once per control period, whatever the call lengths.
                periodStart = false;
                position.move(b);
                vaLevel.move(a);
                cutoff.move(a);
                resonance.move(a);
                mode.move(a);
                computeFilterCoefficients();
                cutoff.settle();
                resonance.settle();
                mode.settle();
                position.settle();
                vaLevel.settle();
            }
            const std::int64_t c = std::min<std::int64_t>(controlCountdown, n - pos);
            float* l = workL + pos;
            float* r = workR + pos;

            // Noise: both sides carry the same signal.
            if (noiseLevel > 0.0f)
            {
                for (std::int64_t i = 0; i < c; ++i)
                {
                    float x;
                    if (noiseColour == 1)
                    {
                        const float w = noiseRandom.bipolar();
                        float y = brownState + 0.1f * w;
                        if (y > 1.0f || y < -1.0f)
                            y -= 2.0f * 0.1f * w;
                        brownState = y;
                        x = y;
                    }
                    else if (noiseColour == 2)
                    {
                        x = (pinkState[0] + pinkState[1] + pinkState[2] + pinkState[3]) * 0.125f;
                        float rnd[4];
                        for (float& v : rnd)
                            v = noiseRandom.bipolar();
                        for (int j = 0; j < 4; ++j)
                            pinkState[j] = pinkState[j] * pinkDecay[j] + pinkWeight[j] * rnd[j];
                    }
                    else
                        x = noiseRandom.bipolar() * 0.5f;
                    l[i] = x * noiseLevel;
                    r[i] = x * noiseLevel;
                }
            }

            player.render(l, r, c);

            const float step = frequency * e.vaRatio / fs * glideFactor;
            const float level = vaLevel.current;
            for (std::int64_t i = 0; i < c; ++i)
            {
                vaPhase += step;
                const float h = vaOutput + vaShape * vaOutput * (vaOutput - 1.0f);
                vaSmoothed = (vaSmoothed - h) * vaSmoothing + h;
                const float g = vaFeedback * vaSmoothed + 16.0f + vaPhase;
                const float s = 2.0f * (g - std::floor(g)) - 1.0f;
                const float s3 = s * s * s;
                vaOutput = 3.0462263f * (s - 1.5f * s3 + 0.5f * s3 * s * s);
                if (multiply)
                {
                    l[i] *= level * vaOutput;
                    r[i] *= level * vaOutput;
                }
                else
                {
                    l[i] += level * vaOutput;
                    r[i] += level * vaOutput;
                }
            }
            // The phase sheds its whole cycles at period ends, so call lengths leave no trace.
            if (controlCountdown == c)
                vaPhase -= std::floor(vaPhase);

            const float q = filterCoefficients[0], cc = filterCoefficients[1], aa = filterCoefficients[2], k = filterCoefficients[3];
            const float m = mode.current;
            const float mB = m < 0.5f ? 2.0f * m : 2.0f * (1.0f - m);
            const float mL = m < 0.5f ? 1.0f - 2.0f * m : 0.0f;
            const float mH = m < 0.5f ? 0.0f : 1.0f - mB;
            float* channel[2] = {l, r};
            for (int ch = 0; ch < 2; ++ch)
            {
                float low = filterLow[ch], band = filterBand[ch], high = filterHigh[ch];
                float* x = channel[ch];
                for (std::int64_t i = 0; i < c; ++i)
                {
                    const float in = x[i];
                    const float err = in - low;
                    const float lowNext = q * err + cc * band + low;
                    high = in - k * band - lowNext;
                    band = aa * band + cc * err;
                    low = std::clamp(lowNext, -1.0f, 1.0f);
                    x[i] = mL * low + mB * band + mH * high;
                }
                // Clear denormals from the held states at period ends (the rounding there at
                // every call's end made call lengths change the samples).
                const bool periodEnd = controlCountdown == c;
                filterLow[ch] = periodEnd ? (low + 1.0f) - 1.0f : low;
                filterBand[ch] = periodEnd ? (band + 1.0f) - 1.0f : band;
                filterHigh[ch] = high;
            }
            controlCountdown -= static_cast<std::int32_t>(c);
            pos += c;
        }

        float outL = 0.0f, outR = 0.0f;
        for (std::int64_t i = 0; i < n; ++i)
        {
            outL = workL[i] * env[i];
            outR = workR[i] * env[i];
            left[done + i] += outL;
            right[done + i] += outR;
        }
        if (n > 0)
        {
            lastOutput[0] = outL;
            lastOutput[1] = outR;
            levelValue = (keyHeld ? 1.0f : 0.0f) + env[n - 1];
        }
        done += n;
        if (capacity <= 0)
            break;
    }
    if (noteNumber == e.lastNote)
    {
        e.lastGlideFrequency = glideFactor * frequency;
        e.lastGlideNote = static_cast<float>(noteNumber) + glideOffset;
    }
    if (envelopes[0].finished)
    {
        dropSample();
        return false;
    }
    return true;
}
} // namespace Olvex::J5M::Granular

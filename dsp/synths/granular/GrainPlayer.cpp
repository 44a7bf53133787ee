#include "dsp/core/UnitInterval.h"
#include "dsp/synths/granular/GranularSynth.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M::Granular
{
void GrainPlayer::start(GranularVoice* owner, const Sample* source, bool steadyState) noexcept
{
    voice = owner;
    sample = source;
    pitchFactor = 1.0f;
    count = 0;
    untilNext = -1;
    if (!sample || sample->frames <= 0 || sample->format != 32)
    {
        sample = nullptr;
        return;
    }
    count = 1;
    const std::int32_t interval = startGrain(grains[0]);
    untilNext = interval;
    if (!steadyState || interval <= 0)
        return;
    const std::int32_t n = grains[0].remaining / interval;
    if (n < 1)
        return;
    const int m = std::min(n, 16);
    for (int k = 1; k <= m; ++k)
    {
        if (count < maxStarted)
        {
            untilNext = startGrain(grains[k]);
            count = k + 1;
        }
        else
            untilNext = grains[0].remaining + 64;
        grains[k].windowPhase = static_cast<float>(GranularSynth::windowSize * k) / static_cast<float>(m + 1);
    }
}

float GrainPlayer::grainStep() const noexcept
{
    const GranularSynth& e = *voice->engine;
    const float tuneValue = voice->rawValue(rowGrainTune);
    const float tune = tuneValue < 0.0f ? -1.0f : (std::min(1.0f, tuneValue) - 0.5f) * 2.0f;
    const double semitones = static_cast<double>(e.sampleTranspose) + (voice->noteNumber - sample->rootKey) - e.baseNote +
                             static_cast<double>(sample->tune) + static_cast<double>(e.sampleFine) +
                             (static_cast<double>(voice->value(rowGrainTranspose)) - 0.5) * 48.0 + static_cast<double>(tune);
    float step = static_cast<float>(std::exp2(semitones / 12.0)) * sample->sampleRate / e.streamCopy.sampleRate;
    if (voice->drawRandom.unipolar() < voice->value(rowReverseProbability))
        step = -step;
    step *= voice->glideFactor;
    return std::clamp(step, -64.0f, 64.0f);
}

std::int32_t GrainPlayer::startGrain(Grain& g) noexcept
{
    const GranularSynth& e = *voice->engine;
    g.windowPhase = 0.0f;
    g.oscillator = e.stored(rowSamplePlaybackMode) > 0.5f;
    const float f = static_cast<float>(sample->frames - 2);
    const float start = voice->value(rowPositionStart);
    const float end = voice->value(rowPositionEnd);

    // Spread: the slope gathers the draw towards the middle or the edges, the skew to one side.
    const float k1 = 2.0f * voice->value(rowGrainSpreadSlope);
    const float r = voice->drawRandom.unipolar();
    const float u = r < 0.5f ? 0.5f * curveQ(curveQ(2.0f * r, k1), k1) : 1.0f - 0.5f * curveQ(curveQ(2.0f * (1.0f - r), k1), k1);
    const float k2 = 2.0f * (1.0f - voice->value(rowGrainSpreadSkew));
    const float v = 2.0f * curveQ(curveQ(u, k2), k2) - 1.0f;
    const float centre = start + (end - start) * voice->position.current;
    const float pos = unitClamped(centre + voice->value(rowGrainSpread) * v);
    g.startPosition = g.readPosition = std::trunc(pos * f);
    g.readStep = grainStep();

    const float q = 0.5f * voice->drawRandom.bipolar() * voice->value(rowGrainStereoSpread) + 0.5f;
    const float level = voice->value(rowGrainLevel) * e.sampleGain.load(std::memory_order_relaxed);
    g.gainRight = (2.0f * q - q * q) * level;
    g.gainLeft = (1.0f - q * q) * level;

    if (g.oscillator)
    {
        g.windowStep = std::abs(g.readStep);
        g.remaining = g.windowStep > 0.0f ? static_cast<std::int32_t>(1024.0f / g.windowStep) + 16 : 16;
        if (g.startPosition > f - 1040.0f)
            g.readPosition = f - 1040.0f;
        return -1;
    }
    const float n = voice->value(rowGrainLength);
    const float lengthMs = 10.0f + 1490.0f * n * n;
    const std::int32_t length = std::max<std::int32_t>(1, static_cast<std::int32_t>(lengthMs * 0.001f * e.streamCopy.sampleRate));
    g.remaining = length;
    g.windowStep = 1024.0f / static_cast<float>(length);
    const float ni = voice->value(rowGrainInterval);
    if (e.stored(rowGrainIntervalSync) > 0.5f)
    {
        const int item = valueTypes().tempoDivisions.normalisedToIndex(ni);
        return static_cast<std::int32_t>(e.streamCopy.samplesPerBeat * tempoDivisionEntries[std::clamp(item, 0, 17)]);
    }
    const float intervalMs = 5.0f + 995.0f * ni * ni;
    return static_cast<std::int32_t>(intervalMs * 0.001f * e.streamCopy.sampleRate);
}

void GrainPlayer::render(float* left, float* right, std::int64_t frames) noexcept
{
    if (!sample)
        return;
    if (sample->channels >= 2)
        renderChunk<true>(left, right, frames);
    else
        renderChunk<false>(left, right, frames);
}

template <bool stereo>
void GrainPlayer::renderChunk(float* left, float* right, std::int64_t frames) noexcept
{
    const float* window = voice->engine->window();
    std::int64_t remaining = frames;
    while (remaining > 0)
    {
        if (untilNext == 0)
        {
            if (count > maxStarted - 1)
                untilNext = grains[0].remaining + 64;
            else
            {
                untilNext = startGrain(grains[count]);
                ++count;
            }
        }
        const std::int64_t c = untilNext > 0 && untilNext < remaining ? untilNext : remaining;
        for (std::int64_t j = 0; j < count;)
        {
            if (renderGrain<stereo>(grains[j], window, left, right, c))
            {
                grains[j] = grains[count - 1];
                --count;
            }
            else
                ++j;
        }
        if (untilNext > 0)
            untilNext -= static_cast<std::int32_t>(c);
        left += c;
        right += c;
        remaining -= c;
    }
}

template <bool stereo>
bool GrainPlayer::renderGrain(Grain& g, const float* window, float* left, float* right, std::int64_t frames) noexcept
{
    const float s = pitchFactor * g.readStep;
    const float ws = g.oscillator ? g.windowStep * pitchFactor : g.windowStep;
    const float gl = g.gainLeft, gr = g.gainRight;
    const float f = static_cast<float>(sample->frames - 2);
    const float* data = reinterpret_cast<const float*>(sample->getData());
    const int channels = sample->channels;
    const std::int64_t run = g.oscillator ? frames : std::min<std::int64_t>(frames, g.remaining);
    for (std::int64_t i = 0; i < run; ++i)
    {
        // Checked before the read, so no grain reads outside the sample.
        if (g.readPosition > f || g.readPosition < 0.0f)
            return true;
        const float wp = g.windowPhase;
        const int wi = static_cast<int>(wp);
        const float w0 = window[wi & 1023];
        const float w = w0 + (window[(wi + 1) & 1023] - w0) * (wp - static_cast<float>(wi));
        const int fi = static_cast<int>(g.readPosition);
        const float frac = g.readPosition - static_cast<float>(fi);
        const float* a = data + static_cast<std::int64_t>(fi) * channels;
        const float* b = a + channels;
        const float l = a[0] + (b[0] - a[0]) * frac;
        if constexpr (stereo)
        {
            const float r = a[1] + (b[1] - a[1]) * frac;
            left[i] += gl * l * w;
            right[i] += gr * r * w;
        }
        else
        {
            left[i] += gl * l * w;
            right[i] += gr * l * w;
        }
        g.readPosition += s;
        g.windowPhase += ws;
        if (g.windowPhase >= 1024.0f)
        {
            if (!g.oscillator)
                return true;
            const float x = g.windowPhase - 1024.0f;
            startGrain(g);
            g.windowPhase = x;
            g.readPosition = g.readStep < 0.0f ? g.startPosition - x : g.startPosition + x;
            if (!g.oscillator)
                return true;
        }
    }
    if (!g.oscillator)
    {
        g.remaining -= static_cast<std::int32_t>(run);
        if (g.remaining <= 0)
            return true;
    }
    return false;
}
} // namespace Olvex::J5M::Granular

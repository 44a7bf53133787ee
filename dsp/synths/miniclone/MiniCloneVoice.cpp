#include "MiniCloneVoice.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/synths/miniclone/MiniClone.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
inline float limit15(float v) noexcept { return v < -1.5f ? -1.5f : (v > 1.5f ? 1.5f : v); }
/** The cubic saturation v - v^3 x 4/27: 1 at 1.5, the end of the limited range. */
inline float saturate(float v) noexcept { return v - v * v * v * 0.14814815f; }

constexpr float glideUpPerSemitone = 0.060465112f;
constexpr float glideDownPerSemitone = -0.0976744f;
} // namespace

// Note setup ----

void MiniCloneVoice::setNote(const xvEvent& event, int mode, float previousFrequency, float previousPitch, float detune) noexcept
{
    const float fs = engine->rate();
    note = event.data1;
    detuneOffset = detune;
    pitch = detune * engine->unisonDetune + static_cast<float>(note);
    frequency = frequencyOfNote(pitch);
    if (previousFrequency != 0.0f && engine->getGlideMode() != 0)
    {
        const float interval = static_cast<float>(note) - std::trunc(previousPitch);
        const float perSemitone = interval >= 0.0f ? glideUpPerSemitone : glideDownPerSemitone;
        const float length = engine->glideTime * perSemitone * interval * fs;
        const std::int32_t g = std::isfinite(length) ? static_cast<std::int32_t>(std::min(length, 2.0e9f)) : 0;
        glideRatio = previousFrequency / frequency;
        glidePitchOffset = previousPitch - static_cast<float>(note);
        if (g != 0)
        {
            glideRatioStep = (1.0f - glideRatio) / static_cast<float>(g);
            glidePitchStep = -glidePitchOffset / static_cast<float>(g);
        }
        else
            glideRatioStep = glidePitchStep = 0.0f;
        glideFramesLeft = g;
    }
    else
    {
        glideFramesLeft = 0;
        glideRatio = 1.0f;
        glidePitchOffset = 0.0f;
        glideRatioStep = glidePitchStep = 0.0f;
    }
    engine->lastFrequency = frequency;
    engine->lastNote = static_cast<std::uint8_t>(note);
    legatoPending = 0;
    const float v = static_cast<float>(event.data2) * 0.0048664f;
    sources[velocity] = v * (1.0f + v);
    sources[randomSource] = random.unipolar();
    if (mode == -1)
    {
        controlCountdown = 1;
        lastOutput = 0.0f;
        dcPrevious = dcOutput = 0.0f;
        const float x = 20.0f / fs;
        dcCoefficient = ((1.448f * x - 3.482f) * x + 2.897f) * x;
    }
}

void MiniCloneVoice::start(const xvEvent& event, MiniClone* owner, std::int32_t delay, float previousFrequency, float previousPitch,
                           float detune) noexcept
{
    started = 0;
    startDelay = std::max(delay, 0);
    legatoCountdown = 0;
    engine = owner;
    // The voice's own streams, seeded in note order: its start and noise do not depend on how the
    // calls cut the other voices' draws (or on when a voice that ended leaves). The noise lane,
    // drawn a control period at a time, has one apart from the per-frame draws, so that calls of
    // any length give each the same values.
    const std::uint64_t seed = owner->nextVoiceSeed();
    random.seed(2 * seed);
    noiseRandom.seed(2 * seed + 1);
    std::fill(std::begin(sources), std::end(sources), 0.0f);
    setNote(event, -1, previousFrequency, previousPitch, detune);

    const float a = engine->stored(MiniClone::Param::analogueNess);
    const float r = 0.8f * random.unipolar();
    float u[4], g[4];
    random.fillUnipolar(u, 4);
    for (int k = 0; k < 4; ++k)
    {
        float p = (a + 0.05f) * u[k] * 0.19f + r;
        if (p >= 1.0f)
            p -= 1.0f;
        bank.phase[k] = p;
    }
    random.fillBipolar(g, 4);
    for (int k = 0; k < 4; ++k)
    {
        bank.edge[k] = 0.5f;
        bank.baseEdge[k] = a * g[k] * 0.05f;
    }
    for (int k = 0; k < 3; ++k)
        bank.selectWave(k, engine->oscWave[k]);

    noiseColour = 0;
    pink[0] = 0.0f, pink[1] = 0.01f, pink[2] = 0.0f, pink[3] = 0.0f;
    brown = 0.0f;
    vcaSmoothed = 0.0f;
    // A fresh voice starts from rest: whatever the block held before, the ladders begin at 0.
    std::fill(std::begin(modern), std::end(modern), 0.0f);
    modernS4Prev = modernA4Prev = 0.0f;
    std::fill(std::begin(classic), std::end(classic), 0.0f);

    const float fs = engine->rate();
    ampEnv.start(engine->ampSettings, fs);
    filterEnv.start(engine->filterSettings, fs);

    updateTargets();
    std::copy(std::begin(mixTarget), std::end(mixTarget), mixCurrent);
    std::copy(std::begin(filterTarget), std::end(filterTarget), filterCurrent);
    std::copy(std::begin(outTarget), std::end(outTarget), outCurrent);
    mixSmoothing = filterSmoothing = outSmoothing = false;

    for (int k = 0; k < 4; ++k)
    {
        driftOutput[k] = 0.0f;
        driftPosition[k] = 0.5f;
        driftVelocity[k] = 0.0f;
    }
}

void MiniCloneVoice::applyLegato(const xvEvent& event, std::int32_t delay, bool retrigger) noexcept
{
    legatoCountdown = std::max(delay, 0);
    if (delay > 0)
    {
        storedEvent = event;
        storedRetrigger = retrigger;
        return;
    }
    setNote(event, 0, frequency * glideRatio, static_cast<float>(note) + glidePitchOffset, detuneOffset);
    state = 4;
    if (retrigger)
    {
        vcaSmoothed = 0.0f;
        const float fs = engine->rate();
        ampEnv.start(engine->ampSettings, fs);
        filterEnv.start(engine->filterSettings, fs);
    }
    updateTargets();
}

void MiniCloneVoice::updateTargets() noexcept
{
    const MiniClone& e = *engine;
    mixSmoothing = false;
    for (int k = 0; k < 4; ++k)
    {
        mixSmoothing = mixSmoothing || mixCurrent[k] != e.mixerTargets[k];
        mixTarget[k] = e.mixerTargets[k];
    }
    for (int k = 0; k < 4; ++k)
    {
        const float d = filterTarget[k] - e.filterTargets[k];
        filterCoefficient[k] = (d * d * d * d + 0.01f) * 0.990099f;
    }
    filterSmoothing = filterCurrent[0] != e.filterTargets[0] || filterCurrent[1] != e.filterTargets[1];
    std::copy(std::begin(e.filterTargets), std::end(e.filterTargets), filterTarget);
    outSmoothing = false;
    for (int k = 0; k < 4; ++k)
    {
        outSmoothing = outSmoothing || outCurrent[k] != e.outputTargets[k];
        outTarget[k] = e.outputTargets[k];
    }
    // Lanes within 1e-6 of their target take it; a smoother stops once every lane has.
    const auto settle = [](float* current, const float* target, int lanes, bool& flag) noexcept {
        if (!flag)
            return;
        bool moving = false;
        for (int k = 0; k < 4; ++k)
        {
            if (std::fabs(current[k] - target[k]) <= 1e-6f)
                current[k] = target[k];
            if (k < lanes && current[k] != target[k])
                moving = true;
        }
        flag = moving;
    };
    settle(mixCurrent, mixTarget, 4, mixSmoothing);
    settle(filterCurrent, filterTarget, 2, filterSmoothing);
    settle(outCurrent, outTarget, 4, outSmoothing);
}

void MiniCloneVoice::release() noexcept
{
    state = 1;
    ampEnv.release();
    filterEnv.release();
}

void MiniCloneVoice::fade(float milliseconds) noexcept
{
    const float fs = engine ? engine->rate() : 44100.0f;
    ampEnv.fadeOut(static_cast<std::int64_t>(fs * 0.001f * milliseconds));
}

void MiniCloneVoice::controlUpdate() noexcept
{
    updateTargets();
    const float c = engine->stored(MiniClone::Param::noiseColor);
    noiseColour = std::min(static_cast<std::int32_t>(2.0f * c + 0.5f), 2);
    float g[4];
    random.fillBipolar(g, 4);
    const float t = 1.0f / engine->rate();
    for (int k = 0; k < 4; ++k)
    {
        float v = driftVelocity[k] + g[k] * 10000.0f * t;
        v -= 2.0f * v * t;
        float p = driftPosition[k] + v * t;
        if (p >= 1.0f)
            p = 2.0f - p;
        if (p < 0.0f)
            p = -p;
        driftVelocity[k] = v;
        driftPosition[k] = p;
        const float s = (3.0f - 2.0f * p) * p * p;
        driftOutput[k] = (2.0f * s - 1.0f) * 0.0056f;
    }
    for (int k = 0; k < 3; ++k)
        bank.selectWave(k, engine->oscWave[k]);
}

// Rendering ----

void MiniCloneVoice::fillNoise(float* noiseOut, std::int64_t frames) noexcept
{
    switch (noiseColour)
    {
    case 1:
        noiseRandom.fillBipolar(noiseOut, frames);
        for (std::int64_t i = 0; i < frames; ++i)
        {
            const float step = noiseOut[i] * 0.1f;
            float s = brown + step;
            if (s > 1.0f || s < -1.0f)
                s = brown - step;
            brown = s;
            noiseOut[i] = s;
        }
        break;
    case 2:
    {
        static constexpr float a[4] = {0.99765f, 0.963f, 0.57f, 0.0f};
        static constexpr float b[4] = {0.099046f, 0.2965164f, 1.0526913f, 0.1848f};
        for (std::int64_t i = 0; i < frames; ++i)
        {
            const float out = pink[0] + pink[1] + pink[2] + pink[3];
            float g[4];
            noiseRandom.fillBipolar(g, 4);
            for (int k = 0; k < 4; ++k)
                pink[k] = b[k] * g[k] + a[k] * pink[k];
            noiseOut[i] = out * 0.125f;
        }
        break;
    }
    default:
        noiseRandom.fillBipolar(noiseOut, frames);
        for (std::int64_t i = 0; i < frames; ++i)
            noiseOut[i] *= 0.5f;
        break;
    }
}

bool MiniCloneVoice::render(float* left, float* right, std::int64_t frames) noexcept
{
    if (!engine)
        return false;
    if (frames < startDelay)
    {
        startDelay -= static_cast<std::int32_t>(frames);
        return true;
    }
    // The engine's LFO buffer holds the whole call: each span reads it at its own frames.
    std::int64_t lfoOffset = 0;
    if (startDelay > 0)
    {
        lastOutputLeft = lastOutputRight = 0.0f;
        left += startDelay;
        right += startDelay;
        frames -= startDelay;
        lfoOffset = startDelay;
        startDelay = 0;
    }
    bool alive = true;
    for (std::int64_t done = 0; frames > 0;)
    {
        const std::int64_t span = legatoCountdown > 0 ? std::min<std::int64_t>(legatoCountdown, frames) : frames;
        alive = renderSpan(left, right, span, lfoOffset + done) && alive;
        done += span;
        if (legatoCountdown > 0)
        {
            legatoCountdown -= static_cast<std::int32_t>(span);
            if (legatoCountdown == 0)
                applyLegato(storedEvent, 0, storedRetrigger);
        }
        left += span;
        right += span;
        frames -= span;
    }
    return alive;
}

bool MiniCloneVoice::renderSpan(float* left, float* right, std::int64_t frames, std::int64_t lfoFrame) noexcept
{
    ampEnv.render(engine->ampBuffer(), frames);
    filterEnv.render(engine->filterBuffer(), frames);
    if (engine->stored(MiniClone::Param::filterModel) < 0.5f)
        runFrames<false>(left, right, frames, lfoFrame);
    else
        runFrames<true>(left, right, frames, lfoFrame);
    const float lastAmp = frames > 0 ? engine->ampBuffer()[frames - 1] : ampEnv.value;
    level = ampEnv.stage == MiniCloneEnvelope::attackStage ? 1.0f : lastAmp;
    stealLevel = lastAmp + static_cast<float>(state) + priority;
    lastOutputLeft = lastOutputRight = lastOutput * (outSmoothing ? outCurrent[2] : outTarget[2]);
    return !ampEnv.isFinished();
}

template <bool classicLadder>
void MiniCloneVoice::runFrames(float* left, float* right, std::int64_t frames, std::int64_t lfoFrame) noexcept
{
    MiniClone& e = *engine;
    const float fs = e.rate();
    const float c = 1000.0f / fs;
    const float contour = e.stored(MiniClone::Param::lpfContourAmount);
    const float analogue = e.stored(MiniClone::Param::analogueNess);
    const float mixAmount = e.stored(MiniClone::Param::modMix);
    const bool keyboard = e.stored(MiniClone::Param::osc3Control) >= 0.5f;
    const float base[4] = {frequency, frequency, keyboard ? frequency : 261.63f, 0.0f};
    float drift[4];
    for (int k = 0; k < 4; ++k)
        drift[k] = 1.0f + driftOutput[k] * analogue;
    const float modAmount = e.getModulationAmount();
    const int sourceA = e.modSource[0], sourceB = e.modSource[1];
    const float pitchScale = e.getPitchScale();
    const float bend = e.getBend();
    const float vca = e.vcaModulation;
    const float filterMod = e.filterModulation;
    const float tracking = e.keyTracking;
    const float* lfoIn = e.lfoBuffer() + lfoFrame;
    const float* ampIn = e.ampBuffer();
    const float* filterIn = e.filterBuffer();
    float* noiseIn = e.noiseBuffer();
    std::int64_t noiseEnd = 0;
    const float* pitchTable = MiniClone::modulationPitchTable();

    const __m128 one = _mm_set1_ps(1.0f);
    __m128 phases = _mm_load_ps(bank.phase);
    __m128 edges = _mm_load_ps(bank.edge);
    MiniCloneOscillatorBank::Selection select = bank.selection();
    float ePrev = vcaSmoothed;
    float y = lastOutput;

    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (--controlCountdown <= 0)
        {
            controlCountdown = MiniClone::controlPeriod;
            _mm_store_ps(bank.phase, phases);
            controlUpdate();
            phases = _mm_load_ps(bank.phase);
            edges = _mm_load_ps(bank.edge);
            select = bank.selection();
            for (int k = 0; k < 4; ++k)
                drift[k] = 1.0f + driftOutput[k] * analogue;
        }
        // The noise lane up to the next control update, in the colour that update left.
        if (i >= noiseEnd)
        {
            noiseEnd = i + std::min<std::int64_t>(controlCountdown, frames - i);
            fillNoise(noiseIn + i, noiseEnd - i);
        }
        const float m = ((sources[sourceB] - sources[sourceA]) * mixAmount + sources[sourceA]) * modAmount;
        if (state > 1 && glideFramesLeft >= 0)
        {
            glidePitchOffset = -(static_cast<float>(glideFramesLeft) * glidePitchStep);
            glideRatio = 1.0f - static_cast<float>(glideFramesLeft) * glideRatioStep;
            --glideFramesLeft;
        }
        const float u = MiniClone::modulationPitch(pitchTable, m);
        alignas(16) float inc[4];
        for (int k = 0; k < 4; ++k)
        {
            const float q = glideRatio * pitchScale * base[k] * e.oscPitch[k] * e.oscRange[k] *
                            ((1.0f - u) * e.pitchModBypass[k] + u) * drift[k];
            inc[k] = q < 0.5f ? q : 0.5f;
        }
        const __m128 incV = _mm_max_ps(_mm_load_ps(inc), _mm_setzero_ps());
        const MiniCloneOscillatorBank::Waves waves = MiniCloneOscillatorBank::computeWaves(phases, incV, edges);
        alignas(16) float picked[4];
        _mm_store_ps(picked, select.pick(waves));
        phases = _mm_add_ps(phases, incV);
        phases = _mm_sub_ps(phases, _mm_and_ps(_mm_cmpge_ps(phases, one), one));

        sources[osc1] = picked[0];
        sources[osc2] = picked[1];
        sources[osc3] = picked[2];
        sources[noise] = noiseIn[i];
        sources[ampEnvelope] = ampIn[i];
        sources[filterEnvelope] = filterIn[i];
        sources[lfo] = lfoIn[i];

        if (mixSmoothing)
            for (int k = 0; k < 4; ++k)
                mixCurrent[k] += (mixTarget[k] - mixCurrent[k]) * c;
        if (filterSmoothing)
            for (int k = 0; k < 4; ++k)
                filterCurrent[k] += (filterTarget[k] - filterCurrent[k]) * filterCoefficient[k] * c;
        if (outSmoothing)
            for (int k = 0; k < 4; ++k)
                outCurrent[k] += (outTarget[k] - outCurrent[k]) * 0.1f * c;
        const float* mixLevel = mixSmoothing ? mixCurrent : mixTarget;
        const float* filterValue = filterSmoothing ? filterCurrent : filterTarget;
        const float* outValue = outSmoothing ? outCurrent : outTarget;

        const float feedback = saturate(limit15(y * outValue[0]));
        const float mix = feedback + mixLevel[0] * picked[0] + mixLevel[1] * picked[1] + mixLevel[2] * picked[2] +
                          mixLevel[3] * noiseIn[i];
        float x = mix + outValue[3] * (saturate(limit15(mix)) - mix);

        float c01 = filterMod * m + filterIn[i] * contour + filterValue[0] +
                    ((glidePitchOffset + pitch - 27.48682f - 12.0f + bend) / 107.58942f) * tracking;
        c01 = unitClamped(c01); // NaN to 0
        float f = MiniClone::cutoffHz(c01);
        f = f > 40.0f ? (f < 20000.0f ? f : 20000.0f) : 40.0f;
        const float resonance = filterValue[1];

        x += random.bipolar() * (0.001f + 0.001f * analogue) * resonance + dither;
        dither = -dither;

        float y4;
        if constexpr (classicLadder)
        {
            const float w = 3.14159265f * f / (2.0f * fs);
            const float w2 = w * w, w3 = w2 * w;
            const float g = (w3 - 15.0f * w) / (w3 + 6.0f * w2 - 15.0f * w - 15.0f);
            const float k = 1.0f + 4.1f * resonance;
            const float sum = (1.0f - g) * (((classic[0] * g + classic[1]) * g + classic[2]) * g + classic[3]);
            const float g2 = g * g;
            const float in = saturate(limit15((k + 1.0f) * x - k * sum)) / (1.0f + k * g2 * g2);
            float out = 0.0f;
            for (int pass = 0; pass < 2; ++pass)
            {
                float stageIn = in;
                for (int s = 0; s < 4; ++s)
                {
                    const float v = (stageIn - classic[s]) * g;
                    out = classic[s] + v;
                    classic[s] = out + v;
                    stageIn = out;
                }
            }
            y4 = out;
        }
        else
        {
            const float k = resonance * 2.1f;
            const float t = f / fs;
            const float g = (((-1.8571973f * t + 4.310785f) * t - 4.7885914f) * t + 3.1329901f) * t;
            float* s = modern;
            const float uIn = saturate(limit15(x - k * (modernS4Prev + s[3])));
            const float a1 = s[0] + (uIn - s[0]) * g;
            const float a2 = s[1] + (a1 - s[1]) * g;
            const float a3 = s[2] + (a2 - s[2]) * g;
            const float a4 = s[3] + (a3 - s[3]) * g;
            const float b1 = a1 + (x - k * (modernA4Prev + a4) - a1) * g;
            const float b2 = a2 + (b1 - a2) * g;
            const float b3 = a3 + (b2 - a3) * g;
            const float b4 = a4 + (b3 - a4) * g;
            modernS4Prev = s[3];
            s[0] = b1, s[1] = b2, s[2] = b3, s[3] = b4;
            modernA4Prev = a4;
            y4 = b4;
        }

        float o;
        if constexpr (classicLadder)
            o = y4 * outValue[1];
        else
            o = saturate(limit15((resonance * 2.1f * 0.75f + 1.0f) * y4)) * outValue[1];
        dcOutput = (dcOutput + o - dcPrevious) * (1.0f - dcCoefficient);
        dcPrevious = o;

        const float env = (m * vca - ePrev) * c + ePrev + 1.0f;
        const float out = dcOutput * (env - vca) * ampIn[i];
        ePrev = env - 1.0f;

        const float volume = outValue[2];
        left[i] += volume * out;
        right[i] += volume * out;
        y = out;
    }
    _mm_store_ps(bank.phase, phases);
    vcaSmoothed = ePrev;
    lastOutput = y;
}

template void MiniCloneVoice::runFrames<false>(float*, float*, std::int64_t, std::int64_t) noexcept;
template void MiniCloneVoice::runFrames<true>(float*, float*, std::int64_t, std::int64_t) noexcept;
} // namespace Olvex::J5M

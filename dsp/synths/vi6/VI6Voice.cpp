// One VI6 voice: note start, the 64-frame control tick and the per-frame operator loop.

#include "dsp/synths/vi6/VI6Voice.h"

#include "dsp/blocks/content/Sample.h"
#include "dsp/core/J5Random.h"
#include "dsp/core/NotePitch.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/synths/vi6/VI6.h"
#include "platform/base/SevenBitValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M::VI6
{
namespace
{
constexpr float levelPeak = 2.598076f; // makes the peak of v - v^3 equal 1

/** x minus its truncation toward zero; the arguments stay far inside the int range. */
inline float frac(float x) noexcept { return x - static_cast<float>(static_cast<std::int32_t>(x)); }

float velocityCurve(float v, float normalised) noexcept
{
    const float e = (2.0f * normalised - 1.0f) * 20.0f;
    if (std::fabs(e) < 0.01f)
        return v;
    return (std::exp2(v * e) - 1.0f) / (std::exp2(e) - 1.0f);
}

/** Divisions per beat of the envelope tempo-sync list ("OFF" = 0). */
constexpr float envelopeDivisions[18] = {0.0f,        1.0f / 8.0f, 1.0f / 7.0f, 1.0f / 6.0f, 1.0f / 5.0f, 1.0f / 4.0f,
                                         1.0f / 3.0f, 3.0f / 8.0f, 1.0f / 2.0f, 2.0f / 3.0f, 3.0f / 4.0f, 1.0f,
                                         4.0f / 3.0f, 3.0f / 2.0f, 2.0f,        8.0f / 3.0f, 3.0f,        4.0f};

void settle(SmoothedLanes& s) noexcept
{
    if (!s.changed)
        return;
    bool all = true;
    for (int k = 0; k < 4; ++k)
    {
        if (std::fabs(s.current[k] - s.target[k]) < 0.000001f)
            s.current[k] = s.target[k];
        all = all && s.current[k] == s.target[k];
    }
    s.changed = !all;
}

void setTarget(SmoothedLanes& s, const Lanes& t) noexcept
{
    s.target = t;
    for (int k = 0; k < 4; ++k)
        if (s.target[k] != s.current[k])
            s.changed = true;
}

void snap(SmoothedLanes& s) noexcept
{
    s.current = s.target;
    s.changed = false;
}
} // namespace

float VI6Voice::modulated(int index) const noexcept
{
    return unitClamped(engine->value(index) * mult[index] + add[index]);
}

// Note start ----

void VI6Voice::startNote(const xvEvent& event, VI6& owner, std::int32_t delay) noexcept
{
    engine = &owner;
    const float fs = owner.sampleRate();
    changePending = 0;
    resetFilters();
    for (auto& e : envelopes)
        e = SegmentEnvelope{};
    glideSteps = 0;
    startDelay = delay;
    changeDelay = 0;
    note = event.data1;
    velocity = event.data2;
    state = 4;

    const float f = frequencyOfNote(static_cast<float>(note));
    for (int k = 0; k < 4; ++k)
    {
        f0[k] = f;
        phase[k] = 0.0f;
        increment.target[k] = increment.current[k] = 2.0f * f / fs;
        opLevel.target[k] = opLevel.current[k] = 1.0f;
        raw[k] = out[k] = modState[k] = 0.0f;
        enabledMask[k] = owner.value(628 + k) >= 0.5f ? 1.0f : 0.0f;
    }
    for (auto& r : ramps)
        r = Vi6Ramp{};
    for (auto& l : lfos)
    {
        l.phase = l.lastPhaseParameter = l.pendingPhase = 0.0f;
        l.fade = 0.0f;
    }

    polyPressure = 0.0f;
    std::copy(std::begin(owner.sources), std::end(owner.sources), std::begin(sources));
    sources[9] = 0.0f;
    channelPressure = sources[8] = owner.channelPressure;
    const float v = Tolvane::unitOfSevenBits(velocity);
    sources[29] = Tolvane::unitOfSevenBits(note);
    sources[30] = velocityCurve(v, owner.value(434));
    sources[31] = velocityCurve(v, owner.value(435));
    sources[32] = randomUnipolar();
    sources[33] = randomUnipolar();
    sources[34] = owner.noteCounter(0).next();
    sources[35] = owner.noteCounter(1).next();
    std::copy(std::begin(owner.rowAmount), std::end(owner.rowAmount), std::begin(rowAmount));

    owner.evaluateMatrix(add, mult, sources, rowAmount, true, true, nullptr);
    owner.refreshVoiceLfos(this, true);
    for (int l = 0; l < 2; ++l)
        sources[27 + l] = owner.isLfoGlobal(l + 1) ? owner.lfos[l].output : VI6::lfoTick(lfos[l]);
    for (int p = 0; p < 2; ++p)
        sources[17 + p] = owner.isRampGlobal(p + 1) ? owner.ramps[p].output : 0.0f;

    owner.evaluateMatrix(add, mult, sources, rowAmount, true, false, nullptr);
    tickCountdown = controlFrames;
    controlTick();
    fmScaling = fmScalingTarget;
    fmScalingSmoothing = false;
    snap(increment);
    snap(opLevel);
    for (auto& s : send)
        snap(s);
    snap(formant);
    snap(pulse);
    snap(gainLeft);
    snap(gainRight);

    setEnvelopeTimes(true);
    owner.restartRamps(this, true);
    if (owner.heldNotes.count() == 1)
        owner.restartRamps(nullptr, true);
    setUpGlide(owner.heldNotes.count() > 1, false, f, 1.0f);

    // The sample layer: the loader waits for sampleUseCount before it releases a sample.
    player.releaseContent();
    layerGain = layerGainTarget = layerGainStep = 0.0f;
    layerGainSteps = 0;
    layerState = 0.0f;
    owner.sampleUseCount.fetch_add(1);
    Sample* sample = owner.sampleLayerSample.load();
    const bool started = sample && player.start(sample, 0.0f, 1.0f / fs) && player.increment != 0.0f;
    owner.sampleUseCount.fetch_sub(1);
    if (!started)
    {
        player.releaseContent();
        return;
    }
    player.setPitch(layerPitch(), glideFactor / fs);
    const bool looped = owner.value(437) >= 0.5f;
    player.setLooping(looped);
    layerGain = 1.0f;
    if (modulated(220) < 1.0f && !looped)
        rampLayerGainToZero(static_cast<std::int64_t>(owner.plainValue(220, modulated(220)) * fs / 1000.0f));
    const float k = (1.0f - v) * (1.0f - v) * modulated(221) * 0.001f * fs;
    layerK = k;
    layerInvK1 = 1.0f / (k + 1.0f);
}

float VI6Voice::layerPitch() const noexcept
{
    const Sample* s = player.sample;
    if (!s)
        return 0.0f;
    const float transpose = engine->plainValue(217, engine->value(217));
    const float fine = (2.0f * unitClamped(engine->value(218)) - 1.0f) * 0.5f; // -0.5..+0.5 semitones
    return (fine + (s->tune + static_cast<float>(note - s->rootKey) + transpose)) * modulated(219);
}

void VI6Voice::rampLayerGainToZero(std::int64_t frames) noexcept
{
    layerGainTarget = 0.0f;
    if (frames > 0)
    {
        layerGainSteps = frames;
        layerGainStep = (0.0f - layerGain) / static_cast<float>(frames);
    }
    else
    {
        layerGain = 0.0f;
        layerGainSteps = 0;
    }
}

bool VI6Voice::nextLayerSample(float& out) noexcept
{
    const Sample* s = player.sample;
    if (!s || !s->getData() || s->channels <= 0)
        return false;
    player.fraction += player.scaledIncrement;
    while (player.fraction >= 1.0f)
    {
        player.fraction -= 1.0f;
        ++player.position;
        if (player.position >= player.end && !player.wrap())
            return false;
        player.previous0 = player.current0;
        const std::int64_t index = static_cast<std::int64_t>(std::max(player.position, 0)) * s->channels;
        if (s->format == 16)
        {
            std::int16_t v;
            std::memcpy(&v, s->getData() + 2 * index, 2);
            player.current0 = static_cast<float>(v) * (1.0f / 32768.0f);
        }
        else
            std::memcpy(&player.current0, s->getData() + 4 * index, 4);
    }
    out = player.previous0 + (player.current0 - player.previous0) * player.fraction;
    return true;
}

void VI6Voice::retuneNote(std::int32_t newNote, std::int32_t newVelocity) noexcept
{
    note = newNote;
    velocity = newVelocity;
    const float v = Tolvane::unitOfSevenBits(velocity);
    sources[29] = Tolvane::unitOfSevenBits(note);
    sources[30] = velocityCurve(v, engine->value(434));
    sources[31] = velocityCurve(v, engine->value(435));
    engine->evaluateMatrix(add, mult, sources, rowAmount, true, false, nullptr);
    const float f = frequencyOfNote(static_cast<float>(note));
    setUpGlide(true, true, f, glideFactor);
    for (int k = 0; k < 4; ++k)
        f0[k] = f;
    updateOperatorFrequencies();
    increment.current = increment.target;
    increment.changed = false;
}

void VI6Voice::setUpGlide(bool legato, bool force, float frequency, float currentFactor) noexcept
{
    bool enabled = modulated(216) >= 0.5f;
    if (modulated(215) >= 0.5f)
        enabled = enabled && legato;
    if (enabled || force)
    {
        const float start = engine->lastNoteFrequency != 0.0f ? engine->lastNoteFrequency * currentFactor / frequency : currentFactor;
        glideFactor = start;
        glideTarget = 1.0f;
        const float time = enabled ? engine->plainValue(214, modulated(214)) : 0.0f;
        glideSteps = static_cast<std::int64_t>(engine->sampleRate() * 0.001f / 64.0f * time);
        if (glideSteps > 0)
            glideStep = (1.0f - start) / static_cast<float>(glideSteps);
        else
        {
            glideFactor = 1.0f;
            glideStep = 0.0f;
        }
    }
    else
    {
        glideFactor = glideTarget = 1.0f;
        glideSteps = 0;
    }
    engine->lastNoteFrequency = frequency;
}

void VI6Voice::releaseNote() noexcept
{
    if (state == 0)
        return;
    startStamp = -1;
    if (state == 1)
        return;
    state = 1;
    for (auto& e : envelopes)
        e.noteOff();
    if (player.loopLength != 0 && player.increment != 0.0f)
    {
        layerGain = 1.0f;
        rampLayerGainToZero(static_cast<std::int64_t>(engine->plainValue(220, modulated(220)) * engine->sampleRate() / 1000.0f));
    }
}

void VI6Voice::fadeOut(std::int32_t frames) noexcept
{
    for (int k = 0; k < 4; ++k)
        envelopes[k].releaseOver(frames);
    player.setLooping(false);
    rampLayerGainToZero(frames);
}

// Control tick ----

void VI6Voice::setEnvelopeTimes(bool restart) noexcept
{
    const float fs = engine->sampleRate();
    const float stretch = engine->getEnvelopeStretch();
    for (int e = 0; e < 6; ++e)
    {
        const int base = 99 + 12 * e;
        SegmentEnvelope& env = envelopes[e];
        float t[5];
        t[0] = engine->plainValue(base + 0, unitClamped(modulated(base + 0) * modulated(92))) * stretch;
        t[1] = engine->plainValue(base + 1, unitClamped(modulated(base + 1) * modulated(93))) * stretch;
        t[2] = engine->plainValue(base + 2, unitClamped(modulated(base + 2) * modulated(94))) * stretch;
        t[3] = engine->plainValue(base + 4, unitClamped(modulated(base + 4) * modulated(96))) * stretch;
        t[4] = engine->plainValue(base + 6, unitClamped(modulated(base + 6) * modulated(98))) * stretch;
        env.decay1Level = modulated(base + 3) * modulated(95);
        env.sustainLevel = modulated(base + 5) * modulated(97);
        float ts = 0.1f + 0.9f * modulated(base + 11);
        env.mode = std::clamp(engine->getParameterInfo(414 + 2 * e)->type->normalisedToIndex(engine->value(414 + 2 * e)), 0, 2);
        const int sync = engine->getParameterInfo(415 + 2 * e)->type->normalisedToIndex(engine->value(415 + 2 * e));
        const xvStreamInfo* info = engine->getStreamInfo();
        const float total = t[0] + t[1] + t[2] + t[3] + t[4];
        if (env.mode == SegmentEnvelope::kModeLoop && sync > 0 && sync < 18 && info && info->beatsPerSample > 0.0 && total > 0.0f)
        {
            const float beatMs = static_cast<float>(1000.0 / (info->beatsPerSample * fs));
            ts = beatMs / envelopeDivisions[sync] / total;
        }
        const std::int64_t lengths[5] = {
            static_cast<std::int64_t>(t[0] * fs * 0.001f * ts), static_cast<std::int64_t>(t[1] * fs * 0.001f * ts),
            static_cast<std::int64_t>(t[2] * fs * 0.001f * ts), static_cast<std::int64_t>(t[3] * fs * 0.001f * ts),
            static_cast<std::int64_t>(t[4] * fs * 0.001f * ts)};
        env.lengths[SegmentEnvelope::kDelay] = lengths[0];
        env.lengths[SegmentEnvelope::kAttack] = lengths[1];
        env.lengths[SegmentEnvelope::kDecay1] = lengths[2];
        env.lengths[SegmentEnvelope::kDecay2] = lengths[3];
        env.lengths[SegmentEnvelope::kRelease] = lengths[4];
        auto curve = [&](int row, std::int64_t frames) {
            const float factor = 1.0f - 0.25f * modulated(row);
            return frames > 100 ? 1.0f - (100.0f / static_cast<float>(frames)) * (1.0f - factor) : factor;
        };
        env.attackCurve = curve(base + 7, lengths[1]);
        env.decay1Curve = curve(base + 8, lengths[2]);
        env.decay2Curve = curve(base + 9, lengths[3]);
        env.releaseCurve = curve(base + 10, lengths[4]);
        if (restart)
            env.start();
    }
}

void VI6Voice::updateOperatorFrequencies() noexcept
{
    const float fs = engine->sampleRate();
    const float c = std::exp2((2.0f * modulated(2) - 1.0f) / 24.0f + (2.0f * modulated(1) - 1.0f) * 4.0f) * engine->pitchBendFactor;
    if (player.sample && player.increment != 0.0f)
        player.setPitch(layerPitch(), glideFactor * c / fs);
    Lanes t;
    for (int k = 0; k < 4; ++k)
    {
        const int base = 22 + 14 * k;
        t[k] = (f0[k] * c * 64.0f * modulated(base) + (2.0f * modulated(base + 1) - 1.0f) * 9999.0f) * (1.0f / fs);
    }
    setTarget(increment, t);
}

void VI6Voice::controlTick() noexcept
{
    VI6& e = *engine;
    for (int k = 0; k < 6; ++k)
        sources[11 + k] = envelopes[k].level;
    for (int p = 0; p < 2; ++p)
        sources[17 + p] = e.isRampGlobal(p + 1) ? e.ramps[p].output : VI6::tickRamp(ramps[p]);
    for (int i = 1; i <= 8; ++i)
        sources[i] = e.sources[i];
    sources[8] = channelPressure;
    sources[9] = polyPressure;
    sources[10] = e.sources[10];

    e.refreshVoiceLfos(this, false);
    for (int p = 0; p < 2; ++p)
        ramps[p].curve = 2.0f * modulated(209 + 3 * p) - 1.0f;
    for (int l = 0; l < 2; ++l)
        sources[27 + l] = e.isLfoGlobal(l + 1) ? e.lfos[l].output : VI6::lfoTick(lfos[l]);

    for (int m = 0; m < 8; ++m)
        sources[19 + m] = modulated(8 + m);
    for (int r = 0; r < matrixRowCount; ++r)
        rowAmount[r] = modulated(176 + r);
    e.evaluateMatrix(add, mult, sources, rowAmount, false, false, nullptr);

    // Counted down first, so the glide ends exactly on its target, not one step short of it.
    if (glideSteps > 0)
    {
        --glideSteps;
        glideFactor = glideTarget - static_cast<float>(glideSteps) * glideStep;
    }

    // Output gains: bus pans under the master pan.
    const float level = modulated(0);
    const float t = e.volumeFactor * level * level;
    const float w = modulated(3);
    Lanes left, right;
    for (int b = 0; b < 4; ++b)
    {
        const float u = b < 3 ? modulated(4 + b) : w;
        left[b] = (1.0f - u * u) * (1.0f - w * w) * t;
        right[b] = (2.0f * u - u * u) * (2.0f * w - w * w) * t;
    }
    setTarget(gainLeft, left);
    setTarget(gainRight, right);

    updateOperatorFrequencies();

    Lanes lv, s1, s2, s3, sh, pl, m, r;
    Lanes cols[4];
    for (int k = 0; k < 4; ++k)
    {
        const int base = 22 + 14 * k;
        lv[k] = modulated(base + 4) * enabledMask[k] * levelPeak;
        s1[k] = modulated(base + 5);
        s2[k] = modulated(base + 6);
        s3[k] = modulated(base + 7);
        for (int b = 0; b < 4; ++b)
            cols[b][k] = 2.0f * modulated(base + 8 + b) - 1.0f;
        sh[k] = modulated(base + 12);
        const float c = 1.0f - 0.75f * modulated(base + 13);
        pl[k] = 1.0f - (e.e1 + e.e2 * c) * c;
        const float pw = modulated(base + 2);
        m[k] = 1.0f + 15.0f * pw * pw * pw * pw;
        r[k] = 10.0f * modulated(base + 3);
    }
    setTarget(opLevel, lv);
    setTarget(send[0], s1);
    setTarget(send[1], s2);
    setTarget(send[2], s3);
    for (int b = 0; b < 4; ++b)
        matrix[b] = cols[b];
    shaping = sh;
    pole = pl;
    setTarget(pulse, m);
    setTarget(formant, r);

    if (state != 0)
        setEnvelopeTimes(false);

    if (std::fabs(fmScaling - fmScalingTarget) < 0.000001f)
    {
        fmScaling = fmScalingTarget;
        fmScalingSmoothing = false;
    }
    settle(increment);
    settle(opLevel);
    for (auto& s : send)
        settle(s);
    settle(formant);
    settle(pulse);
    settle(gainLeft);
    settle(gainRight);
    for (int k = 0; k < 4; ++k)
        phase[k] = frac(phase[k]);

    updateFilters();
}

inline void VI6Voice::updateModulationInput(float scaling) noexcept
{
    for (int a = 0; a < 4; ++a)
    {
        const float f = scaling * (out[0] * matrix[0][a] + out[1] * matrix[1][a] + out[2] * matrix[2][a] + out[3] * matrix[3][a]);
        const float shaped = f + (f - 1.0f) * shaping[a] * f;
        modState[a] = shaped + (modState[a] - shaped) * pole[a];
    }
}

// Audio loops ----

void VI6Voice::renderOperators(std::int32_t frames) noexcept
{
    const float k = 1000.0f / engine->sampleRate();
    Lanes* scratch = engine->busScratch;
    Lanes layerMix;
    if (player.increment != 0.0f)
    {
        const float l = modulated(88);
        for (int b = 0; b < 3; ++b)
            layerMix[b] = modulated(89 + b) * l;
        layerMix[3] = l * l;
    }
    auto smooth = [k](SmoothedLanes& s) {
        if (s.changed)
            for (int l = 0; l < 4; ++l)
                s.current[l] += (s.target[l] - s.current[l]) * k;
    };
    for (std::int32_t i = 0; i < frames; ++i)
    {
        Lanes envelopeLevel;
        for (int l = 0; l < 4; ++l)
        {
            envelopes[l].tick();
            envelopeLevel[l] = envelopes[l].level;
        }
        envelopes[4].tick();
        envelopes[5].tick();
        if (fmScalingSmoothing)
            fmScaling += (fmScalingTarget - fmScaling) * k;
        updateModulationInput(fmScaling);
        smooth(increment);
        smooth(opLevel);
        smooth(send[0]);
        smooth(send[1]);
        smooth(send[2]);
        smooth(formant);
        smooth(pulse);
        Lanes bus;
        for (int l = 0; l < 4; ++l)
        {
            phase[l] += glideFactor * increment.current[l];
            const float p = frac(modState[l] + 16.0f + phase[l]);
            const float r = formant.current[l];
            const float u0 = r >= 1.0f ? frac(r * p) : p;
            const float u = u0 * pulse.current[l];
            const float v = 2.0f * u - 1.0f;
            const float s = u < 1.0f ? (1.0f - v * v) * v : 0.0f;
            const float window = r >= 1.0f ? 1.0f - p * p : 1.0f - r * p * p;
            raw[l] = window * s * opLevel.current[l];
            out[l] = raw[l] * envelopeLevel[l];
        }
        for (int b = 0; b < 3; ++b)
            bus[b] = out[0] * send[b].current[0] + out[1] * send[b].current[1] + out[2] * send[b].current[2] +
                     out[3] * send[b].current[3];
        bus[3] = 0.0f;
        if (player.increment != 0.0f)
        {
            float x = 0.0f;
            if (layerGain == 0.0f && layerGainSteps == 0)
                player.releaseContent();
            else if (!nextLayerSample(x))
                player.releaseContent();
            else
            {
                x = (layerK * layerState + x + 1e-24f) * layerInvK1;
                layerState = x;
                // Counted down first, so the last step lands on the target: a ramp that
                // stopped one step short would keep a looped layer (and its voice) alive.
                if (layerGainSteps > 0)
                {
                    --layerGainSteps;
                    layerGain = layerGainTarget - static_cast<float>(layerGainSteps) * layerGainStep;
                }
                x *= layerGain;
                bus[0] += x * layerMix[0];
                bus[1] += x * layerMix[1];
                bus[2] += x * layerMix[2];
                bus[3] += x * layerMix[3];
            }
        }
        scratch[i] = bus;
    }
}

void VI6Voice::mixToBuses(std::int32_t offset, std::int32_t frames) noexcept
{
    const float k = 1000.0f / engine->sampleRate();
    const Lanes* scratch = engine->busScratch;
    for (std::int32_t i = 0; i < frames; ++i)
    {
        if (gainLeft.changed)
            for (int l = 0; l < 4; ++l)
                gainLeft.current[l] += (gainLeft.target[l] - gainLeft.current[l]) * k;
        if (gainRight.changed)
            for (int l = 0; l < 4; ++l)
                gainRight.current[l] += (gainRight.target[l] - gainRight.current[l]) * k;
        for (int b = 0; b < 3; ++b)
        {
            engine->busLeft[b][offset + i] += scratch[i][b] * gainLeft.current[b];
            engine->busRight[b][offset + i] += scratch[i][b] * gainRight.current[b];
        }
    }
    if (frames > 0)
    {
        const Lanes& last = scratch[frames - 1];
        lastOutputLeft = lastOutputRight = 0.0f;
        for (int b = 0; b < 4; ++b)
        {
            lastOutputLeft += last[b] * gainLeft.current[b];
            lastOutputRight += last[b] * gainRight.current[b];
        }
    }
}

// Render ----

bool VI6Voice::render(std::int32_t frames) noexcept
{
    std::int32_t offset = 0;
    if (startDelay > 0)
    {
        if (frames < startDelay)
        {
            startDelay -= frames;
            return true;
        }
        lastOutputLeft = lastOutputRight = 0.0f;
        offset = startDelay;
        startDelay = 0;
    }
    while (offset < frames)
    {
        const auto span = static_cast<std::int32_t>(std::min<std::int64_t>(frames - offset, tickCountdown));
        // renderSpan, split where a stored change comes due.
        fmScalingTarget = modulated(7);
        if (fmScalingTarget != fmScaling)
            fmScalingSmoothing = true;
        std::int32_t done = 0;
        while (done < span)
        {
            std::int32_t n = span - done;
            const bool changeDue = changePending && changeDelay > 0 && changeDelay <= n;
            if (changeDue)
                n = changeDelay;
            renderOperators(n);
            filterBlock(n);
            mixToBuses(offset + done, n);
            done += n;
            if (changePending && changeDelay > 0)
            {
                changeDelay -= n;
                if (changeDelay <= 0)
                {
                    changeDelay = 0;
                    changePending = 0;
                    state = 4;
                    if (restartChange)
                        startNote(storedEvent, *engine, 0);
                    else
                        retuneNote(storedEvent.data1, storedEvent.data2);
                }
            }
        }
        float lvl = 0.0f;
        for (int k = 0; k < 4; ++k)
            lvl = std::max(lvl, envelopes[k].stage == SegmentEnvelope::kRelease ? envelopes[k].level : 1.0f);
        if (player.increment != 0.0f && player.sample && player.sample->frames > 0)
            lvl = std::max(lvl, (1.0f - static_cast<float>(player.position) / static_cast<float>(player.sample->frames)) * layerGain);
        stealLevel = priority + lvl;
        level = lvl;
        engineLevel = state <= 1 ? lvl * 0.5f : lvl;
        if (!(lvl > 1e-8f))
        {
            player.releaseContent();
            return false;
        }
        offset += span;
        tickCountdown -= span;
        if (tickCountdown <= 0)
        {
            controlTick();
            tickCountdown = controlFrames;
        }
    }
    return true;
}
} // namespace Olvex::J5M::VI6

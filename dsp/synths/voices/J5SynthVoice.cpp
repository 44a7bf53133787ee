// The classic synth base's per-voice routines: note start, the refresh, the routes and the
// 32-frame control tick whose results the engines render from.

#include "dsp/synths/voices/J5Synth.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/UnitInterval.h"
#include "dsp/core/xvStreamInfo.h"
#include "dsp/synths/patch/J5EnvelopeTime.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
/** Gain loss at the sides of the pan law: 1 - 0.585786 |pan - 0.5| gives 0.707 at either side. */
constexpr float panLaw = 0.585786f;

/** Keeps an exponent finite and the result inside float range, whatever the routes summed. */
float limitedExp(float x, float lo, float hi) noexcept
{
    if (!(x >= lo))
        x = lo; // also NaN
    return std::exp(x < hi ? x : hi);
}

/** Envelope time inputs: destinations 7-10 (filter) and 11-14 (amplitude) feed the attack, hold,
    decay and release offsets. */
constexpr int timeStages[4] = {EnvelopeGenerator::attack, EnvelopeGenerator::hold, EnvelopeGenerator::decay,
                               EnvelopeGenerator::release};
} // namespace

float* J5Synth::sourcePointer(J5SynthVoice* v, int index) noexcept
{
    switch (index)
    {
    case ModMatrixRow::srcBusA: return &v->target[ModMatrixRow::dstBusA];
    case ModMatrixRow::srcBusB: return &v->target[ModMatrixRow::dstBusB];
    case ModMatrixRow::srcPitch: return &v->target[ModMatrixRow::dstPitch];
    case ModMatrixRow::srcAlternate: return &v->alternate;
    default: return index > 0 && index < ModMatrixRow::sourceCount ? &v->source[index] : &v->source[0];
    }
}

float* J5Synth::targetPointer(J5SynthVoice* v, int index) noexcept
{
    if (index > 0 && index < J5SynthVoice::targetCount)
        return &v->target[index];
    if (index >= J5SynthVoice::targetCount && index < destinationCount)
        if (float* extra = getExtraModTarget(v, index))
            return extra;
    return &v->target[0]; // the sink
}

void J5Synth::compileRoutes(J5SynthVoice* v) noexcept
{
    int n = 0;
    auto add = [&](int src, int mod, int dest, int code, float amount, float depth) {
        const float* modifier = mod > 0 && mod < ModMatrixRow::sourceCount ? sourcePointer(v, mod) : nullptr;
        ModMatrixRow::compileRoute(v->routes[n++], sourcePointer(v, src), modifier, targetPointer(v, dest), code,
                                   std::isfinite(amount) ? amount : 0.5f, std::isfinite(depth) ? depth : 0.0f);
    };
    add(settings.routingA[0], settings.routingA[1], settings.routingA[2], settings.routingA[3], settings.amountA,
        settings.depthA);
    add(settings.routingB[0], settings.routingB[1], settings.routingB[2], settings.routingB[3], settings.amountB,
        settings.depthB);
    const int active = std::min(modMatrix.getActiveCount(), ModMatrixRow::entryCount);
    for (int k = 0; k < active; ++k)
    {
        const ModMatrixRow::Entry& e = modMatrix.entry(k);
        add(e.source, e.modifier, e.destination, e.code, e.amount, e.shapedDepth);
    }
    v->routeCount = n;
    v->matrixCopy = modMatrix.getChangeCounter();
}

void J5Synth::evaluateRoutes(J5SynthVoice* v) noexcept
{
    for (int i = 0; i < v->routeCount; ++i)
        v->routes[i].run();
    v->target[0] = 0.0f;
}

void J5Synth::readSynthSources(J5SynthVoice* v) noexcept
{
    float* s = v->source;
    s[ModMatrixRow::srcPitchBend] = bendPosition;
    s[ModMatrixRow::srcAftertouch] = smoothPressure;
    s[ModMatrixRow::srcPolyPress] = v->pressure;
    s[ModMatrixRow::srcModWheel] = smoothWheel;
    s[ModMatrixRow::srcBreath] = breath;
    s[ModMatrixRow::srcWheel3] = wheel3;
    s[ModMatrixRow::srcFoot] = foot;
    s[ModMatrixRow::srcSustain] = sustainValue;
    s[ModMatrixRow::srcSoftPedal] = softPedal;
    for (int k = 0; k < 6; ++k)
        s[ModMatrixRow::srcKnob1 + k] = settings.knobs[k];
    s[ModMatrixRow::srcGate] = v->ampEnv.gate;
}

void J5Synth::prepareTargets(J5SynthVoice* v) noexcept
{
    float* t = v->target;
    t[ModMatrixRow::dstCutoff] =
        v->source[ModMatrixRow::srcFiltEnv] * v->filterEnvAmount + v->cutoffOffset + v->synthCutoff;
    t[ModMatrixRow::dstReso] = v->resonanceOffset + v->synthResonance;
    t[ModMatrixRow::dstAmp] = v->noteGain * v->synthLevel;
    t[ModMatrixRow::dstPan] = v->panBase + v->synthPan;
    for (int d = ModMatrixRow::dstFiltAttack; d <= ModMatrixRow::dstBusB; ++d)
        t[d] = 0.0f;
}

void J5Synth::updateVoice(J5SynthVoice* v) noexcept
{
    v->changeCopy = changeCounter;
    v->globalPitch = globalPitch;
    v->synthCutoff = smoothCutoff;
    v->synthResonance = resonance;
    v->synthLevel = smoothLevel;
    v->synthPan = smoothPan;
    v->filterEnvAmount = smoothEnvAmount;
    v->filterKeytrack = filterKeytrack;
    v->glideCoefficient = glideCoefficient;
    if (v->matrixCopy != modMatrix.getChangeCounter())
        compileRoutes(v);
    v->filterEnv.update();
    v->ampEnv.update();
    for (StepModulator& m : v->lfo)
        m.update();
}

void J5Synth::startVoice(J5SynthVoice* v, const xvEvent* e, bool glide) noexcept
{
    const int key = e->data1;
    const int semitones = e->intAt(8);
    float fine = e->floatAt(12);
    fine = std::isfinite(fine) ? fine : 0.0f;
    float gain = e->floatAt(16);

    // 1. Owner, key and constant sources.
    v->synth = this;
    v->note = key;
    v->state = stateHeld;
    v->controlGrid.reset(controlDivider);
    v->controlScale = controlScale;
    v->startDelay = 0;
    v->pressure = 0.0f;
    v->enginePitchOffset = 0.0f;
    v->alternate = 0.0f;
    std::fill(std::begin(v->source), std::end(v->source), 0.0f);
    std::fill(std::begin(v->target), std::end(v->target), 0.0f);
    float* s = v->source;
    s[ModMatrixRow::srcConstant] = 1.0f;
    s[ModMatrixRow::srcRandom] = randomBipolar();
    s[ModMatrixRow::srcLegato] = held.count() == 1 ? 0.0f : 1.0f;
    const float vel = static_cast<float>(e->data2 - 1) / 126.0f;
    s[ModMatrixRow::srcVel] = vel;
    v->offVelocity = 0.5f;
    s[ModMatrixRow::srcOffVel] = 0.5f;
    const float keyOffset = static_cast<float>(key + semitones - 60) * ln2Over12;
    s[ModMatrixRow::srcKey] = keyOffset;

    // 2. Pitch and glide.
    v->keyPitch = (static_cast<float>(key + semitones - 60) + fine) * ln2Over12 * pitchKeytrack;
    v->glidePitch = glide ? lastNotePitch : v->keyPitch;
    lastNotePitch = v->keyPitch;

    // 3. Note values.
    v->cutoffOffset = (vel - 1.0f) * filterVelSens;
    v->resonanceOffset = 0.0f;
    v->noteGain = std::isfinite(gain) ? gain : 0.0f;
    v->panBase = 0.5f;

    // 4. Envelopes.
    v->filterEnv = EnvelopeGenerator{};
    v->ampEnv = EnvelopeGenerator{};
    s[ModMatrixRow::srcFiltEnv] = v->filterEnv.start(&filterParams, vel, keyOffset);
    s[ModMatrixRow::srcAmpEnv] = v->ampEnv.start(&ampParams, vel, keyOffset);
    if (oneShotKey < key + semitones)
        v->ampEnv.setOneShot();

    // 5. LFOs.
    const bool firstNote = held.count() <= 1;
    v->lfo[0].start(patchLfo[0], firstNote);
    v->lfo[1].start(patchLfo[1], firstNote);
    v->lfo[2].start(&lfo3, firstNote);
    v->lfo[3].start(&lfo4, firstNote);

    // 6. Fresh routes: stateful operations start over.
    for (ModRoute& r : v->routes)
        r.operation = nullptr;
    v->matrixCopy = modMatrix.getChangeCounter() - 1;
    updateVoice(v);

    // 7. One evaluation decides the note-on delay.
    readSynthSources(v);
    v->target[ModMatrixRow::dstPitch] = v->glidePitch + v->globalPitch;
    prepareTargets(v);
    v->target[ModMatrixRow::dstDelay] = delay;
    evaluateRoutes(v);
    const float d = v->target[ModMatrixRow::dstDelay];
    if (d > 0.0f && streamInfo)
    {
        const double unit = delaySync ? 2.0 * streamInfo->samplesPerBeat : static_cast<double>(streamInfo->sampleRate);
        const double frames = static_cast<double>(J5EnvelopeTime::stageTime(std::min(d, 1.0f), 100.0f)) * unit;
        v->startDelay = static_cast<std::int32_t>(std::min(frames, 1.0e9));
    }

    // 8. Modulated attack times apply from the start.
    for (int k = 0; k < 4; ++k)
    {
        v->filterEnv.stageTimeOffsets[timeStages[k]] = v->target[ModMatrixRow::dstFiltAttack + k];
        v->ampEnv.stageTimeOffsets[timeStages[k]] = v->target[ModMatrixRow::dstAmpAttack + k];
    }
    if (v->target[ModMatrixRow::dstFiltAttack] != 0.0f)
        s[ModMatrixRow::srcFiltEnv] = v->filterEnv.start(&filterParams, vel, keyOffset);
    if (v->target[ModMatrixRow::dstAmpAttack] != 0.0f)
    {
        const bool oneShot = v->ampEnv.oneShot;
        s[ModMatrixRow::srcAmpEnv] = v->ampEnv.start(&ampParams, vel, keyOffset);
        v->ampEnv.oneShot = oneShot;
    }

    // 9. Initial gains.
    const float p = unitClamped(v->target[ModMatrixRow::dstPan]);
    const float amp = (1.0f - panLaw * std::fabs(p - 0.5f)) * s[ModMatrixRow::srcAmpEnv] * v->target[ModMatrixRow::dstAmp];
    v->pan = p;
    v->amp = amp;
    v->gainRight = p * amp;
    v->gainLeft = amp - v->gainRight;
    v->gainStepLeft = v->gainStepRight = 0.0f;
    v->pitchFactor = limitedExp(v->target[ModMatrixRow::dstPitch], -20.0f, 20.0f);
    v->pitchIncrement = v->pitchFactor * pitchReference;
}

void J5Synth::controlTick(J5SynthVoice* v) noexcept
{
    float* s = v->source;
    float* t = v->target;
    // 1. Envelopes.
    s[ModMatrixRow::srcFiltEnv] = v->filterEnv.advance();
    s[ModMatrixRow::srcAmpEnv] = v->ampEnv.advance();
    readSynthSources(v);
    // 2. Glide.
    v->glidePitch += (v->keyPitch - v->glidePitch) * v->glideCoefficient;
    t[ModMatrixRow::dstPitch] = v->glidePitch + v->globalPitch;
    // 3-5. Sums, cleared inputs, routes.
    prepareTargets(v);
    evaluateRoutes(v);
    for (int k = 0; k < 4; ++k)
    {
        v->filterEnv.stageTimeOffsets[timeStages[k]] = t[ModMatrixRow::dstFiltAttack + k];
        v->ampEnv.stageTimeOffsets[timeStages[k]] = t[ModMatrixRow::dstAmpAttack + k];
    }
    // 6. Results.
    const float pitch = t[ModMatrixRow::dstPitch];
    v->cutoff = limitedExp(v->filterKeytrack * pitch + t[ModMatrixRow::dstCutoff], -30.0f, 10.0f);
    v->pitchFactor = limitedExp(pitch + v->enginePitchOffset, -20.0f, 20.0f);
    v->pitchIncrement = v->pitchFactor * pitchReference;
    v->resonance = unitClamped(t[ModMatrixRow::dstReso]);
    v->pan = unitClamped(t[ModMatrixRow::dstPan]);
    // 7. Gains reach their targets at the end of the period.
    float amp = (1.0f - panLaw * std::fabs(v->pan - 0.5f)) * s[ModMatrixRow::srcAmpEnv] * t[ModMatrixRow::dstAmp];
    if (!std::isfinite(amp))
        amp = 0.0f;
    v->amp = amp;
    const float right = v->pan * amp;
    v->gainStepLeft = (amp - right - v->gainLeft) * v->controlScale;
    v->gainStepRight = (right - v->gainRight) * v->controlScale;
    // 8. LFOs; LFO 3 and 4 run faster or slower by their rate inputs.
    for (int i = 0; i < 4; ++i)
    {
        StepModulator& m = v->lfo[i];
        const float rateInput = i == 2 ? t[ModMatrixRow::dstLfo3Rate] : (i == 3 ? t[ModMatrixRow::dstLfo4Rate] : 0.0f);
        if (rateInput != 0.0f)
        {
            const float rate = m.rate;
            m.rate = rate * limitedExp(rateInput, -20.0f, 20.0f);
            s[ModMatrixRow::srcLfo1 + i] = m.advance();
            m.rate = rate;
        }
        else
            s[ModMatrixRow::srcLfo1 + i] = m.advance();
    }
}

void J5Synth::finishVoice(J5SynthVoice* v) noexcept
{
    if (unlinkVoice(v))
        returnVoice(v);
}
} // namespace Olvex::J5M

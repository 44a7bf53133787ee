#include "dsp/synths/modernanalog/ModernAnalogV2.h"

#include "dsp/core/J5Random.h"
#include "dsp/synths/voices/StepSequencerV2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{

/** The one-pole coefficient of the sequencer lanes for a corner of hz at the control rate. */
float mav2SequencerCoefficient(float hz, float internalHz) noexcept
{
    const float x = std::min(0.49f, 32.0f * hz / internalHz);
    return ((x * x - x) * 17.7f + 6.2831855f) * x;
}
} // namespace

// Construction ----

ModernAnalogV2::ModernAnalogV2(xvDSP_Parent* parentNode, xvStreamInfo* info) : xvDSP(parentNode, info)
{
    patchHost = J5PatchHost::get(parentNode);
    initParameters(parameterRows.rows(), rowCount, rowCount);
    if (patchHost)
        attach(patchHost);
    settingsBlock.voiceConfigurationChanged = false;
    setStreamInfo(info);
}

ModernAnalogV2::~ModernAnalogV2() { releaseAllVoices(); }

// Stream ----

void ModernAnalogV2::resetForStream() noexcept
{
    releaseAllVoices();
    lastStarted = nullptr;
    heldNotes.clear();
    sustainDown = false;
    sustainValue = 0.0f;
    controllers = ModernAnalogV2Controllers();
    rawBend = cc65Value = bendSemitones = pitchOffset = 0.0f;
    for (int k = 0; k < 2; ++k)
        seqControl[k] = seqControlTarget[k] = 0.0f;
    seqNote = seqVelocity = seqGate = 0.0f;
    seqLegato = false;
    matrixChangeCounter = 0;
    for (float& p : polyPressures)
        p = 0.5f;
    for (Declick& d : declick)
        d = Declick();
    resetMetersAndScope();
    shownVoiceCount.store(0, std::memory_order_relaxed);
}

bool ModernAnalogV2::setStreamInfo(xvStreamInfo* info)
{
    resetForStream();
    if (!info)
        return true;
    const int b = info->blockSize;
    if (b >= 1 && b != randomOutLength)
    {
        randomOut[0] = std::make_unique<float[]>(static_cast<std::size_t>(b));
        randomOut[1] = std::make_unique<float[]>(static_cast<std::size_t>(b));
        randomOutLength = b;
    }
    for (int k = 0; k < 2; ++k)
        if (randomOut[k])
            std::fill(randomOut[k].get(), randomOut[k].get() + randomOutLength, 0.0f);

    hostRate = info->sampleRate > 0.0f ? info->sampleRate : 44100.0f;
    internalHz = ModernAnalogV2Resampler::internalRate(hostRate, halfRate);
    resampler.setRates(hostRate, internalHz);
    xvDSP::setStreamInfo(info);

    const float t = 1.0f / internalHz;
    controlGrid.reset();
    seqGrid.reset();
    pitchBase = std::log(523.25116f * t);
    displayReload = static_cast<int>(internalHz) / 960;
    controlFraction = 32.0f * t;
    if (b >= 1 && controlFraction * static_cast<float>(b) > 1.0f)
        controlFraction = 1.0f / static_cast<float>(b);
    for (int k = 0; k < 2; ++k)
        seqCoefficient[k] = mav2SequencerCoefficient(seqSmoothingHz[k], internalHz);
    for (EnvelopeParams& e : settingsBlock.envelopes)
    {
        e.setSampleRate(internalHz / 32.0f);
        e.setParameter(19, 0.0f);
    }
    settingsBlock.controlPeriodSeconds = 32.0f * t;

    recall = true;
    for (std::int64_t row = 0; row < rowCount; ++row)
        setParameter(row, getParameter(row));
    recall = false;
    // Every voice is gone already: a flag left by the rows would free the voices of notes that
    // arrive before the first block.
    settingsBlock.voiceConfigurationChanged = false;

    const float calls = internalHz / 32.0f;
    lfoStates[0].start(settingsBlock.lfos[0], true, true, calls, 120.0, 0.0);
    lfoStates[1].start(settingsBlock.lfos[1], true, true, calls, 120.0, 0.0);
    lfoStates[2].start(settingsBlock.vibrato, true, true, calls, 120.0, 0.0);
    for (int k = 0; k < 2; ++k)
    {
        modLfoStates[k].start(settingsBlock.modLfos[k], true, true, calls, 120.0, 0.0);
        randomStates[k].start(settingsBlock.randoms[k], true, true, calls, 120.0, 0.0);
    }
    tempoBpm = info->tempo;
    beatsPerHostSample = info->beatsPerSample;
    beatsPerInternalSample = beatsPerHostSample * static_cast<double>(hostRate / internalHz);
    resetMetersAndScope();
    click.setRate(internalHz);
    return true;
}

void ModernAnalogV2::tempoChanged(std::int32_t mask, double) noexcept
{
    if (!streamInfo)
        return;
    if (mask & xvTempoChange::tempo)
        for (EnvelopeParams& e : settingsBlock.envelopes)
            e.setTempo(static_cast<float>(2.0 * streamInfo->samplesPerBeat / internalHz));
    tempoBpm = streamInfo->tempo;
    beatsPerHostSample = streamInfo->beatsPerSample;
    beatsPerInternalSample = beatsPerHostSample * static_cast<double>(hostRate / internalHz);
}

// Parameters ----

void ModernAnalogV2::setParameter(std::int64_t index, float normalised) noexcept
{
    if (index < 0 || index >= rowCount)
        return;
    const float v = std::isfinite(normalised) ? std::clamp(normalised, 0.0f, 1.0f) : getParameter(index);
    xvDSP::setParameter(index, v);
    settingsBlock.apply(static_cast<int>(index), v, *this);
}

const xvParameterInfo* ModernAnalogV2::getParameterInfo(std::int64_t index) const noexcept
{
    return parameterRows.getParameterInfo(index, settingsBlock);
}

bool ModernAnalogV2::isTempoSyncable(std::int64_t index) const noexcept { return ModernAnalogV2Parameters::isTempoSyncable(index); }

const char* ModernAnalogV2::getOscParameterLabel(int oscillator, int k) const noexcept
{
    return ModernAnalogV2Parameters::getOscParameterLabel(oscillator, k, settingsBlock);
}

void ModernAnalogV2::idle()
{
    settingsBlock.applyDeferredRoutes(*this);
    for (int which = 0; which < 2; ++which)
    {
        PatternLoad& load = patternLoads[which];
        if (load.ready.load(std::memory_order_acquire))
            continue; // the audio thread has not taken the last one yet: ask again next time
        if (const char* name = load.requested.exchange(nullptr, std::memory_order_acq_rel))
            if (patterns.read(which, name, load.pattern))
                load.ready.store(true, std::memory_order_release);
    }
    xvDSP::idle();
}

void ModernAnalogV2::applyLoadedPatterns() noexcept
{
    for (int which = 0; which < 2; ++which)
    {
        PatternLoad& load = patternLoads[which];
        if (!load.ready.load(std::memory_order_acquire))
            continue;
        // Applied as a recall, so the step rows keep the preset rather than making it "Custom".
        const bool wasRecalling = recall;
        recall = true;
        for (int n = 0; n <= ModernAnalogV2Patterns::lastLineNumber; ++n)
            if (load.pattern.present[n])
                setParameterFromEngine(ModernAnalogV2Patterns::firstRow[which] + n, load.pattern.values[n]);
        recall = wasRecalling;
        load.ready.store(false, std::memory_order_release);
    }
}

void ModernAnalogV2::notifyParameterDisplay(int row, float value) noexcept
{
    if (observer)
        observer->notify(this, xvObserver::parameterSet, row, nullptr, 0, value);
}

void ModernAnalogV2::setMpeZone(bool upperZone, int channels) noexcept
{
    if (patchHost)
        patchHost->setMpeZone(upperZone, channels);
}

void ModernAnalogV2::setMpeBendRange(int semitones) noexcept
{
    if (patchHost)
        patchHost->setMpeBendRange(semitones);
}

void ModernAnalogV2::setPatchHostParameter(int row, float value) noexcept
{
    if (patchHost)
        patchHost->setPatchParameter(row, value);
}

void ModernAnalogV2::loadModLfoPattern(int which, const char* presetName) noexcept
{
    if (which == 0 || which == 1)
        patternLoads[which].requested.store(presetName, std::memory_order_release);
}

// Block processing ----

void ModernAnalogV2::process(float**, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!out || !out[0] || !out[1] || frames <= 0 || offset < 0)
        return;
    applyLoadedPatterns();
    controllers.step();
    if (settingsBlock.voiceConfigurationChanged)
    {
        releaseAllVoices();
        lastStarted = nullptr;
        heldNotes.clear();
        settingsBlock.voiceConfigurationChanged = false;
    }
    chunkSongPosition = streamInfo ? streamInfo->songPosition : 0.0;
    if (voices && flags)
        *flags &= ~xvProcessFlags::outputSilent;
    float* left = out[0] + offset;
    float* right = out[1] + offset;
    if (halfRate)
        resampler.process([this](float* l, float* r, int count) { renderInternal(l, r, count); }, left, right,
                          static_cast<int>(frames));
    else
        renderInternal(left, right, static_cast<int>(frames));
    updateMeterVoice();
    shownVoiceCount.store(voiceCount, std::memory_order_relaxed);
    runClick(out, frames, offset, flags);
    if (flags && (voices || click.current > 0.0f))
        *flags &= ~(xvProcessFlags::inputSilent | xvProcessFlags::outputUnset);
}

void ModernAnalogV2::renderInternal(float* left, float* right, int frames) noexcept
{
    // The random-output buffers hold one block; longer calls (and the half-rate spans) render in
    // pieces that fit them.
    const int chunk = randomOutLength > 0 ? randomOutLength : 1;
    for (int done = 0; done < frames;)
    {
        const int n = std::min(chunk, frames - done);
        renderChunk(left + done, right + done, n);
        chunkSongPosition += static_cast<double>(n) * beatsPerInternalSample;
        done += n;
    }
}

void ModernAnalogV2::tickEngineModulators(double songPosition) noexcept
{
    for (SyncLfo::State& s : lfoStates)
        s.tick(tempoBpm);
    for (ModLfo::State& s : modLfoStates)
        s.tick(songPosition, tempoBpm);
    for (RandomModulator::State& s : randomStates)
        s.tick(songPosition, tempoBpm);
}

void ModernAnalogV2::renderChunk(float* left, float* right, int n) noexcept
{
    float* r1 = randomOut[0].get();
    float* r2 = randomOut[1].get();
    for (int i = 0; i < n; ++i)
    {
        if (controlGrid.frameStartsCell())
        {
            tickEngineModulators(chunkSongPosition + static_cast<double>(i) * beatsPerInternalSample);
        }
        if (r1 && i < randomOutLength)
        {
            r1[i] = randomStates[0].output();
            r2[i] = randomStates[1].output();
        }
    }
    for (J5Voice* v = voices; v;)
    {
        J5Voice* next = v->nextOfUser;
        if (!renderVoice(v, left, right, n))
            unlinkAndFree(v);
        v = next;
    }
    runDeclick(left, right, n);
    for (int i = 0; i < n; ++i)
        if (seqGrid.frameStartsCell())
        {
            for (int k = 0; k < 2; ++k)
                seqControl[k] += (seqControlTarget[k] - seqControl[k]) * seqCoefficient[k];
        }
}

void ModernAnalogV2::runDeclick(float* left, float* right, int n) noexcept
{
    for (Declick& d : declick)
    {
        if (d.done)
            continue;
        if (std::fabs(d.left) < 1e-8f && std::fabs(d.right) < 1e-8f)
        {
            d.left = d.right = 0.0f;
            d.done = true;
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            d.left *= d.decay;
            d.right *= d.decay;
            left[i] += d.left;
            right[i] += d.right;
        }
        if (std::fabs(d.left) < 1e-8f && std::fabs(d.right) < 1e-8f)
        {
            d.left = d.right = 0.0f;
            d.done = true;
        }
    }
}

void ModernAnalogV2::addDeclick(int entry, const float* pair) noexcept
{
    if (entry < 0 || entry >= declickEntries)
        return;
    Declick& d = declick[entry];
    d.left += pair[0];
    d.right += pair[1];
    d.decay = 0.99f;
    d.done = false;
}

void ModernAnalogV2::updateMeterVoice() noexcept
{
    if (!voices)
        return;
    if (lastStarted && lastStarted->state > 3)
        return;
    J5Voice* newest = nullptr;
    for (J5Voice* v = voices; v; v = v->nextOfUser)
        if (!newest || noteSerialOf(v) > noteSerialOf(newest))
            newest = v;
    lastStarted = newest;
}

void ModernAnalogV2::runClick(float** out, std::int64_t frames, std::int64_t offset, std::uint64_t* flags) noexcept
{
    if (!click.requested && !(click.current > 0.0f))
        return;
    // Hosts with a third channel mix it into left and right themselves (flag 0x40); a stereo
    // host gets the click added here, so it never writes past the buffers it was given.
    const bool thirdChannel = streamInfo && streamInfo->outputChannels >= 3 && out[2];
    if (thirdChannel)
    {
        float* c = out[2] + offset;
        std::fill(c, c + frames, 0.0f);
        click.process(c, static_cast<int>(frames));
        if (flags)
            *flags |= xvProcessFlags::addChannel3;
        return;
    }
    float buffer[256];
    for (std::int64_t done = 0; done < frames;)
    {
        const int n = static_cast<int>(std::min<std::int64_t>(256, frames - done));
        std::fill(buffer, buffer + n, 0.0f);
        if (!click.process(buffer, n))
            break;
        for (int i = 0; i < n; ++i)
        {
            out[0][offset + done + i] += buffer[i];
            out[1][offset + done + i] += buffer[i];
        }
        done += n;
    }
}

// Voice release ----

void ModernAnalogV2::unlinkAndFree(J5Voice* voice) noexcept
{
    if (voice == lastStarted)
        lastStarted = nullptr;
    if (unlinkVoice(voice))
        returnVoice(voice);
}

void ModernAnalogV2::releaseVoice(J5Voice* voice, float* pair) noexcept
{
    if (!voice)
        return;
    if (pair)
    {
        pair[0] = voice->getLastOutputLeft();
        pair[1] = voice->getLastOutputRight();
    }
    voice->state = 0;
    unlinkAndFree(voice);
}

void ModernAnalogV2::stealVoice(J5Voice* voice, float* outputSum) noexcept
{
    if (!voice)
        return;
    if (outputSum)
    {
        outputSum[0] += voice->getLastOutputLeft();
        outputSum[1] += voice->getLastOutputRight();
    }
    voice->state = 0;
    unlinkAndFree(voice);
}

float ModernAnalogV2::randomDelayFraction(int member) noexcept
{
    float& s = delayScale;
    float* r = delayDraw; // r3, r4, r7, r8
    switch (member)
    {
    case 2:
        s = 0.5f * randomUnipolar() + 0.75f;
        return s;
    case 3:
        r[0] = randomUnipolar();
        return (0.75f - 0.625f * r[0]) * s;
    case 4:
        r[1] = randomUnipolar();
        return (0.25f + 0.125f * r[1]) * s;
    case 5:
        return (0.125f + 0.625f * r[0]) * s;
    case 6:
        return (0.375f - 0.125f * r[1]) * s;
    case 7:
        r[2] = randomUnipolar();
        return (0.875f - 0.8125f * r[2]) * s;
    case 8:
        r[3] = randomUnipolar();
        return (0.625f - 0.4375f * r[3]) * s;
    case 9:
        return (0.0625f + 0.8125f * r[2]) * s;
    case 10:
        return (0.1875f + 0.4375f * r[3]) * s;
    default:
        return 0.0f;
    }
}

// Voice-facing lookups ----

float ModernAnalogV2::engineRandomValue(int which, int frame) const noexcept
{
    const int k = which & 1;
    if (frame < 0 || frame >= randomOutLength || !randomOut[k])
        return randomStates[k].output();
    return randomOut[k][frame];
}

void ModernAnalogV2::setEngineRandomRateModulation(int which, float amount) noexcept
{
    randomStates[which & 1].setRateModulation(amount);
}

float ModernAnalogV2::getRawController(int number) const noexcept
{
    switch (number)
    {
    case 2: return cc2;
    case 3: return cc3;
    case 4: return cc4;
    case 64: return sustainValue;
    case 65: return cc65Value;
    case 67: return cc67;
    default: return 0.0f;
    }
}

// Voice-facing lookups ----

double ModernAnalogV2::songPosition() const noexcept
{
    if (const StepSequencerV2* seq = attachedSequencer(); seq && seq->runsOnOwnClock())
        return seq->clockPosition();
    return chunkSongPosition;
}

float ModernAnalogV2::controller(Controller which) const noexcept
{
    if (which >= wheel && which <= pitchBend)
        return controllers.smoothed[which];
    return which == cc65 ? cc65Value : 0.0f;
}

const SyncLfo::State* ModernAnalogV2::otherVoiceLfo(const ModernAnalogV2Voice& asking, Lfo which) const noexcept
{
    for (const J5Voice* v = voices; v; v = v->nextOfUser)
        if (v != &asking && v->state > 0)
            return &static_cast<const Voice*>(v)->lfos[which == lfo2 ? 1 : 0];
    return nullptr;
}

const ModLfo::State* ModernAnalogV2::otherVoiceModLfo(const ModernAnalogV2Voice& asking, int which) const noexcept
{
    for (const J5Voice* v = voices; v; v = v->nextOfUser)
        if (v != &asking && v->state > 0)
            return &static_cast<const Voice*>(v)->modLfos[which & 1];
    return nullptr;
}

const RandomModulator::State* ModernAnalogV2::unisonPartnerRandom(const ModernAnalogV2Voice& asking, int which) const noexcept
{
    if (!settingsBlock.unison)
        return nullptr;
    for (const J5Voice* v = voices; v; v = v->nextOfUser)
        if (v != &asking && v->state > 0 && static_cast<const Voice*>(v)->noteSerial == asking.noteSerial)
            return &static_cast<const Voice*>(v)->randoms[which & 1];
    return nullptr;
}

// Voice operations ----
// The voice keeps its level in J5Voice::level; the pool's quietest-voice searches read
// stealLevel, so the engine copies it after every call that changes it.

void ModernAnalogV2::startVoice(J5Voice* raw, const xvEvent& e, bool glide, int member, int code, int kind) noexcept
{
    Voice* v = pool ? raw->adopt<Voice>(pool->getVoiceSize()) : nullptr;
    if (!v)
    {
        // The pool's blocks are too small for this voice: it is handed back unused.
        if (raw == lastStarted)
            lastStarted = nullptr;
        raw->state = 0;
        unlinkAndFree(raw);
        return;
    }
    v->start(e, *this, glide, member, code, kind);
    v->stealLevel = v->level;
}

bool ModernAnalogV2::renderVoice(J5Voice* voice, float* left, float* right, int frames) noexcept
{
    Voice* v = asVoice(voice);
    const bool sounding = v->render(left, right, frames);
    v->stealLevel = v->level;
    return sounding;
}

void ModernAnalogV2::releaseProcedure(J5Voice* voice, bool force, float velocity) noexcept
{
    Voice* v = asVoice(voice);
    v->state = Voice::stateReleased;
    if (!force && v->releaseVelocity >= 0.0f)
        v->releaseVelocity = velocity;
    v->level = v->priority + 1.0f + v->totalGain();
    v->stealLevel = v->level;
    v->releaseEnvelopes(force);
}

void ModernAnalogV2::legatoNoteChange(J5Voice* voice, const xvEvent& target, bool glide) noexcept
{
    asVoice(voice)->legatoChange(target, glide);
}

std::int32_t ModernAnalogV2::unisonKindOf(const J5Voice* v) noexcept { return static_cast<const Voice*>(v)->unisonKind; }
std::int32_t ModernAnalogV2::noteSerialOf(const J5Voice* v) noexcept { return static_cast<const Voice*>(v)->noteSerial; }
float ModernAnalogV2::releaseVelocityOf(const J5Voice* v) noexcept { return static_cast<const Voice*>(v)->releaseVelocity; }

void ModernAnalogV2::setPerNoteBend(J5Voice* v, float logBend) noexcept { asVoice(v)->mpeBend = logBend; }

void ModernAnalogV2::setPerNoteValue(J5Voice* voice, int selector, float value) noexcept
{
    Voice* v = asVoice(voice);
    if (selector == 0)
    {
        v->pressure = value;
        v->pressureReceived = true;
    }
    else if (selector == 1)
    {
        v->controllerValue = value;
        v->controllerReceived = true;
    }
}

// Meters ----
// How far modulation moves each control of the meter voice from its setting (keys 1106-1174).

void ModernAnalogV2::writeMeters(const ModernAnalogV2Voice& v) noexcept
{
    using P = ModernAnalogV2Parameters;
    using V = ModernAnalogV2Voice;
    const ModernAnalogV2Settings& s = settingsBlock;
    auto put = [this](int key, float value) { setMeter(key - firstMeterKey, std::isfinite(value) ? value : 0.0f); };
    auto on = [this](int row) { return getParameter(row) > 0.5f; };
    for (int k = 0; k < 4; ++k)
        put(1106 + k, (v.source(V::srcMacro1 + k) - s.macros[k]) * 0.5f);
    for (int f = 0; f < 2; ++f)
    {
        // n = ln(f / 20) / ln(40000 / 20), rebuilt from the voice's cutoff terms.
        const ModernAnalogV2Settings::Filter& fs = s.filters[f];
        const float amount = v.destination(V::dstFilt1Env + f);
        float e = (amount * amount * amount * amount + amount) * 3.80045f;
        e = fs.envelopeInvert ? -e : e;
        const int env = std::clamp(v.filterEnv[f], 0, 2);
        const float extra = fs.keyTracking * v.glidePitch[0] + fs.velocityAmount * (v.source(V::srcVelo) - 1.0f) +
                            e * v.source(V::srcEnv1 + env) + v.destination(V::dstCutoff1 + f) + v.destination(V::dstCutoff) +
                            v.fixed[V::fixedCutoff1 + f];
        const float n = v.cutoff[f] + extra / 7.6009f;
        put(1110 + f, n - getParameter(f == 0 ? P::filter1Cutoff : P::filter2Cutoff));
    }
    for (int k = 0; k < 6; ++k)
    {
        put(1112 + k, v.destination(V::dstOsc1P1 + k) - s.oscillators[0].model[k]);
        put(1118 + k, v.destination(V::dstOsc2P1 + k) - s.oscillators[1].model[k]);
    }
    const int levelRows[8] = {P::level1, P::sub1, P::ringMod, P::noise, P::level2, P::sub2, P::filtFdbk, P::postLevel};
    const int onRows[8] = {P::osc1On, P::sub1On, P::ringOn, P::noiseOn, P::osc2On, P::sub2On, P::filtFdbkOn, P::postOn};
    const int sourceOf[8] = {ModernAnalogV2Settings::osc1, ModernAnalogV2Settings::sub1, ModernAnalogV2Settings::ring,
                             ModernAnalogV2Settings::noise, ModernAnalogV2Settings::osc2, ModernAnalogV2Settings::sub2,
                             ModernAnalogV2Settings::filterFeedback, -1};
    const int levelDst[8] = {V::dstOsc1Mix, V::dstSub1Mix, V::dstRingMix, V::dstNoiseMix,
                             V::dstOsc2Mix, V::dstSub2Mix, V::dstFiltFdbkMix, V::dstPostMix};
    for (int k = 0; k < 8; ++k)
    {
        if (!on(onRows[k]))
        {
            put(1124 + k, 0.0f);
            continue;
        }
        const float m = v.destination(levelDst[k]);
        const float gain = sourceOf[k] >= 0 ? s.sourceGain[sourceOf[k]] : s.postLevel;
        const float x = m * gain;
        put(1124 + k, (k == 6 ? x / 16.0f : std::sqrt(std::max(0.0f, x))) - getParameter(levelRows[k]));
    }
    for (int k = 0; k < 7; ++k)
        put(1132 + k, v.destination(V::dstOsc1Pan + k) - s.sourcePan[k]);
    put(1139, v.destination(V::dstUnisonDetune) - s.unisonDetune);
    put(1140, v.destination(V::dstUnisonDelay) - s.unisonDelay);
    put(1141, v.destination(V::dstUnisonSpread) - s.unisonSpread);
    put(1142, v.destination(V::dstReso1) - s.filters[0].resonance);
    put(1143, v.destination(V::dstReso2) - s.filters[1].resonance);
    put(1144, v.destination(V::dstFilt1Env) - s.filters[0].envelopeAmount);
    put(1145, v.destination(V::dstFilt2Env) - s.filters[1].envelopeAmount);
    put(1146, v.destination(V::dstSvfMode) - s.svfMode);
    put(1147, v.destination(V::dstSvfBpx) - s.svfBandPass);
    put(1148, v.destination(V::dstFilt1Click) - s.initialClick);
    for (int f = 0; f < 2; ++f)
    {
        const float x = v.destination(V::dstFilt1Mix + f) * 0.5f * s.filters[f].postGain;
        put(1149 + f, on(f == 0 ? P::filt1On : P::filt2On)
                          ? std::sqrt(std::max(0.0f, x)) - getParameter(f == 0 ? P::filter1Post : P::filter2Post)
                          : 0.0f);
        put(1151 + f, v.destination(V::dstFilt1Pan + f) - s.filters[f].pan);
    }
    put(1153, s.fmAmount - v.destination(V::dstO2Fm));
    put(1154, v.destination(V::dstFiltFdbkHp) - s.feedbackHighPass);
    const int rateRows[6] = {P::lfo1Rate, P::lfo2Rate, P::mod1Preset + 2, P::mod2Preset + 2, P::rand1Rate, P::rand2Rate};
    for (int k = 0; k < 6; ++k)
    {
        const float x = v.rateModulation[k];
        const float value = getParameter(rateRows[k]);
        put(1155 + k, x > 0.0f ? x * (1.0f - value) : x * value);
    }
    for (int k = 0; k < 3; ++k)
    {
        put(1161 + k, v.destination(V::dstEnv1Att + 3 * k) - s.envelopeRaw[k].attack);
        put(1164 + k, v.destination(V::dstEnv1Dec + 3 * k) - s.envelopeRaw[k].decay);
        put(1167 + k, v.destination(V::dstEnv1Rel + 3 * k) - s.envelopeRaw[k].release);
    }
    put(1170, v.destination(V::dstEnv1Del) - s.envelopeRaw[0].delay);
    put(1171, v.destination(V::dstEnv3Del) - s.envelopeRaw[2].delay);
    put(1172, std::sqrt(std::max(0.0f, v.destination(V::dstAmp) * 0.666667f * s.masterGain)) - getParameter(P::masterVol));
    for (int k = 0; k < 2; ++k)
    {
        const float r = v.destination(V::dstPitch) * v.destination(k == 0 ? V::dstOsc1Pitch : V::dstOsc2Pitch);
        const float t = getParameter(k == 0 ? P::tune1 : P::tune2);
        const float semis = r > 0.0f ? std::log(r) / 0.057762265f : 0.0f;
        put(1173 + k, std::clamp(semis / 48.0f + t, 0.0f, 1.0f) - t);
    }
    setMeterStep(0, v.modLfos[0].currentStep());
    setMeterStep(1, v.modLfos[1].currentStep());
}
} // namespace Olvex::J5M

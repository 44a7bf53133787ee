#include "dsp/synths/modernanalog/ModernAnalogV2Voice.h"

#include "dsp/core/J5Random.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Settings.h"
#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
using MavMixer = ModernAnalogV2Mixer;
using MavSettings = ModernAnalogV2Settings;
using MavVoice = ModernAnalogV2Voice;

constexpr int voiceDestinationSlot(int destination) noexcept { return ModernAnalogV2Modulation::firstDestinationSlot + destination; }
constexpr int voiceControlSlot(int control) noexcept { return ModernAnalogV2Modulation::firstControlSlot + control; }

float voiceClamp(float x, float lo, float hi) noexcept { return x < lo ? lo : (x > hi ? hi : x); }

constexpr float voiceLnTwenty = 2.9957323f;          // ln 20: the lowest filter cutoff
constexpr float voiceLnMiddleC = 6.2600489f;         // ln 523.2512: twice middle C
constexpr float voiceCutoffRange = 7.6009f;          // ln 20000 - ln 20
constexpr float voiceLevelEpsilon = 1e-6f;

/** Control sources in item order ("None|Macro1..4|Velo|Key|Wheel|AT|Expr|Env 1..3|Slope|LFO 1|LFO 2|
    Mod LFO 1|Mod LFO 2") as source slots. */
constexpr std::int8_t voiceControlSourceSlots[ModernAnalogV2Modulation::controlSourceCount] = {
    MavVoice::srcNone, MavVoice::srcMacro1, MavVoice::srcMacro2, MavVoice::srcMacro3, MavVoice::srcMacro4, MavVoice::srcVelo, MavVoice::srcKey,
    MavVoice::srcWheel, MavVoice::srcAt, MavVoice::srcExpr, MavVoice::srcEnv1, MavVoice::srcEnv2, MavVoice::srcEnv3, MavVoice::srcSlope, MavVoice::srcLfo1,
    MavVoice::srcLfo2, MavVoice::srcModLfo1, MavVoice::srcModLfo2};

/** The smoothed level quantities in ModernAnalogV2Mixer::Level order. */
void voiceLevelTargets(const MavSettings& s, float* t) noexcept
{
    t[MavMixer::levelOsc1] = s.sourceGain[MavSettings::osc1];
    t[MavMixer::levelOsc2] = s.sourceGain[MavSettings::osc2];
    t[MavMixer::levelRing] = s.sourceGain[MavSettings::ring];
    t[MavMixer::levelSub1] = s.sourceGain[MavSettings::sub1];
    t[MavMixer::levelSub2] = s.sourceGain[MavSettings::sub2];
    t[MavMixer::levelNoise] = s.sourceGain[MavSettings::noise];
    t[MavMixer::levelFeedback] = s.sourceGain[MavSettings::filterFeedback];
    t[MavMixer::levelPost] = s.postLevel;
    t[MavMixer::levelFilterOut1] = s.filters[0].outputGain;
    t[MavMixer::levelFilterOut2] = s.filters[1].outputGain;
    t[MavMixer::levelFilter1Post] = s.filters[0].postGain;
    t[MavMixer::levelFilter2Post] = s.filters[1].postGain;
    t[MavMixer::levelMaster] = s.masterGain;
}
} // namespace

// Start ----

void ModernAnalogV2Voice::readSlopeSettings(const ModernAnalogV2Settings& s) noexcept
{
    slope.initLevel = s.slopeInitialLevel;
    slope.attack = s.slopeAttackMs;
    slope.time1 = s.slope1Time;
    slope.falling1 = s.slope1Falling != 0;
    slope.time2 = s.slope2Time;
    slope.falling2 = s.slope2Falling != 0;
}

void ModernAnalogV2Voice::start(const xvEvent& event, Host& host, bool legato, int member, int code,
                                int kind) noexcept
{
    const MavSettings& s = host.settings();
    // 1. Identity, counters and rates.
    engine = &host;
    note = event.data1;
    noteSerial = host.noteCounter();
    unisonMember = member < 0 ? 0 : (member > 10 ? 10 : member);
    glideCode = code;
    unisonKind = kind;
    state = stateHeld;
    level = static_cast<float>(state) + priority + 1.0f;
    glideElapsed = 0.0f;
    mpeBend = 0.0f;
    pressure = 0.0f;
    controllerValue = 0.5f;
    pressureReceived = controllerReceived = false;
    controlGrid.reset();
    displayCountdown = 1;
    fs = host.internalRate() > 0.0f ? host.internalRate() : 48000.0f;
    controlReciprocal = 1.0f / static_cast<float>(controlPeriod);
    displayReload = static_cast<int>(fs) / 960;
    displayReload = displayReload > 0 ? displayReload : 1;
    smoothCoefficient = smoothingCoefficient(10.0f * static_cast<float>(controlPeriod), fs);
    firstTick = true;
    samplePosition = 0;
    for (float& v : slots)
        v = 0.0f;
    lastOutputLeft = lastOutputRight = 0.0f;

    // 2.-6. Note-Alt, first note, velocity and key.
    slots[srcNoteAlt] = (noteSerial & 1) != 0 ? 1.0f : -1.0f;
    firstNote = host.heldNoteCount() == 1;
    int velocity = event.data2;
    velocity = velocity < 1 ? 1 : (velocity > 127 ? 127 : velocity);
    slots[srcVelo] = static_cast<float>(velocity - 1) / 126.0f;
    key = static_cast<float>(note + event.intAt(8) + s.globalTranspose);
    slots[srcKey] = (key - 60.0f) / 60.0f;

    // 7. Velocity amplitude factor: (1 + x) x, 1.0 at full velocity.
    const float vta = s.velocityToAmp;
    const float x = 0.0048664f * (127.0f * (1.0f - vta) + static_cast<float>(velocity) * vta);
    velocityFactor = (1.0f + x) * x;

    // 8. Target pitches and the glide start.
    const float P = (key - 60.0f + event.floatAt(12)) * semitone;
    target[0] = P;
    target[1] = s.oscillators[0].pitchTracking * P;
    target[2] = s.oscillators[1].pitchTracking * P;
    Host::GlideReference& ref = host.glideReference();
    if (legato)
        glideFrom[0] = ref.note, glideFrom[1] = ref.osc1, glideFrom[2] = ref.osc2;
    else
        glideFrom[0] = target[0], glideFrom[1] = target[1], glideFrom[2] = target[2];
    if (code == 1 && host.currentVoice() == this)
        ref.note = target[0], ref.osc1 = target[1], ref.osc2 = target[2];
    for (int i = 0; i < 3; ++i)
        glidePitch[i] = glideFrom[i];

    // 9. Glide settings.
    seqLegato = s.glideMode == 2;
    glideCurve = s.glideShape;
    glideRateMode = s.glideRateMode && !seqLegato;
    if (glideRateMode)
        glideDuration = s.glideRate > 0.0f ? std::fabs(target[0] - glideFrom[0]) / 0.6931472f / s.glideRate : 0.0f;
    else
        glideDuration = s.glideTime;

    // 10. Unison detune offsets (scaled by "Unison Detune" at every tick).
    unisonOffset[0] = semitone * detuneTable[unisonMember];
    unisonOffset[1] = semitone * detuneTable2[unisonMember];

    // 11.-12. Envelopes, destination bases, routes, macros and fixed routes.
    for (EnvelopeGenerator& e : envelopes)
        e = EnvelopeGenerator{};
    for (int k = 0; k < 4; ++k)
        macros[k] = s.macros[k];
    smoothEngineValues(s, true);
    resetDestinations(s);
    ModernAnalogV2Modulation::refreshActiveRoutes(s.routes, s.groupSwitches, routes);
    seenMatrixCount = s.matrixChangeCount;
    fixedRoutes[0] = s.wheelDirect ? setupFixedRoute(s.wheelTarget) : FixedRoute{};
    fixedRoutes[1] = s.pressureDirect ? setupFixedRoute(s.pressureTarget) : FixedRoute{};
    fixedRoutes[2] = s.mpePressureOn ? setupFixedRoute(s.mpePressureTarget) : FixedRoute{};
    fixedRoutes[3] = s.mpeControllerOn ? setupFixedRoute(s.mpeControllerTarget) : FixedRoute{};

    // 13. Macro-controlled attacks and unison delay take effect for this note.
    for (int i = 0; i <= routes.highest; ++i)
    {
        const ModernAnalogV2Modulation::Route& r = s.routes[i];
        if (!routes.active[i] || r.source < srcMacro1 || r.source > srcMacro4)
            continue;
        if (r.destination != dstUnisonDelay && r.destination != dstEnv1Att && r.destination != dstEnv2Att &&
            r.destination != dstEnv3Att)
            continue;
        float& d = slots[voiceDestinationSlot(r.destination)];
        d = ModernAnalogV2Modulation::applyRoute(r.routeClass, d, r.depth, slots[r.source]);
    }

    // 14. Attack times (and delays of envelopes 1 and 3), then the envelopes start.
    writeEnvelopeTimes(false);
    // The key pitch in natural-log units, as the envelopes' key tracking expects.
    const float keyPitch = (key - 60.0f) * semitone;
    for (int k = 0; k < 3; ++k)
        slots[srcEnv1 + k] = envelopes[k].start(&host.envelopeParams(k), slots[srcVelo], keyPitch);

    // 15. Unison start delay.
    const float d = slots[voiceDestinationSlot(dstUnisonDelay)];
    float u = delayTable[unisonMember];
    if (s.unisonRandomDelay > 0.005f)
    {
        const float r = s.unisonRandomDelay;
        u = (1.0f - r) * u + r * host.randomDelayFraction(unisonMember);
    }
    startDelay = static_cast<int>(0.5f * d * d * fs * u);

    // 16. Mixer, filters and routing.
    MavMixer::StartSettings ms;
    ms.sampleRate = fs;
    ms.filter1Input = s.filters[0].input;
    ms.filter2Input = s.filters[1].input;
    ms.filter1Mode = s.filters[0].mode;
    ms.filter2Mode = s.filters[1].mode;
    ms.feedbackTap = s.feedbackSource;
    ms.filter1Analog = s.analogPair[0] >= 1.0f;
    mixer.start(ms);
    smoothedPolyPressure = host.polyPressure(note);
    for (int f = 0; f < 2; ++f)
        cutoff[f] = s.filters[f].cutoff, cutoffCoefficient[f] = 0.0f;

    // 17. Modulators.
    startModulators(s);

    // 18. Spike envelope.
    spikeMs = 0.0f;
    spikePeriods[0] = spikePeriods[1] = 0.0f;
    slots[srcSpike] = 1.0f;

    // 19. Initial pitches and amplitude.
    const float bend = host.pitchBendOffset();
    float startPitch[2];
    for (int k = 0; k < 2; ++k)
    {
        startPitch[k] = s.oscillators[k].pitchTracking * bend + glideFrom[1 + k];
        ratio[k] = std::exp(startPitch[k] + voiceLnMiddleC - std::log(fs));
        frequency[k] = 0.0f;
    }
    gain = velocityFactor * slots[srcEnv2];
    gainL = gainR = 0.5f * gain;
    gainStepL = gainStepR = 0.0f;

    // 20. Slope envelope.
    readSlopeSettings(s);
    slope.begin();

    // 21. Oscillators.
    for (int k = 0; k < 2; ++k)
    {
        const MavSettings::Oscillator& o = s.oscillators[k];
        ModernAnalogV2OscillatorUnit::StartSettings us;
        us.oversampling = s.oversampling;
        us.item = o.type;
        us.subShape = s.subShape[k];
        us.fmMode = k == 1 && s.fmOn ? 1 + (s.fmExponential ? 1 : 0) : 0;
        us.noise = k == 0 || s.noiseStereo;
        us.sampleRate = fs;
        const bool randomPhase = o.initialPhase < 0.0f || (s.unison && s.autoRandomPhase);
        us.startPhase = randomPhase ? randomUnipolar() : o.initialPhase;
        us.startFrequency = ratio[k] * 0.5f * fs;
        us.noiseColour = s.noiseColour;
        us.postSine = s.postSelect == k;
        units[k].start(us);
    }

    // 22.-23. Filter envelopes; the next tick is the first one.
    filterEnv[0] = s.filters[0].envelope;
    filterEnv[1] = s.filters[1].envelope;
    firstTick = true;
}

void ModernAnalogV2Voice::startModulators(const MavSettings& s) noexcept
{
    Host& host = *engine;
    const float calls = fs / static_cast<float>(controlPeriod);
    const double tempo = host.tempo(), position = host.songPosition();
    for (int k = 0; k < 2; ++k)
    {
        const SyncLfo::State& shared = host.engineLfo(k == 0 ? Host::lfo1 : Host::lfo2);
        const int trigger = s.lfos[k].triggerMode();
        if (trigger <= 1)
            lfos[k].startFrom(shared);
        else if (trigger == 3 || firstNote)
            lfos[k].start(s.lfos[k], firstNote, false, calls, tempo, position);
        else if (const SyncLfo::State* other = host.otherVoiceLfo(*this, k == 0 ? Host::lfo1 : Host::lfo2))
            lfos[k].startFrom(*other);
        else
            lfos[k].start(s.lfos[k], true, false, calls, tempo, position);
    }
    lfos[2].startFrom(host.engineLfo(Host::vibrato));

    for (int k = 0; k < 2; ++k)
    {
        const int trigger = s.modLfos[k].triggerMode();
        if (trigger == 0)
            modLfos[k].startFrom(host.engineModLfo(k));
        else if (trigger == 1 || trigger == 3 || firstNote)
            modLfos[k].start(s.modLfos[k], false, false, calls, tempo, position);
        else if (const ModLfo::State* other = host.otherVoiceModLfo(*this, k))
            modLfos[k].startFrom(*other);
        else
            modLfos[k].start(s.modLfos[k], false, false, calls, tempo, position);
    }

    for (int k = 0; k < 2; ++k)
    {
        randomGlobal[k] = s.randomGlobal[k] && !s.randoms[k].isNoteMode();
        if (randomGlobal[k])
            continue;
        const RandomModulator::State* partner = s.unison ? host.unisonPartnerRandom(*this, k) : nullptr;
        if (partner)
            randoms[k].startFrom(*partner);
        else
            randoms[k].start(s.randoms[k], firstNote, false, calls, tempo, position);
    }
}

ModernAnalogV2Voice::FixedRoute ModernAnalogV2Voice::setupFixedRoute(int code) noexcept
{
    // Fixed slot targets: 0..4 (amp, pan, vibrato, cutoff 1, cutoff 2), 5..8 the macros.
    switch (code)
    {
    case 0: return {fixedAmp, false, 1};
    case 1: return {fixedPan, false, 9};
    case 3: return {fixedVibrato, true, 4};
    case 4: return {fixedAmp, true, 1};
    case 5: return {fixedCutoff1, false, 5};
    case 6: return {fixedCutoff2, false, 5};
    case 7: return {fixedCutoff1, true, 5};
    case 8: return {fixedCutoff2, true, 5};
    default: break;
    }
    if (code >= 9 && code <= 12)
        return {fixedSlotCount + code - 9, false, 6};
    if (code >= 13 && code <= 16)
        return {fixedSlotCount + code - 13, true, 6};
    return {};
}

float& ModernAnalogV2Voice::fixedTarget(int t) noexcept
{
    return t < fixedSlotCount ? fixed[t] : slots[srcMacro1 + (t - fixedSlotCount)];
}

float ModernAnalogV2Voice::glide(float from, float to) const noexcept
{
    return ModernAnalogV2Modulation::glide(from, to, glideElapsed, glideDuration, glideCurve, seqLegato);
}

void ModernAnalogV2Voice::legatoChange(const xvEvent& event, bool glideOn) noexcept
{
    if (!engine)
        return;
    const MavSettings& s = engine->settings();
    state = stateHeld;
    seqLegato = s.glideMode == 2;
    glideCurve = s.glideShape;
    glideRateMode = s.glideRateMode && !seqLegato;
    const float d = static_cast<float>(event.data1 - note);
    float jump = d;
    if (glideOn)
    {
        const float beyond = std::fabs(d) - s.glideMaxSemitones;
        jump = beyond > 0.0f ? std::copysign(beyond, d) : 0.0f;
    }
    note = event.data1;
    key += d;
    // The jump follows each line's tracking like its target does, so a line that does not
    // track the key does not jump either.
    const float tracking[3] = {1.0f, s.oscillators[0].pitchTracking, s.oscillators[1].pitchTracking};
    for (int i = 0; i < 3; ++i)
    {
        glideFrom[i] = target[i] + jump * semitone * tracking[i];
        target[i] += d * semitone * tracking[i];
        glidePitch[i] = glideFrom[i];
    }
    glideElapsed = 0.0f;
    if (glideRateMode)
        glideDuration = s.glideRate > 0.0f ? std::fabs(target[0] - glideFrom[0]) / 0.6931472f / s.glideRate : 0.0f;
    else
        glideDuration = s.glideTime;
}

void ModernAnalogV2Voice::releaseEnvelopes(bool force) noexcept
{
    envelopes[0].noteOff(false);
    envelopes[1].noteOff(force);
    envelopes[2].noteOff(force);
    slope.release();
    modLfos[0].markReleased();
    modLfos[1].markReleased();
}

// Control-rate helpers ----

void ModernAnalogV2Voice::smoothEngineValues(const MavSettings& s, bool jump) noexcept
{
    const float c = jump ? 1.0f : smoothCoefficient;
    for (int ch = 0; ch < MavMixer::channelCount; ++ch)
        pans[ch] += c * (s.sourcePan[ch] - pans[ch]);
    for (int f = 0; f < 2; ++f)
    {
        filterPans[f] += c * (s.filters[f].pan - filterPans[f]);
        subCutoff[f] += c * (s.subLowPassHz[f] - subCutoff[f]);
        resonance[f] += c * (s.filters[f].resonance - resonance[f]);
    }
    ringCutoff += c * (s.ringLowPassHz - ringCutoff);
    svfMode += c * (s.svfMode - svfMode);
    svfBpx += c * (s.svfBandPass - svfBpx);
    for (int k = 0; k < 4; ++k)
        macros[k] += c * (s.macros[k] - macros[k]);
    smoothedPressure += c * (pressure - smoothedPressure);
    smoothedController += c * (controllerValue - smoothedController);
    if (engine)
        smoothedPolyPressure += c * (engine->polyPressure(note) - smoothedPolyPressure);
}

void ModernAnalogV2Voice::resetDestinations(const MavSettings& s) noexcept
{
    float* d = slots + ModernAnalogV2Modulation::firstDestinationSlot;
    d[dstNone] = 0.0f;
    d[dstAmp] = velocityFactor;
    d[dstPan] = 0.5f;
    d[dstPitch] = 1.0f;
    d[dstUnisonDetune] = s.unisonDetune;
    d[dstUnisonSpread] = s.unisonSpread;
    d[dstUnisonDelay] = s.unisonDelay;
    d[dstCutoff] = d[dstCutoff1] = d[dstCutoff2] = 0.0f;
    d[dstFilt1Env] = s.filters[0].envelopeAmount;
    d[dstFilt2Env] = s.filters[1].envelopeAmount;
    d[dstReso1] = resonance[0];
    d[dstReso2] = resonance[1];
    d[dstSvfMode] = svfMode;
    d[dstSvfBpx] = svfBpx;
    d[dstFilt1Click] = s.initialClick;
    for (int i = dstLfo1Rate; i <= dstRand2Rate; ++i)
        d[i] = 0.0f;
    d[dstOsc1Pitch] = d[dstOsc2Pitch] = 1.0f;
    for (int k = 0; k < 6; ++k)
    {
        d[dstOsc1P1 + k] = s.oscillators[0].model[k];
        d[dstOsc2P1 + k] = s.oscillators[1].model[k];
    }
    d[dstO2Fm] = s.fmAmount;
    for (int ch = 0; ch < MavMixer::channelCount; ++ch)
    {
        d[dstOsc1Mix + ch] = 1.0f;
        d[dstOsc1Pan + ch] = pans[ch];
    }
    d[dstFiltFdbkHp] = s.feedbackHighPass;
    d[dstFilt1Mix] = d[dstFilt2Mix] = 1.0f;
    d[dstFilt1Pan] = filterPans[0];
    d[dstFilt2Pan] = filterPans[1];
    d[dstPostMix] = 1.0f;
    for (int k = 0; k < 3; ++k)
    {
        d[dstEnv1Att + 3 * k] = s.envelopeRaw[k].attack;
        d[dstEnv1Dec + 3 * k] = s.envelopeRaw[k].decay;
        d[dstEnv1Rel + 3 * k] = s.envelopeRaw[k].release;
    }
    d[dstEnv1Del] = s.envelopeRaw[0].delay;
    d[dstEnv3Del] = s.envelopeRaw[2].delay;

    fixed[fixedAmp] = 1.0f;
    fixed[fixedPan] = 0.5f;
    fixed[fixedVibrato] = 1.0f;
    fixed[fixedCutoff1] = fixed[fixedCutoff2] = 0.0f;
    for (int k = 0; k < 4; ++k)
        slots[srcMacro1 + k] = macros[k];
}

void ModernAnalogV2Voice::applyFixedRoutes(const MavSettings& s) noexcept
{
    const float lfo = lfos[2].value();
    const bool enabled[4] = {s.wheelDirect, s.pressureDirect, s.mpePressureOn && pressureReceived,
                             s.mpeControllerOn && controllerReceived};
    const float depth[4] = {s.wheelDepth, s.pressureDepth, s.mpePressureDepth, s.mpeControllerDepth};
    const float value[4] = {slots[srcWheel], slots[srcAt], smoothedPressure, smoothedController};
    for (int i = 0; i < 4; ++i)
    {
        const FixedRoute& r = fixedRoutes[i];
        if (!enabled[i] || r.target < 0)
            continue;
        float& x = fixedTarget(r.target);
        if (r.lfoSource)
            x = ModernAnalogV2Modulation::applyRoute(r.routeClass, x, depth[i] * value[i], lfo);
        else
            x = ModernAnalogV2Modulation::applyRoute(r.routeClass, x, depth[i], value[i]);
    }
}

void ModernAnalogV2Voice::writeEnvelopeTimes(bool all) noexcept
{
    // EnvelopeParams indices: 1 attack, 9 decay, 14 release, 28 delay.
    const float* d = slots + ModernAnalogV2Modulation::firstDestinationSlot;
    for (int k = 0; k < 3; ++k)
    {
        EnvelopeParams& p = engine->envelopeParams(k);
        p.setParameter(1, d[dstEnv1Att + 3 * k]);
        if (all)
        {
            p.setParameter(9, d[dstEnv1Dec + 3 * k]);
            p.setParameter(14, d[dstEnv1Rel + 3 * k]);
        }
    }
    engine->envelopeParams(0).setParameter(28, d[dstEnv1Del]);
    engine->envelopeParams(2).setParameter(28, d[dstEnv3Del]);
}

void ModernAnalogV2Voice::readLevelTargets(const MavSettings& s) noexcept { voiceLevelTargets(s, levelTarget); }

void ModernAnalogV2Voice::computeLevelIncrements(bool jump) noexcept
{
    const float r = engine->controlPeriodFraction();
    for (int i = 0; i < MavMixer::levelCount; ++i)
    {
        const float inc = (levelTarget[i] - levelCurrent[i]) * r;
        if (jump || std::fabs(inc) < voiceLevelEpsilon)
        {
            levelCurrent[i] = levelTarget[i];
            levelIncrement[i] = 0.0f;
        }
        else
            levelIncrement[i] = inc;
    }
}

void ModernAnalogV2Voice::updateFilters(const MavSettings& s) noexcept
{
    const float* d = slots + ModernAnalogV2Modulation::firstDestinationSlot;
    MavMixer::Controls c;
    for (int ch = 0; ch < MavMixer::channelCount; ++ch)
    {
        c.pan[ch] = voiceClamp(d[dstOsc1Pan + ch], 0.0f, 1.0f);
        c.mix[ch] = d[dstOsc1Mix + ch];
    }
    for (int f = 0; f < 2; ++f)
    {
        c.filterPan[f] = voiceClamp(d[dstFilt1Pan + f], 0.0f, 1.0f);
        c.filterMix[f] = d[dstFilt1Mix + f];
        cutoff[f] += cutoffCoefficient[f] * (s.filters[f].cutoff - cutoff[f]);
        const MavSettings::Filter& fs_ = s.filters[f];
        const float amount = d[dstFilt1Env + f];
        float e = (amount * amount * amount * amount + amount) * 3.80045f;
        e = fs_.envelopeInvert ? -e : e;
        const int env = filterEnv[f] < 0 ? 0 : (filterEnv[f] > 2 ? 2 : filterEnv[f]);
        c.lnCutoff[f] = voiceLnTwenty + voiceCutoffRange * cutoff[f] + fs_.keyTracking * glidePitch[0] +
                        fs_.velocityAmount * (slots[srcVelo] - 1.0f) + e * slots[srcEnv1 + env] + d[dstCutoff1 + f] +
                        d[dstCutoff] + fixed[fixedCutoff1 + f];
        c.reso[f] = voiceClamp(d[dstReso1 + f], 0.0f, 1.0f);
    }
    c.postMix = d[dstPostMix];
    c.svfMode = voiceClamp(d[dstSvfMode], 0.0f, 1.0f);
    c.svfBpx = voiceClamp(d[dstSvfBpx], 0.0f, 1.0f);
    c.feedbackHighpass = voiceClamp(d[dstFiltFdbkHp], 0.0f, 1.0f);
    c.drive = s.driveAmount;
    c.drivePost = !s.driveBeforeFilters;
    c.feedbackInvert = s.feedbackInvert;
    c.wide1 = s.osc1Wide;
    c.wide2 = s.osc2Wide;
    c.ringWide = s.ringWide;
    c.noiseStereo = s.noiseStereo;
    c.postSelect = s.postSelect;
    c.filter2Drive = s.filter2Drive;
    c.filter2DistMode = 5 - s.filter2DistortionKind;
    c.bellQ = s.bellGain[0];
    c.bellK = s.bellGain[1];
    mixer.setControls(c, firstTick);
    if (firstTick)
        mixer.applyClick(d[dstFilt1Click]);
}

// Control tick ----

void ModernAnalogV2Voice::controlTick(const MavSettings& s) noexcept
{
    Host& host = *engine;
    float* d = slots + ModernAnalogV2Modulation::firstDestinationSlot;

    // 1. Envelopes.
    for (int k = 0; k < 3; ++k)
        slots[srcEnv1 + k] = envelopes[k].advance();

    // 2. Spike envelope, in ms or in periods of an oscillator.
    const float elapsed = s.spikeMode == 1 ? spikePeriods[0] : (s.spikeMode == 2 ? spikePeriods[1] : spikeMs);
    slots[srcSpike] = ModernAnalogV2Modulation::spike(elapsed, s.spikeTime);

    // 3. Smoothed copies and controller sources.
    smoothEngineValues(s, firstTick);
    slots[srcWheel] = host.controller(Host::wheel);
    slots[srcAt] = host.controller(Host::pressure);
    slots[srcExpr] = host.controller(Host::expression);
    slots[srcPolyPres] = smoothedPolyPressure;
    slots[srcSoftPed] = host.controller(Host::softPedal);
    slots[srcPitchBend] = host.controller(Host::pitchBend);
    slots[srcPitchBendAbs] = std::fabs(slots[srcPitchBend]);
    slots[srcCc65] = host.controller(Host::cc65);
    slots[srcSeqCtrl1] = host.sequencerControl(0);
    slots[srcSeqCtrl2] = host.sequencerControl(1);
    slots[srcSeqNote] = host.sequencerNote();
    slots[srcSeqVel] = host.sequencerVelocity();
    slots[srcSeqGate] = host.sequencerGate();
    slots[srcGate] = state == stateHeld ? 1.0f : 0.0f;

    // 4. Slope, Mod LFOs, LFOs and random sources.
    readSlopeSettings(s);
    slots[srcSlope] = slope.tick();
    const double tempo = host.tempo();
    const double position = host.songPosition() + static_cast<double>(samplePosition) * host.beatsPerSample();
    for (int k = 0; k < 2; ++k)
    {
        modLfos[k].tick(position, tempo);
        slots[srcModLfo1 + k] = modLfos[k].value();
    }
    for (int k = 0; k < 3; ++k)
        lfos[k].tick(tempo);
    slots[srcLfo1] = lfos[0].value();
    slots[srcLfo2] = lfos[1].value();
    for (int k = 0; k < 2; ++k)
    {
        if (randomGlobal[k])
            slots[srcRandom1 + k] = host.engineRandomValue(k, samplePosition);
        else
        {
            randoms[k].tick(position, tempo);
            slots[srcRandom1 + k] = randoms[k].output();
        }
    }
    for (int c = 1; c < ModernAnalogV2Modulation::controlSourceCount; ++c)
        slots[voiceControlSlot(c)] = slots[voiceControlSourceSlots[c]];

    // 5. Destinations, fixed routes, matrix.
    resetDestinations(s);
    applyFixedRoutes(s);
    for (int c = 1; c < ModernAnalogV2Modulation::controlSourceCount; ++c)
        slots[voiceControlSlot(c)] = slots[voiceControlSourceSlots[c]]; // macros as the fixed routes left them
    if (seenMatrixCount != s.matrixChangeCount)
    {
        ModernAnalogV2Modulation::refreshActiveRoutes(s.routes, s.groupSwitches, routes);
        seenMatrixCount = s.matrixChangeCount;
    }
    ModernAnalogV2Modulation::evaluateRoutes(s.routes, routes, slots);

    // 6. Glide.
    for (int i = 0; i < 3; ++i)
        glidePitch[i] = glide(glideFrom[i], target[i]);
    glideElapsed += static_cast<float>(controlPeriod) / fs;

    // 7. Oscillator pitches and frequencies.
    const float bend = host.pitchBendOffset();
    const float base = voiceLnMiddleC - std::log(fs);
    const float common = fixed[fixedVibrato] * d[dstPitch] * 0.5f * fs;
    for (int k = 0; k < 2; ++k)
    {
        const MavSettings::Oscillator& o = s.oscillators[k];
        const float logPitch =
            d[dstUnisonDetune] * unisonOffset[k] + o.pitchTracking * bend + glidePitch[1 + k] + mpeBend + base;
        ratio[k] = std::exp(logPitch);
        const float f = common * d[k == 0 ? dstOsc1Pitch : dstOsc2Pitch] * o.tuneRatio * o.fineRatio * ratio[k];
        frequency[k] = f > 0.0f ? (f < 20000.0f ? f : 20000.0f) : 0.0f; // a NaN reads as 0
    }

    // 8. Rate modulations.
    for (int k = 0; k < 6; ++k)
        rateModulation[k] = d[dstLfo1Rate + k];
    lfos[0].setRateModulation(rateModulation[0]);
    lfos[1].setRateModulation(rateModulation[1]);
    modLfos[0].setRateModulation(rateModulation[2]);
    modLfos[1].setRateModulation(rateModulation[3]);
    for (int k = 0; k < 2; ++k)
    {
        if (randomGlobal[k])
            host.setEngineRandomRateModulation(k, rateModulation[4 + k]);
        else
            randoms[k].setRateModulation(rateModulation[4 + k]);
    }

    // 9. Pan and amplitude: equal-power-ish law, -3 dB at the sides.
    const float pos = voiceClamp(2.0f * d[dstUnisonSpread] * spreadTable[unisonMember] + 2.0f * fixed[fixedPan] +
                                 2.0f * d[dstPan] - 2.0f,
                             -1.0f, 1.0f);
    const float p = (pos + 1.0f) * 0.5f;
    gain = (1.0f - 0.585786f * std::fabs(p - 0.5f)) * slots[srcEnv2] * d[dstAmp] * fixed[fixedAmp];
    const float right = p * gain, left = gain - right;
    if (firstTick)
    {
        gainL = left, gainR = right;
        gainStepL = gainStepR = 0.0f;
    }
    else
    {
        gainStepL = (left - gainL) * controlReciprocal;
        gainStepR = (right - gainR) * controlReciprocal;
    }

    // 10. Oscillator and filter parameters.
    for (int k = 0; k < 2; ++k)
    {
        const int first = k == 0 ? dstOsc1P1 : dstOsc2P1;
        units[k].setP1(d[first]);
        units[k].setP2(d[first + 1]);
        units[k].setP3(d[first + 2]);
        units[k].setP4(d[first + 3]);
        units[k].setP5(d[first + 4]);
        units[k].setP6(d[first + 5]);
        units[k].setSubCutoff(subCutoff[k]);
    }
    units[1].setFm(voiceClamp(d[dstO2Fm], 0.0f, 1.0f), s.fmOffset);
    units[1].setSoftSync(s.softSync);
    units[1].setRingCutoff(ringCutoff);
    updateFilters(s);
    if (firstTick)
        writeEnvelopeTimes(true);

    // 11. Smoothed mixer levels.
    computeLevelIncrements(firstTick);
    firstTick = false;
}

// Render ----

bool ModernAnalogV2Voice::render(float* left, float* right, int frames) noexcept
{
    if (!engine)
        return false;
    Host& host = *engine;
    const MavSettings& s = host.settings();

    // Parameter changes reach the envelopes, the mixer levels and the cutoff smoothing before
    // each control tick, on the grid counted from the start (not once per call, which re-aimed
    // the level ramps at every call's start).
    const auto takeChanges = [this, &s] {
        for (EnvelopeGenerator& e : envelopes)
            e.update();
        readLevelTargets(s);
        if (!firstTick)
            computeLevelIncrements(false);
        for (int f = 0; f < 2; ++f)
        {
            const float dist = std::fabs(s.filters[f].cutoff - cutoff[f]);
            const float c = (dist * dist * dist * dist + 0.01f) * 0.990099f * 32000.0f / fs;
            cutoffCoefficient[f] = c < 1.0f ? c : 1.0f;
        }
    };

    const bool sync = s.hardSync;
    const float masterIndex = MavMixer::levelMaster;
    const float spikeStep = 1000.0f / fs, periodScale = 1.0f / fs;
    bool showMeters = false;
    const bool feedsScope = host.meterVoice() == this;
    ModernAnalogV2OscillatorUnit::SyncReport report;
    ModernAnalogV2OscillatorUnit::Outputs o1, o2;
    bool ended = false;
    for (int i = 0; i < frames; ++i)
    {
        if (startDelay > 0)
        {
            --startDelay;
            lastOutputLeft = lastOutputRight = 0.0f;
            continue;
        }
        if (controlGrid.frameStartsCell())
        {
            samplePosition = i;
            takeChanges();
            controlTick(s);
            if (--displayCountdown <= 0)
            {
                displayCountdown = displayReload;
                showMeters = true;
            }
        }

        spikeMs += spikeStep;
        for (int k = 0; k < MavMixer::levelCount; ++k)
            levelCurrent[k] += levelIncrement[k];
        gainL += gainStepL;
        gainR += gainStepR;

        report = {};
        units[0].render(frequency[0], nullptr, &report, nullptr, nullptr, o1);
        spikePeriods[0] += frequency[0] * periodScale;
        const float* internal = units[0].internalSamples();
        units[1].render(frequency[1], sync ? &report : nullptr, nullptr, s.fmOn ? internal : nullptr, internal, o2);
        spikePeriods[1] += frequency[1] * periodScale;
        if (feedsScope)
        {
            host.writeScope(*this, 0, o1.mono, frequency[0]);
            host.writeScope(*this, 1, o2.mono, frequency[1]);
        }

        float l, r;
        mixer.process(o1, o2, levelCurrent, l, r);
        const float master = levelCurrent[static_cast<int>(masterIndex)];
        lastOutputLeft = l * gainL * master;
        lastOutputRight = r * gainR * master;
        left[i] += lastOutputLeft;
        right[i] += lastOutputRight;
        // The voice ends at the frame its amp envelope finishes, not at the call's end.
        if (envelopes[1].isFinished())
        {
            ended = true;
            break;
        }
    }

    if (glideCode == 2 && host.currentVoice() == this)
    {
        Host::GlideReference& ref = host.glideReference();
        ref.note = glidePitch[0], ref.osc1 = glidePitch[1], ref.osc2 = glidePitch[2];
    }
    level = static_cast<float>(state) + priority + gain;
    if (showMeters && host.meterVoice() == this)
        host.writeMeters(*this);
    return !ended && (startDelay > 0 || !envelopes[1].isFinished());
}
} // namespace Olvex::J5M

#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Mixer.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Modulation.h"
#include "dsp/synths/modernanalog/ModernAnalogV2OscillatorUnit.h"
#include "dsp/synths/modernanalog/ModernAnalogV2VoiceHost.h"
#include "dsp/synths/modulators/ModLfo.h"
#include "dsp/synths/modulators/RandomModulator.h"
#include "dsp/synths/modulators/SyncLfo.h"
#include "dsp/synths/patch/EnvelopeGenerator.h"
#include "dsp/synths/patch/J5VoiceManager.h"

#include <cstdint>

namespace Olvex::J5M
{
/** One sounding note of the ModernAnalogV2 engine (the engine names it ModernAnalogV2::Voice):
    two oscillator units, the mixer and filters, three envelopes with slope and spike envelopes,
    LFOs, Mod LFOs and random sources, and the 40-route matrix with four fixed controller routes.
    Control values and coefficients change every 32 samples (the control tick); oscillators,
    mixer, filters and output run per sample. A plain record of the engine's voice pool: every
    field is public because the engine's release and note handling act on them. Audio thread
    only; nothing allocates or locks. */
class ModernAnalogV2Voice : public J5Voice
{
public:
    using Host = ModernAnalogV2VoiceHost;
    using Modulation = ModernAnalogV2Modulation;

    /** Natural-log frequency units per semitone (ln 2 / 12). */
    static constexpr float semitone = 0.057762265f;
    static constexpr int controlPeriod = 32;
    /** Unison tables by member 0..10: detune (semitones per unit of "Unison Detune") of the two
        oscillators, start delay position, pan spread. */
    static constexpr float detuneTable[11] = {0.0f, 0.5f, -0.5f, -0.37f, 0.37f, 0.24f, -0.24f, -0.41f, 0.41f, 0.19f, -0.19f};
    static constexpr float detuneTable2[11] = {0.0f,    0.431f, -0.431f,  -0.3391f, 0.3391f, 0.217f,
                                               -0.217f, -0.4273f, 0.44273f, 0.1799f,  -0.1799f};
    static constexpr float delayTable[11] = {0.0f, 0.0f, 1.0f, 0.75f, 0.25f, 0.125f, 0.375f, 0.875f, 0.625f, 0.0625f, 0.1875f};
    static constexpr float spreadTable[11] = {0.0f, -0.5f, 0.5f, -0.25f, 0.25f, -0.5f, 0.5f, -0.25f, 0.25f, -0.5f, 0.5f};

    /** Voice states the engine uses. */
    enum State : std::int32_t { stateFree = 0, stateReleased = 1, stateSustained = 2, stateHeld = 4 };

    /** Source slots (0..32) of the value table. */
    enum Source : std::int32_t
    {
        srcNone = 0, srcMacro1, srcMacro2, srcMacro3, srcMacro4, srcEnv1, srcEnv2, srcEnv3, srcSlope, srcSpike,
        srcLfo1, srcLfo2, srcModLfo1, srcModLfo2, srcRandom1, srcRandom2, srcVelo, srcKey, srcGate, srcNoteAlt,
        srcWheel, srcAt, srcExpr, srcPolyPres, srcSoftPed, srcPitchBend, srcPitchBendAbs, srcCc65, srcSeqCtrl1,
        srcSeqCtrl2, srcSeqNote, srcSeqVel, srcSeqGate
    };
    /** Destination indices (0..68); slot = 51 + index. */
    enum Destination : std::int32_t
    {
        dstNone = 0, dstAmp, dstPan, dstPitch, dstUnisonDetune, dstUnisonSpread, dstUnisonDelay, dstCutoff,
        dstCutoff1, dstCutoff2, dstFilt1Env, dstFilt2Env, dstReso1, dstReso2, dstSvfMode, dstSvfBpx, dstFilt1Click,
        dstLfo1Rate, dstLfo2Rate, dstModLfo1Rate, dstModLfo2Rate, dstRand1Rate, dstRand2Rate, dstOsc1Pitch,
        dstOsc1P1, dstOsc2Pitch = 30, dstOsc2P1, dstO2Fm = 37, dstOsc1Mix, dstSub1Mix, dstRingMix, dstNoiseMix,
        dstOsc2Mix, dstSub2Mix, dstFiltFdbkMix, dstOsc1Pan, dstSub1Pan, dstRingPan, dstNoisePan, dstOsc2Pan,
        dstSub2Pan, dstFiltFdbkPan, dstFiltFdbkHp, dstFilt1Mix, dstFilt2Mix, dstFilt1Pan, dstFilt2Pan, dstPostMix,
        dstEnv1Att, dstEnv1Dec, dstEnv1Rel, dstEnv2Att, dstEnv2Dec, dstEnv2Rel, dstEnv3Att, dstEnv3Dec, dstEnv3Rel,
        dstEnv1Del, dstEnv3Del
    };

    /** Targets of the fixed controller routes (wheel/aftertouch code = item + 2, MPE codes). */
    enum FixedTarget : std::int32_t { fixedAmp = 0, fixedPan, fixedVibrato, fixedCutoff1, fixedCutoff2, fixedSlotCount };

    /** One fixed controller route, resolved at note start. */
    struct FixedRoute
    {
        int target = -1;        ///< fixed slot 0..4, 5..8 the macros, -1 none
        bool lfoSource = false; ///< depth p x q on the vibrato LFO instead of depth p on q
        int routeClass = 0;
    };

    /** Starts the voice for a note (event kind 0x10: key, velocity 1..127, int32 transpose at
        byte 8, float fine offset in semitones at 12). legato: glide from the engine's glide
        reference; member 0..10; glideCode 0, 1 (this voice sets the reference at start) or 2
        (and at the end of every render); unisonKind is kept for the engine's stealing. */
    void start(const xvEvent& event, Host& engine, bool legato, int member, int glideCode, int unisonKind) noexcept;
    /** Adds frames samples to left and right; false once the amplitude envelope has finished. */
    bool render(float* left, float* right, int frames) noexcept;
    /** The legato note change of mono play: back to held, glide settings from the engine, the
        three pitch lines move to the event's key; with glideOn only the part of the interval
        beyond the glide range jumps, the rest glides. */
    void legatoChange(const xvEvent& event, bool glideOn) noexcept;
    /** The envelope side of the engine's release procedure: envelope 1 releases, 2 and 3
        release or fade out (force), slope 2 starts and both Mod LFOs are marked released. */
    void releaseEnvelopes(bool force) noexcept;

    /** The wheel/aftertouch/MPE route of a target code (Part of the fixed-route table). */
    [[nodiscard]] static FixedRoute setupFixedRoute(int targetCode) noexcept;
    /** glide(start, target) at the voice's elapsed glide time. */
    [[nodiscard]] float glide(float from, float to) const noexcept;
    /** Destination value by index 0..68. */
    [[nodiscard]] float destination(int index) const noexcept { return slots[Modulation::firstDestinationSlot + index]; }
    [[nodiscard]] float source(int index) const noexcept { return slots[index]; }
    /** Total gain of the last control tick (before the left/right split). */
    [[nodiscard]] float totalGain() const noexcept { return gain; }

    // Identity and lifecycle ----
    Host* engine = nullptr;
    std::int32_t noteSerial = 0;
    std::int32_t unisonMember = 0;
    std::int32_t glideCode = 0;
    std::int32_t unisonKind = -1;
    float releaseVelocity = 0.0f; ///< set by the engine's note end
    bool firstNote = false;

    // Rates ----
    float fs = 48000.0f;
    float controlReciprocal = 1.0f / 32.0f;
    FrameGrid controlGrid{controlPeriod}; ///< the control ticks, counted from the voice's first sounding frame
    std::int32_t displayCountdown = 1, displayReload = 50;
    std::int32_t startDelay = 0;
    bool firstTick = true;
    std::int32_t samplePosition = 0; ///< sample index within the current render call

    // Pitch (natural-log units) ----
    float key = 60.0f;
    float target[3] = {}, glideFrom[3] = {}, glidePitch[3] = {}; ///< note line, oscillator 1, oscillator 2
    float glideElapsed = 0.0f, glideDuration = 0.0f;
    std::int32_t glideCurve = 0;
    bool glideRateMode = false, seqLegato = false;
    float unisonOffset[2] = {};
    float mpeBend = 0.0f;
    float ratio[2] = {1.0f, 1.0f};    ///< exp(log pitch) of the oscillators
    float frequency[2] = {0.0f, 0.0f}; ///< Hz, limited to 0..20000

    // Modulation ----
    float slots[Modulation::slotCount] = {};
    float fixed[fixedSlotCount] = {1.0f, 0.5f, 1.0f, 0.0f, 0.0f};
    Modulation::ActiveRoutes routes;
    std::int32_t seenMatrixCount = -1;
    FixedRoute fixedRoutes[4];
    EnvelopeGenerator envelopes[3];
    Modulation::SlopeEnvelope slope;
    /** The slope envelope's times and directions from the engine's settings (start and ticks). */
    void readSlopeSettings(const ModernAnalogV2Settings& s) noexcept;
    float spikeMs = 0.0f, spikePeriods[2] = {};
    SyncLfo::State lfos[3]; ///< LFO 1, LFO 2, vibrato
    ModLfo::State modLfos[2];
    RandomModulator::State randoms[2];
    bool randomGlobal[2] = {};
    float rateModulation[6] = {}; ///< LFO 1/2, Mod LFO 1/2, Random 1/2 (-1..1)

    // Per-note MPE inputs (written by the engine) ----
    float pressure = 0.0f, controllerValue = 0.5f;
    bool pressureReceived = false, controllerReceived = false;

    // Smoothed copies of engine values (10 Hz one-pole at the control rate) ----
    float smoothCoefficient = 0.0f;
    float pans[ModernAnalogV2Mixer::channelCount] = {};
    float filterPans[2] = {};
    float subCutoff[2] = {}, ringCutoff = 0.0f;
    float resonance[2] = {}, svfMode = 0.0f, svfBpx = 0.0f;
    float macros[4] = {};
    float smoothedPressure = 0.0f, smoothedController = 0.5f, smoothedPolyPressure = 0.0f;
    float cutoff[2] = {}, cutoffCoefficient[2] = {};

    // Smoothed mixer levels ----
    float levelTarget[ModernAnalogV2Mixer::levelCount] = {};
    float levelCurrent[ModernAnalogV2Mixer::levelCount] = {};
    float levelIncrement[ModernAnalogV2Mixer::levelCount] = {};

    // Amplitude and pan ----
    float velocityFactor = 1.0f;
    float gain = 0.0f;
    float gainL = 0.0f, gainR = 0.0f, gainStepL = 0.0f, gainStepR = 0.0f;

    // Audio path ----
    ModernAnalogV2OscillatorUnit units[2];
    ModernAnalogV2Mixer mixer;
    std::int32_t filterEnv[2] = {0, 1};

private:
    void controlTick(const ModernAnalogV2Settings& s) noexcept;
    void smoothEngineValues(const ModernAnalogV2Settings& s, bool jump) noexcept;
    void resetDestinations(const ModernAnalogV2Settings& s) noexcept;
    void applyFixedRoutes(const ModernAnalogV2Settings& s) noexcept;
    void writeEnvelopeTimes(bool all) noexcept;
    void readLevelTargets(const ModernAnalogV2Settings& s) noexcept;
    void computeLevelIncrements(bool jump) noexcept;
    void startModulators(const ModernAnalogV2Settings& s) noexcept;
    void updateFilters(const ModernAnalogV2Settings& s) noexcept;
    float& fixedTarget(int target) noexcept;
};
} // namespace Olvex::J5M

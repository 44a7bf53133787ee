#pragma once

// The engine settings of ModernAnalogV2: every value its 578 parameter rows derive, in the form
// the voices and the block processing read.
//
// How a voice reads it: the engine owns one ModernAnalogV2Settings and hands its voices a const
// pointer. Parameter changes reach the engine between blocks on the thread that runs process
// (the node contract of xvDSP), so a voice reads these plain fields without a lock: once at its
// start and at every control tick. Each apply writes single floats, integers and bytes one at a
// time; no field is ever reallocated. Two counters tell readers that a group changed:
// matrixChangeCount (a route's on flag, source or destination; rebuild the route lists and
// refresh ModernAnalogV2Modulation::ActiveRoutes) and revision (any row; recompute derived
// values). The modulator settings blocks carry their own change counts (ModLfo, SyncLfo,
// RandomModulator), and each EnvelopeParams set its changeCounter.
//
// Defaults are the values the row defaults derive (the engine applies every row under the recall
// flag in setStreamInfo anyway, so these only matter before the first stream information).

#include "dsp/synths/modernanalog/ModernAnalogV2Modulation.h"
#include "dsp/synths/modulators/ModLfo.h"
#include "dsp/synths/modulators/RandomModulator.h"
#include "dsp/synths/modulators/SyncLfo.h"
#include "dsp/synths/patch/EnvelopeParams.h"

#include <cstdint>

namespace Olvex::J5M
{
/** What applying a row needs from its engine besides the settings: the stored values, the full
    setParameter for rows that set or re-apply other rows, and the patch-host services. The
    engine implements it; setParameter of the engine is then: ignore rows above 577, store the
    value (the node's base setParameter), settings.apply(row, value, *this). */
class ModernAnalogV2SettingsHost
{
public:
    virtual ~ModernAnalogV2SettingsHost() = default;

    /** The stored normalised value of row (0..577). */
    [[nodiscard]] virtual float storedValue(int row) const noexcept = 0;
    /** The engine's full setParameter: store, tell the observer, apply. Used to re-apply a row
        with its stored value and to set rows whose value another row chooses. */
    virtual void setParameterFromEngine(int row, float value) noexcept = 0;
    /** Tells the observer (kind 1) that row shows value, when an observer is set. */
    virtual void notifyParameterDisplay(int row, float value) noexcept = 0;
    /** True while the engine re-applies stored rows (setStreamInfo, between "prpr" and "uprp",
        during a Mod LFO pattern load). */
    [[nodiscard]] virtual bool isRecalling() const noexcept = 0;

    // Patch-host and engine services ----
    /** The patch host's MPE zone: (upper zone, channel count), (false, 0) while MPE is off. */
    virtual void setMpeZone(bool upperZone, int channels) noexcept = 0;
    virtual void setMpeBendRange(int semitones) noexcept = 0;
    /** Rows BendRangeDown / BendRangeUp forwarded unchanged as the patch host's rows 27 / 26. */
    virtual void setPatchHostParameter(int row, float value) noexcept = 0;
    /** J5VoiceUser::setVoiceLimit. */
    virtual void setVoiceLimit(int voices) noexcept = 0;
    /** Loads the pattern file of the named preset into Mod LFO which (0 or 1). */
    virtual void loadModLfoPattern(int which, const char* presetName) noexcept = 0;
};

/** Every setting derived from the ModernAnalogV2 parameter rows. */
struct ModernAnalogV2Settings
{
    static constexpr int rowCount = 578;
    static constexpr int routeCount = ModernAnalogV2Modulation::routeCount; ///< 2 matrices x 20

    // Oscillators ----
    struct Oscillator
    {
        float tuneRatio = 1.0f;          ///< 1.0594631^s
        std::int32_t tuneSemitones = 0;  ///< s, -48..48
        float fineRatio = 1.0f;          ///< 1.0594631^(cents / 100), -50..50 cents
        float pitchTracking = 1.0f;      ///< 0..2
        std::int32_t type = 0;           ///< OscType item 0..19
        bool hasPhase = true;            ///< false for Poly-Saw, Poly-Square, Physical, Electric
        float initialPhase = 0.0f;       ///< 0..1, or -1 for a random phase
        float model[6] = {1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f}; ///< P1..P6, normalised
    };
    Oscillator oscillators[2];

    // Oscillator 2 coupling ----
    bool hardSync = false;
    float softSync = 0.0f;        ///< 0..1
    bool fmOn = false;
    float fmAmount = 0.0f;        ///< 0..1
    bool fmExponential = false;
    float fmOffset = 0.0f;        ///< 0..1

    // Mixer ----
    enum MixerSource : std::int32_t { osc1 = 0, sub1, ring, noise, osc2, sub2, filterFeedback, mixerSourceCount };
    /** Linear gains: squares of the level rows (filter feedback 16 v), 0 while the source's on
        row is off. Index by MixerSource. */
    float sourceGain[mixerSourceCount] = {0.49f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    /** Pans 0..1 (0.5 centre), index by MixerSource. */
    float sourcePan[mixerSourceCount] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    bool osc1Wide = false, ringWide = false, osc2Wide = false;
    float subLowPassHz[2] = {20000.0f, 20000.0f}; ///< 50..20000 Hz
    std::int32_t subShape[2] = {0, 0};            ///< SubShape item
    float ringLowPassHz = 20000.0f;               ///< 100..20000 Hz
    std::int32_t noiseColour = 2;                 ///< Pink, White, Blue, Violet
    bool noiseStereo = false;
    std::int32_t feedbackSource = 2;              ///< Filter 1, Filter 2, Post Mix
    bool feedbackInvert = true;
    float feedbackHighPass = 0.0f;                ///< the normalised row value, not Hz
    float driveGain = 0.0f;                       ///< 4 v^2
    float driveBias = 0.0f;                       ///< (v - 0.5) 0.8 above 0.5, else 0
    float driveMix = 0.0f;                        ///< 1 above v = 0.05, else 20 v
    float driveAmount = 0.0f;                     ///< the MixerDrive row value v
    bool driveBeforeFilters = true;               ///< set while MixerDrivePost is off

    // Filters ----
    struct Filter
    {
        std::int32_t input = 0;        ///< F1Input / F2Input item
        std::int32_t mode = 0;         ///< Filter1Mode / Filter2Mode item
        float cutoff = 1.0f;           ///< normalised; the voice maps it to Hz
        float resonance = 0.0f;        ///< 0..1
        float envelopeAmount = 0.0f;   ///< 0..1
        bool envelopeInvert = false;
        std::int32_t envelope = 0;     ///< Env1, Env2, Env3
        float keyTracking = 0.0f;      ///< 0..2
        float velocityAmount = 0.0f;   ///< 7.6009 v^2
        float outputGain = 0.49f;      ///< FilterOut v^2
        float postGain = 0.0f;         ///< 2 v^2 while the filter's on row is on
        float pan = 0.5f;
    };
    Filter filters[2] = {Filter{1}, Filter{4, 0, 1.0f, 0.0f, 0.0f, false, 0, 0.0f, 0.0f, 0.49f, 0.98f, 0.5f}};
    // Filter 1 only
    float svfMode = 0.0f;                 ///< SVF morph 0..1
    float svfBandPass = 0.0f;             ///< SVF band-pass crossfade 0..1
    float initialClick = 0.0f;            ///< 0..1
    float bellGain[2] = {1.0f, 2.0f};     ///< bell pair of Bell Q1..Q8 / Inv Bell; kept for other modes
    bool invertedBell = false;
    float analogPair[2] = {1.0f, 1.0f};   ///< Filter1Analog on (1, 1); off (0.25, 4)
    // Filter 2 only
    bool filter2Sallen = false;           ///< mode item above 9
    float filter2Drive = 0.0f;            ///< 0..1
    float filter2DriveGain = 0.05f;       ///< 2 v + 0.05
    float filter2DistortionCurve = 0.8f;  ///< 0.8, 0.4, 0.01
    std::int32_t filter2DistortionKind = 5; ///< 5 - item
    // Post stage and output
    std::int32_t postSelect = 0;          ///< Sine 1, Sine 2, RIng
    float postLevel = 0.0f;               ///< v^2 while PostOn is on
    float velocityToAmp = 0.0f;           ///< 0..1
    float masterGain = 0.735f;            ///< 1.5 v^2

    // Envelopes ----
    /** Raw normalised values, modulation destinations the voice maps itself. */
    struct EnvelopeRaw
    {
        float attack = 0.0f, decay = 0.5f, release = 0.25f;
        float delay = 0.0f;   ///< envelopes 1 and 3 (envelope 2's delay is in its EnvelopeParams)
    };
    EnvelopeRaw envelopeRaw[3];
    /** The three shared parameter sets (hold, sustain, fade, key tracking, velocity, curves). */
    EnvelopeParams envelopes[3];

    // Slope and spike envelopes ----
    float slopeInitialLevel = 0.0f;  ///< -1..1
    float slopeAttackMs = 0.1f;      ///< 5000 v^2 + 0.1
    float slope1Time = 30100.0f;     ///< (2 - 2v)^2 30000 + 100 above the centre, (2v)^2 ... below
    std::int32_t slope1Falling = 0;  ///< 1 below the centre
    float slope2Time = 10020.0f;
    std::int32_t slope2Falling = 0;
    std::int32_t spikeMode = 0;      ///< Time, Osc 1, Osc 2
    float spikeTime = 10.0f;         ///< ms (1..100) in Time mode, periods (0.25..8) otherwise

    // Macros ----
    float macros[4] = {};            ///< -1..1

    // Modulation matrices ----
    /** Routes 0-19 are the first matrix, 20-39 the second. */
    ModernAnalogV2Modulation::Route routes[routeCount];
    /** Group switches: MMOn1to5, MMOn6to10, MMOn11to20, MM2On1to5, MM2On6to10, MM2On11to20. */
    bool groupSwitches[6] = {true, true, true, true, true, true};
    /** Routes that run, refreshed whenever matrixChangeCount moves. */
    ModernAnalogV2Modulation::ActiveRoutes activeRoutes;
    /** Raised by one whenever an on flag, a group switch, a source or a destination changes. */
    std::int32_t matrixChangeCount = 0;

    // Controllers and MPE ----
    bool wheelDirect = false, pressureDirect = false;   ///< MWOn, ATOn
    std::int32_t wheelTarget = 2, pressureTarget = 2;   ///< item + 2 ("Off / Matrix" 2 .. "Macro 4 LFO" 16)
    float wheelDepth = 0.0f, pressureDepth = 0.0f;      ///< -1..1
    bool mpeOn = false;
    bool mpeUpperZone = false;
    std::int32_t mpeChannels = 15;                      ///< 1..15
    std::int32_t mpeBendRange = 24;                     ///< 0..48 semitones
    bool mpePressureOn = true, mpeControllerOn = true;
    std::int32_t mpePressureTarget = 3;                 ///< item, or item + 1 above Pan (wheel numbering)
    std::int32_t mpeControllerTarget = 4;
    float mpePressureDepth = 0.5f, mpeControllerDepth = 0.5f; ///< -1..1

    // Voice handling ----
    bool mono = false;                ///< PolyMode Mono or Mono (Retr)
    bool monoRetrigger = false;       ///< PolyMode Mono (Retr)
    std::int32_t glideMode = 0;       ///< Off, Legato, Seq-Legato, On
    float glideTime = 0.0f;           ///< s (0..100), through the glide-time curve
    float glideRate = 0.0f;           ///< octaves per second (99 down to 0.01)
    float glideCoefficient = 1.0f;    ///< 1 - exp(-3.5 Tc / t), Tc one control period; 1 for t <= 0
    float glideSeqAmount = 0.25f;     ///< GlideTime as a plain 0..1 value (its "Seq-Legato" reading)
    std::int32_t glideShape = 0;      ///< Log, Log+, Lin, Exp, 'S', 'S'+
    float glideMaxSemitones = 1089.0f; ///< 1..12, 24, or 1089 ("Max")
    bool glideRateMode = false;       ///< GlideTimeMode "Rate"
    std::int32_t voiceLimit = 10;     ///< 2..10
    std::int32_t bendRangeDown = 12, bendRangeUp = 12; ///< semitones, 0..24
    std::int32_t globalTranspose = 0; ///< -48..48 semitones
    std::int32_t oversampling = 4;    ///< 1, 2 or 4 ("Auto" is 4)
    bool unison = false;
    std::int32_t unisonVoices = 11;   ///< 2..10; 11 is "Smart"
    float unisonDetune = 0.25f, unisonSpread = 1.0f, unisonDelay = 0.0f, unisonRandomDelay = 0.0f;
    bool autoRandomPhase = true;

    // Modulator settings blocks ----
    ModLfo::Settings modLfos[2];
    SyncLfo::Settings lfos[2];
    SyncLfo::Settings vibrato;
    RandomModulator::Settings randoms[2];
    bool randomGlobal[2] = {false, false};
    /** Bank-A flag per Mod LFO (its bank name equals "Bank A"): chooses the PresetA or PresetB
        item list of Mod1Preset / Mod2Preset. Set with the bank name (data keys 582 / 583). */
    bool modLfoBankA[2] = {false, false};

    // Sequencer inputs (data keys "SqC1", "SqC2", "SC1s", "SC2s", "SqNt", "SqVl", "SqGt", "SqLg") ----
    struct SequencerInputs
    {
        float controlTarget[2] = {0.0f, 0.0f};
        float control[2] = {0.0f, 0.0f};              ///< smoothed once per control period
        float smoothingHz[2] = {10000.0f, 10000.0f};
        float smoothingCoefficient[2] = {1.0f, 1.0f}; ///< see setSmoothing
        std::int32_t note = 0, velocity = 0, gate = 0;
        bool legato = false;                           ///< read by "Seq-Legato" glide

        /** Smoothing of control k (0/1) at hz: coefficient ((x^2 - x) 17.7 + 2 pi) x with
            x = min(0.49, 32 hz / internal rate). */
        void setSmoothing(int k, float hz, float internalRate) noexcept
        {
            const int i = k == 1 ? 1 : 0;
            smoothingHz[i] = hz;
            float x = internalRate > 0.0f ? 32.0f * hz / internalRate : 0.49f;
            x = x < 0.49f ? x : 0.49f;
            smoothingCoefficient[i] = ((x * x - x) * 17.7f + 6.2831855f) * x;
        }
        /** One control period of both smoothers. */
        void tick() noexcept
        {
            for (int i = 0; i < 2; ++i)
                control[i] += (controlTarget[i] - control[i]) * smoothingCoefficient[i];
        }
    };
    SequencerInputs sequencer;

    // Engine flags ----
    /** The block processing frees every voice at its next block and clears the flag. */
    bool voiceConfigurationChanged = false;
    /** idle re-applies every route destination row and clears the flag (oscillator type
        changes to or from "Electric" during a recall). */
    bool deferredRoutes = false;
    /** Raised by every apply; voices recompute derived values when it moved. */
    std::int32_t revision = 0;

    /** Control period in seconds (32 internal samples); the engine sets it before it applies
        the rows in setStreamInfo. Read by the glide coefficient. */
    float controlPeriodSeconds = 32.0f / 44100.0f;

    ModernAnalogV2Settings() noexcept;

    /** Derives the settings of row (0..577) from its new normalised value v (rows outside are
        ignored), with the side effects of the row: re-applying other rows, setting rows through
        host (oscillator type defaults, Mod LFO preset to "Custom"), patch-host services, the
        voice-configuration and deferred-route flags. The row's value is already stored. */
    void apply(int row, float v, ModernAnalogV2SettingsHost& host) noexcept;

    /** The deferred route re-application of idle: when deferredRoutes is set, clears it and
        re-applies rows 318-337 and 441-460 with their stored values. Main thread. */
    void applyDeferredRoutes(ModernAnalogV2SettingsHost& host) noexcept;

    /** Route class of route 0..39 (0-19 first matrix) from its ModSrc source and ModDst
        destination items; the oscillator types decide the "Electric" routes. */
    [[nodiscard]] static int deriveRouteClass(int route, int source, int destination, int osc1Type,
                                              int osc2Type) noexcept;

private:
    void matrixChanged() noexcept;
    void applyMatrixRow(int row, float v, ModernAnalogV2SettingsHost& host) noexcept;
    void applyOscillatorType(int oscillator, int type, ModernAnalogV2SettingsHost& host) noexcept;
    void applyEnvelopeRow(int row, float v) noexcept;
    void applyModLfoRow(int row, float v, ModernAnalogV2SettingsHost& host) noexcept;
};
} // namespace Olvex::J5M

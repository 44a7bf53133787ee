#pragma once

#include "dsp/core/J5Random.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/synths/analoguepoly/AnaloguePolyOscillators.h"
#include "dsp/synths/analoguepoly/AnaloguePolyValueTypes.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/VESKVoiceManagedDSP.h"
#include "dsp/synths/voices/HeldNoteStack.h"

#include <cstdint>

namespace Olvex::J5M
{
struct AnaloguePolyVoice;

/** What the 74 parameters become: the derived state the voices read while they render (pitches
    and cutoffs are natural logarithms of a frequency over the sample rate). Written by
    setParameter, setStreamInfo and tempoChanged, between render calls. */
struct AnaloguePolySettings
{
    // Stream-derived constants ----
    float fs = 44100.0f;
    float inverseFs = 1.0f / 44100.0f;
    float logTwentyOverFs = 0.0f;   ///< ln(20 / fs)
    float logTenOverFs = 0.0f;      ///< ln(10 / fs)
    float logMiddleC = 0.0f;        ///< ln(261.62558 / fs)
    float driftScale = 500.0f;      ///< fs x 500 / 44100
    float tempoOver960 = 0.125f;    ///< tempo / 960
    float eqSmoothing = 0.0f;       ///< 10 / fs
    float eqDriveSmoothing = 0.01f;
    float fastRelease = 0.9f;       ///< exp(-4000 / fs), also the declick decay

    // Voices and glide ----
    std::int32_t voiceLimit = 1;    ///< 1..10
    bool retrigger = false;
    bool glideAll = false;
    float glide = 0.0f;             ///< per-tick coefficient

    // Oscillators ----
    bool doubling = true;
    float doublingRatio = 1.0f;
    float osc1Offset = 0.0f;        ///< octave offset; 0 in "Wide"
    float osc1Pitch = 0.0f;
    float osc1Shape = 0.0f;
    float osc1EnvShape = 0.0f;
    bool quad = false;
    float quadDetune = 0.25f;
    float subShape = 0.0f;
    float osc2Offset = 0.0f;        ///< 0 in "LFO" mode
    float osc2Pitch = 0.0f;
    float osc2Micro = 0.25f;
    float osc2Shape = 0.0f;
    float osc2EnvShape = 0.0f;
    bool sync = false;
    float osc2Phase = 0.0f;
    float eqGain = 0.5f;            ///< normalised: 0.5 is 0 dB
    float eqFrequency = 0.6f;       ///< normalised through the 25..10000 Hz type
    float eqKeytrack = 0.0f;
    float eqDrive = 1.5f;

    // Mixer and filter ----
    float level1 = 1.0f, level2 = 1.0f, levelSub = 0.0f, levelRing = 0.0f;
    float mixDrive = 0.0f, mixAsymmetry = 0.0f;
    float cutoff = 0.0f;            ///< angular, per sample, as a logarithm
    float damping = 1.0f;
    float slope = 4.0f;             ///< 0..4 poles
    float saturationGain = 1.021f;
    float saturationCoefficient = 0.6366f;
    float filterEnvAmount = 0.0f;
    float keytrack = 1.0f;

    // Envelopes: attack, decay, sustain, release of Env 1 (filter) and Env 2 (amp) ----
    struct Envelope
    {
        float attack = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;
    };
    Envelope env[2];
    float env3Start = 0.0f;         ///< -1..1
    float env3Time = 0.0f;          ///< ms
    float env3HoldTime = 30100.0f, env3ReleaseTime = 10020.0f; ///< time constants
    std::int32_t env3HoldDirection = 0, env3ReleaseDirection = 0;
    std::int32_t env3Destination = 0; ///< 0 Off .. 10 Ring Level

    // LFOs and modulation ----
    std::int32_t lfo1Code = 0;      ///< entry of the modulation vector
    float lfo1Scale = 0.0f;
    float lfo1Depth = 1e-8f;
    float lfoFade[2] = {0.5f, 0.5f};
    bool lfoSync[2] = {};
    float lfoRate[2] = {};          ///< the stored rate value
    float lfoIncrement[2] = {};     ///< engine reference, per sample over a phase span of 2
    float lfoBeats[2] = {1.0f, 1.0f};
    std::int32_t lfoDriftStep[2] = {20, 20};
    bool lfoRecompute[2] = {true, true};
    std::int32_t lfoShape[2] = {};  ///< 0 Sine .. 6 Drift
    std::int32_t modDestination = 1;
    std::int32_t modSource = 1;     ///< 1 Filter Env, 2 Amp Env, 3 Osc 1, 4 Osc 2
    float modAmount = 0.0f;
    std::int32_t lfo2Destination = 2;
    float lfo2Amount = 0.0f;

    // Amplifier ----
    float ampShape = 0.0f;
    float ampLevel = 0.25f;
    float volumeAmp = 0.25f;        ///< amp level x channel volume
    float width = 0.7f;

    // Velocity (1 and 2), mod wheel and aftertouch routings ----
    float velocityAmp[2] = {}, velocityCutoff[2] = {}, velocityShape1[2] = {}, velocityShape2[2] = {};
    float wheelLfoDepth = 0.0f, wheelCutoff = 0.0f, wheelShape1 = 0.0f, wheelShape2 = 0.0f;
    float pressureLfoDepth = 0.0f, pressureCutoff = 0.0f, pressureShape1 = 0.0f, pressureShape2 = 0.0f;
};

/** The polyphonic virtual-analogue synthesizer on the voice-slot base (type name
    "AnaloguePoly"): per voice two band-limited oscillators with a sub oscillator, ring
    modulation and noise, a five-oscillator "Quad" mode, a pitch-shifted "Doubling", a driven
    cascade and state-variable filter, three envelopes, two LFOs and a small modulation matrix,
    all modulated at a one-millisecond control tick. Voices live in the patch's shared pool.

    Audio thread for events, parameters and rendering; nothing allocates there and nothing locks.
    The parameter rows are this instance's own copy, so switching a row's value type touches no
    other instance. */
class AnaloguePoly : public VESKVoiceManagedDSP
{
public:
    static constexpr int parameterCount = 74;
    static constexpr int noiseTableSize = 512;
    static constexpr std::int32_t tenVoicesKey = fourCC("MrVc");
    static constexpr std::int32_t startKind = 16;
    static constexpr std::int32_t retakeKind = 1001;

    using BlitOscillator = AnaloguePolyBlitOscillator;
    using SyncOscillator = AnaloguePolySyncOscillator;
    using QuadOscillator = AnaloguePolyQuadOscillator;
    using xvParameterTypeWarpedExp = AnaloguePolyWarpedExp;
    using xvParameterTypeGlowvaneWave = AnaloguePolyWaveType;

    AnaloguePoly(xvDSP_Parent* parent, xvStreamInfo* info);
    ~AnaloguePoly() override;

    // Parameters (AnaloguePolyParameters.cpp) ----
    /** 'MrVc': offers ten voices (the polyphony row gets eleven items) and re-applies
        polyphony; any other key false. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** Stores, then maps the value into the settings; indices above 73 only store. */
    void setParameter(std::int64_t index, float normalised) noexcept override;
    /** 7, 14, 52, 61, 67 and 69: the rows whose value type switches. */
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    /** Switches this instance's row to the value type its state calls for, then returns it. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Engine (AnaloguePoly.cpp) ----
    /** Silences every voice, derives the rate constants, re-applies every parameter. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** 1 when the kind is handled; kinds below 0x10, above 0xDF and 0x70, 0x90, 0xC0 answer 0. */
    int processEvent(const xvEvent* event) noexcept override;
    void renderVoices(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept override;
    /** The engine spelling of startVoiceFromRecord. */
    void startQueuedVoice(const J5VoiceStartRecord* record) noexcept { startVoiceFromRecord(record); }

    /** The process-wide table exp(i / 1000 - 20), i = 0..39,999, read by the audio-rate path. */
    static const float* expTable() noexcept;
    /** exp(v) from the table with linear interpolation; v is limited to the table's -20..20. */
    static float tableExp(float v) noexcept;
    /** The LFO drift sequence's value at counter c (0..1). */
    static float driftValue(float c) noexcept;
    /** The Osc 2 EQ frequency in Hz of a normalised value (the 25..10000 Hz type). */
    static float eqFrequencyHz(float normalised) noexcept;
    /** Beats per cycle of the sync-rate item of a rate value r. */
    static float syncBeatsOf(float r) noexcept;

    [[nodiscard]] const AnaloguePolySettings& settings() const noexcept { return E; }
    [[nodiscard]] bool hasTenVoices() const noexcept { return tenVoices; }
    [[nodiscard]] float getBend() const noexcept { return bend; }
    [[nodiscard]] float getModWheel() const noexcept { return modWheel; }
    [[nodiscard]] bool isPedalDown() const noexcept { return pedal; }
    [[nodiscard]] float getChannelVolume() const noexcept { return channelVolume; }
    [[nodiscard]] const HeldNoteStack& heldNotes() const noexcept { return held; }

    // Engine-wide LFO references a new voice starts from ----
    struct LfoReference
    {
        float phase = 0.0f;            ///< 0..2
        std::int32_t driftCountdown = 0;
        std::int32_t driftSamples = 0; ///< frames to the next drift tick
        float driftPrevious = 0.0f, driftNext = 0.0f, driftCounter = 0.0f;
        std::int32_t sampleHoldIndex = 0; ///< 0..511
    };
    LfoReference lfoReference[2];
    float noiseTable[noiseTableSize] = {};
    float lastGlidePitch = 0.0f;
    /** A seed for a starting voice's own stream, in note order from one draw per stream set-up. */
    [[nodiscard]] std::uint64_t nextVoiceSeed() noexcept;

private:
    void initRows() noexcept;
    void applyParameter(int index, float v) noexcept;
    void reapply(int index) noexcept { setParameter(index, getParameter(index)); }
    void recomputeLfoRate(int lfo) noexcept;
    void applyVelocityRouting(int which) noexcept;
    void applyControllerRouting(bool pressure) noexcept;
    [[nodiscard]] float modulationScale(std::int32_t code, float d) const noexcept;

    AnaloguePolyVoice* takeVoice(int key) noexcept;
    void noteStart(const xvEvent& e) noexcept;
    void noteEnd(const xvEvent& e) noexcept;
    void controllerChange(int number, int value) noexcept;
    void retakeHead(const xvEvent& e, std::int32_t delay, bool retrigger) noexcept;
    void advanceLfoReferences(std::int64_t frames) noexcept;
    /** Ends every grant (kind 6), hands every voice back and reports the reset (kind 7). */
    void silenceAllVoices() noexcept;
    [[nodiscard]] AnaloguePolyVoice* head() const noexcept;

    AnaloguePolySettings E; ///< the settings, E in the formulas of the voice
    /** This instance's copy of the parameter table; getParameterInfo switches value types in it. */
    mutable xvParameterInfo rows[parameterCount];
    bool tenVoices = false;
    bool reconfigure = false;

    // Controller state ----
    float bend = 0.0f;             ///< log-frequency units
    float bendOffset = 0.0f;       ///< the pitch event's extra semitones
    float channelVolume = 1.0f;
    float modWheel = 0.0f;
    bool pedal = false;

    HeldNoteStack held;
    J5PatchHost* patch = nullptr;
    RandomStream voiceSeeds;
    bool streamsSeeded = false;
};
} // namespace Olvex::J5M

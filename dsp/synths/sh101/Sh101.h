#pragma once

// The Sh101 engine: a monophonic virtual-analogue synth on the voice-manager template, with one
// oscillator (saw, pulse, sub), block noise, a 2-stage filter run four times per sample, an
// envelope and gate ramp, one global LFO, an arpeggiator, a 128-step sequencer and a lo-fi stage.
// Type name "SH101".
//
// Names of the template used for the engine's operations: releaseFinished is
// releaseFinishedVoices(frames), applyStagedParameters is loadState (which forwards to
// applyStagedParameters), controlChange is controllerChange, sustain() is getSustain(), the tempo
// hook tempoChanged() is applyTempo(), and the handler's streamInfo() answers streamInfoCopy().

#include "dsp/blocks/FrameGrid.h"
#include "dsp/synths/midi/Arp.h"
#include "dsp/synths/midi/MidiProcessorHandler.h"
#include "dsp/synths/midi/StepSequencer.h"
#include "dsp/synths/voices/J5VeskSynth.h"
#include "dsp/synths/voices/J5VeskSynthVoiceBase.h"
#include "dsp/synths/voices/ParameterNamePool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Olvex::J5M::SH101
{
/** The curved ADSR of a voice: every segment is planned as a number of frames with a step that
    shrinks by a per-frame curve factor, so each segment reaches its target exactly on its last
    frame. Plain object; audio thread only. */
struct Sh101Envelope
{
    float value = 0.0f;     ///< current level 0..1
    float target = 0.0f;
    float step = 0.0f;
    float curve = 1.0f;     ///< per-frame multiplier of step
    std::int64_t remaining = 0;
    std::int32_t stage = 3; ///< 0 attack, 1 decay, 2 sustain, 3 release
    std::int64_t segmentFrames[4] = {0, 0, 0, 0};
    float segmentCurves[5] = {0.99f, 0.975f, 1.0f, 0.975f, 1.0f}; ///< attack, decay, -, release, sustain level
    bool gate = false;
    bool done = true;

    /** The curve for a segment of n frames: the base (0.99 attack, 0.975 otherwise) up to 100
        frames, else 1 - (100/n)(1 - base), so the step shrinks by about the same total. */
    [[nodiscard]] static float curveFor(int segment, std::int64_t frames) noexcept;
    /** settings: attack s, sustain 0..1, decay s, release s. */
    void configure(const float* settings, float sampleRate) noexcept;
    /** Re-plans a running segment to the new length; segment 0, 1 or 3. */
    void setSegmentLength(int segment, std::int64_t frames) noexcept;
    void setSustain(float level) noexcept;
    void start() noexcept;
    void trigger() noexcept;
    void release(bool keepGate) noexcept;
    void fastRelease(std::int64_t frames) noexcept;
    /** One level per frame into buffer; zeros after the release has ended. */
    void render(float* buffer, std::int64_t frames) noexcept;
};

class Sh101 : public J5VeskSynth<64ul, 0ul>, public Midi::MidiProcessorHandler
{
public:
    static constexpr std::int32_t parameterCount = 452;
    static constexpr std::int32_t sh101VoiceCost = 25;
    static constexpr int steps = 128;

    /** Parameter indices named by the code. */
    enum Index : std::int32_t
    {
        pOutputVolume = 0,
        pGlobalTranspose = 1,
        pModWheelLfoAmount = 2,
        pPortamentoMode = 3,
        pPortamentoTime = 4,
        pLfoShape = 5,
        pLfoSync = 6,
        pLfoSpeed = 7,
        pLfoPitch = 8,
        pVcoRange = 9,
        pPulseWidth = 10,
        pPwmSource = 11,
        pOscSaw = 12,
        pOscPulse = 13,
        pSubType = 14,
        pSubLevel = 15,
        pNoiseLevel = 16,
        pVcfCutoff = 17,
        pVcfReso = 18,
        pVcfEnvAmount = 19,
        pVcfModAmount = 20,
        pVcfKeyboardAmount = 21,
        pVcaMode = 22,
        pVcaEnvTrig = 23,
        pEnvAttack = 24,
        pEnvDecay = 25,
        pEnvSustain = 26,
        pEnvRelease = 27,
        pArpUp = 31,
        pArpDown = 32,
        pArpUpDown = 33,
        pArpGate = 34,
        pArpHold = 35,
        pArpOctaves = 36,
        pSeqRecord = 37,
        pSeqPlayback = 38,
        pSeqClear = 39,
        pSeqShiftLeft = 40,
        pSeqShiftRight = 41,
        pSeqCurrentStep = 42,
        pSeqPlaybackSteps = 43,
        pSeqTie = 44,
        pSeqLegato = 45,
        pSeqRest = 46,
        pSeqTranspose = 47,
        pClockSource = 48,
        pStepSpeed = 49,
        pSwing = 50,
        pFirstNote = 51,
        pFirstGate = 179,
        pFirstStep = 307,
        pSeqLocked = 435,
        pFrontPanelColor = 436,
        pLofiOnOff = 437,
        pDecimator = 438,
        pBitCrush = 439,
        pLofiDryWet = 440,
    };

    /** The momentary buttons that idle sets back to 0: Tie, Rest, Reset, Shift Left, Shift Right. */
    static constexpr std::int32_t momentaryControls[5] = {pSeqTie, pSeqRest, pSeqClear, pSeqShiftLeft, pSeqShiftRight};

    class Voice final : public J5VeskSynthVoiceBase
    {
    public:
        Voice() = default;

        void noteOn(const J5NoteOn& ev) noexcept override;
        void retrigger(const J5NoteOn& ev) noexcept override;
        void legatoNoteOn(const J5NoteOn& ev) noexcept override;
        void changePitch(const J5NoteOn& ev) noexcept override;
        void noteOff(const J5NoteOn& ev) noexcept override;
        /** 50 ms fast release. */
        void kill() noexcept override;
        /** Mono: the same sample into left and right. */
        bool render(float* left, float* right, std::int64_t frames) noexcept override;
        [[nodiscard]] float level() const noexcept override { return levelValue; }

        /** The LFO's zero crossing in "Lfo" trigger mode: release, gate kept. */
        void lfoRelease() noexcept;
        /** The LFO's cycle start in "Lfo" trigger mode: attack from the current level. */
        void lfoRetrigger() noexcept;
        [[nodiscard]] float gateRampOutput() const noexcept { return gateRampScale * gateRamp + gateRampOffset; }

        Sh101* engine = nullptr;
        FrameGrid controlGrid{64}; ///< the control ticks, counted from the voice's start
        std::int32_t note = 0;
        float frequency = 440.0f;                ///< Hz
        float phases[3] = {0.0f, 0.0f, 0.0f};    ///< saw, pulse, sub; 0..1
        // Filter: coefficients and the integrators of both stages.
        float g0 = 0.0f, g1 = 0.0f, g2 = 0.0f, k = 2.0f;
        float ic1 = 0.0f, ic2 = 0.0f, ic3 = 0.0f, ic4 = 0.0f;
        float feedback = 0.0f;                   ///< clipped band-pass of the second stage
        float controls[4] = {};
        float previousTargets[4] = {};
        bool controlsMoving = false;
        float smoothingCoefficients[4] = {};
        Sh101Envelope envelope;
        float glideOffset = 0.0f;                ///< semitones
        float glideRatio = 1.0f;
        float glideOffsetStep = 0.0f;
        float glideRatioStep = 0.0f;
        std::int32_t glideRemaining = -1;
        float gateRamp = 0.0f;
        float gateRampFactor = 0.0f;
        float gateRampOffset = 0.0f;
        float gateRampScale = 1.0f;
        float levelValue = 0.0f;                 ///< last gain, +1 while held

    private:
        void setPitch(const J5NoteOn& ev) noexcept;
        void setUpGlide(bool glide) noexcept;
        void gateRampAttack() noexcept;
        void gateRampContinueAttack() noexcept;
        void gateRampRelease() noexcept;
        void restartSmoothing() noexcept;
    };

    Sh101(xvDSP_Parent* parent, xvStreamInfo* info);
    ~Sh101() override;

    using J5VeskSynth<64ul, 0ul>::noteOn;
    using J5VeskSynth<64ul, 0ul>::noteOff;

    // xvDSP ----
    /** Rates, buffers and filters, then every parameter again, then the template's full reset. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** Keys pass the sequencer (recording, transpose) and the arpeggiator first. */
    int processEvent(const xvEvent* event) noexcept override;
    /** Main thread: the momentary buttons spring back to 0. */
    void idle() override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    /** The instance's own row; null outside the table. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Template ----
    /** The block's arpeggiator and sequencer step, then the template's release step. */
    void releaseFinishedVoices(std::int64_t frames = 0) noexcept override;
    void loadState(std::vector<float>& snapshotValues, const void* data, std::int64_t size) override
    {
        (void)data, (void)size;
        applyStagedParameters(snapshotValues);
    }
    /** With "StepSeq Locked" on, a state load keeps the sequence, its position, length,
        transpose and the arpeggiator/sequencer rate settings. */
    void applyStagedParameters(std::vector<float>& staged) noexcept;
    void postProcess(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    bool renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept override;
    /** Hold on and no arpeggiator mode. */
    [[nodiscard]] bool getSustain() const noexcept override { return sustain && !arp.on; }
    /** The pedal is the Hold button: sets "ArpeggiatorHold". */
    void setSustain(bool down) noexcept override;
    void controllerChange(const J5MIDICC& ev) noexcept override;
    void allSoundOff() noexcept override { arp.reset(); }
    void allNotesOff() noexcept override { arp.reset(); }
    void resetAllControllers() noexcept override;
    void pitchBend(const J5Pitch& ev) noexcept override;
    void applyTempo() noexcept override;

    // MidiProcessorHandler ----
    void noteOn(std::int32_t note, std::int32_t velocity, std::int32_t frameTime) noexcept override;
    void noteOff(std::int32_t note, std::int32_t frameTime) noexcept override;
    [[nodiscard]] const J5StreamCopy* streamInfo() const noexcept override { return &streamCopy; }
    [[nodiscard]] const J5StreamCopy* streamInfoCopy() const noexcept { return &streamCopy; }

    [[nodiscard]] Voice& voice(int i) noexcept { return voices[i]; }
    [[nodiscard]] Midi::Arp& arpeggiator() noexcept { return arp; }
    [[nodiscard]] Midi::StepSequencer<128, 1>& stepSequencer() noexcept { return sequencer; }
    [[nodiscard]] float sampleRate() const noexcept { return fs; }
    /** The steps per beat (or LFO cycles per beat) of each "Arp/Seq Speed" item. */
    static const float speedFactors[18];

    // Engine state (written by parameterChanged, read by the block code and the voices) ----
    float glideFrequency = 0.0f;   ///< Hz of the last sounding voice; 0 = none yet
    float glidePitch = 0.0f;
    std::uint8_t lastNote = 0;
    float pitchStep = 1.0f / 44100.0f; ///< 1/fs times the bend factor
    float bendSemitones = 0.0f;
    float bendValue = 0.0f;
    float transposeSemitones = 0.0f;
    float transposeFactor = 1.0f;
    std::int32_t portamentoMode = 2; ///< 0 All, 1 Legato, 2 Off
    float controlTargets[4] = {};    ///< cutoff, resonance, 0, 0
    float envelopeSettings[4] = {0.0f, 1.0f, 0.0f, 0.0f}; ///< attack s, sustain, decay s, release s
    float sawLevel = 1.0f, pulseLevel = 0.0f, subRatio = 0.5f, subBlepScale = 2.0f, subLevel = 0.0f;
    float subPulseWidth = 0.5f, noiseLevel = 0.0f, vcoRangeFactor = 1.0f;
    std::int32_t pwmSource = 1;      ///< 0 Env, 1 Manual, 2 Lfo
    float pwmManual = 0.0f, pwmLfoDepth = 0.0f, pwmEnvDepth = 0.0f, lfoPitchDepth = 0.0f, envCutoffDepth = 0.0f;
    std::int32_t vcaEnvTrigger = 2; ///< 0 Lfo, 1 Gate, 2 Gate+Trig
    float vcaGains[2] = {1.0f, 0.0f}; ///< envelope weight, gate-ramp weight
    float gateReleaseCoefficient = 0.0f;
    float gateAttackCoefficient = 0.0f;
    float modWheel = 0.0f;
    float dcCoefficient = 0.0f;
    float dcPreviousInput = 0.0f, dcPreviousOutput = 0.0f;
    float crushScale = 2.0f, crushInverse = 0.5f;
    float decimation = 1.0f;
    float decimatorPosition = 0.0f, decimatorHeld = 0.0f, decimatorPreviousInput = 0.0f;
    bool lengthFollowsRecording = false;
    float lfoIncrement = 0.0f;       ///< phase per sample; one cycle is 2
    float lfoSamplesPerHalf = 0.0f;
    float lfoPhase = -1.0f;
    float lfoRandom = 0.0f, lfoPreviousRandom = 0.0f;
    std::int32_t lfoShape = 3;
    float lfoOutput = 0.5f;
    std::vector<float> lfoBuffer, envelopeScratch, noiseBuffer;
    float noiseSmoothCoefficient = 0.0f, noiseSmoothState = 0.0f;
    float noiseToneCoefficient = 0.0f, noiseToneState = 0.0f;

private:
    friend class Voice;
    void buildTable();
    /** Block preparation for n frames: noise, then the LFO. */
    void prepareBlock(std::int64_t n) noexcept;
    [[nodiscard]] float lfoTick() noexcept;
    void renderSpan(float* left, float* right, std::int64_t frames) noexcept;
    void updateLfoRate() noexcept;
    void updateStepLength() noexcept;
    [[nodiscard]] double beatsPerSample() const noexcept;
    void controlChanged(std::int64_t index, float n) noexcept;
    void arpButtonsChanged(std::int64_t index, float n) noexcept;
    void transportUpdate() noexcept;
    void showStep(std::int32_t step) noexcept;
    void recordStep(std::int32_t note, std::int32_t velocity) noexcept;
    void shiftSteps(bool left) noexcept;
    void updateNoiseLevel() noexcept;
    void updatePwm() noexcept;
    void forEachVoice(void (*fn)(Voice&, Sh101&, float), float value) noexcept;

    float fs = 44100.0f;
    float inverseFs = 1.0f / 44100.0f;
    bool blockSounded = false;
    ParameterNamePool names;
    xvParameterInfo parameterTable[parameterCount];
    Voice voices[64];
    std::unique_ptr<TimeStampedQueue<J5NoteOn, 128ul>> sequencerNoteQueue;
    Midi::Arp arp;
    Midi::StepSequencer<128, 1> sequencer;
};
} // namespace Olvex::J5M::SH101

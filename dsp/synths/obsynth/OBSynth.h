#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/synths/midi/Arp.h"
#include "dsp/synths/midi/MidiProcessorHandler.h"
#include "dsp/synths/midi/StepSequencer.h"
#include "dsp/synths/voices/HeldNoteStack.h"
#include "dsp/synths/voices/J5VeskSynth.h"
#include "dsp/synths/voices/J5VeskSynthVoiceBase.h"
#include "dsp/synths/voices/ParameterNamePool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Olvex::J5M
{
class J5PatchHost;

/** Cycles per beat of item index (0..17) of the tempo-division list "8/4" .. "32". */
float OBSynthDivisionFactor(int index) noexcept;

/** An LFO of the engine (one global) or of a voice. Output = (shape x scale + offset) x depth;
    the phase runs -1..1, one cycle being 2 units. */
struct OBSynthLfo
{
    float increment = 0.0f;     ///< phase advance per internal sample, 0..1
    float phase = -1.0f;
    float phaseOffset = 0.0f;   ///< added once at the next step
    float randomCurrent = 0.0f, randomPrevious = 0.0f;
    std::int32_t shape = 0;     ///< 0 Sine .. 7 Pitch Stepper
    float depth = 1.0f, scale = 1.0f, offset = 0.0f;
    float output = 0.5f;
    std::uint8_t oneShot = 0, stopped = 0;
    float rampLevel = 1.0f, rampIncrement = 0.0f; ///< voice units only
    std::int32_t delaySamplesLeft = 0;            ///< voice units only
    float stepCount = 2.0f;
    float steps[16] = {};       ///< semitones / 48 + 0.5

    /** The system's rand() scaled to [0, 1): the random source of RND1 and RND2. */
    static float systemRandom() noexcept;
    /** The shape value at phase a (0..1 for the plain shapes). */
    [[nodiscard]] float shapeValue(float a) const noexcept;
    /** Advances one sample and answers the output (the global unit's step). */
    float step() noexcept;
};

/** The settings an envelope is built from (seconds, 0..1 sustain, list indices). */
struct OBSynthEnvSettings
{
    std::int32_t mode = 0;      ///< 0 ADSR / DADSR, 1 LOOP, 2 ONE-SHOT
    float delay = 0.0f, attack = 0.0f, sustain = 0.0f, decay = 0.0f, release = 0.0f;
    float timeScale = 1.0f;
    std::int32_t sync = 0;      ///< 0 OFF, else an item of the envelope sync list
};

/** A segment envelope with the "OB8" (x (2 - x)) or "OBX" (3x^2 - 2x^3) curve. */
struct OBSynthEnvelope
{
    enum State : std::int32_t { delayState, attackState, decayState, sustainState, releaseState, doneState };

    std::int32_t curve = 0;
    float x = 0.0f;
    double stepPerSample = 0.0;
    std::int64_t samplesLeft = 0;
    std::int32_t state = doneState;
    std::int32_t mode = 0;
    std::int64_t delaySamples = 0, attackSamples = 0, decaySamples = 0, releaseSamples = 0;
    float sustainLevel = 0.0f;
    bool held = false;
    bool finished = true;
    float segmentScale = 0.0f, segmentOffset = 0.0f;
    float last = 0.0f;

    static float curveValue(std::int32_t curve, float x) noexcept
    {
        return curve == 0 ? x * (2.0f - x) : x * x * (3.0f - 2.0f * x);
    }
    /** Segment lengths from seconds at the internal rate fsi. */
    void apply(const OBSynthEnvSettings& s, float fsi) noexcept;
    /** New lengths while running: the running segment continues from its current point. */
    void applyRunning(const OBSynthEnvSettings& s, float fsi) noexcept;
    void start() noexcept;
    void release() noexcept;
    void fastRelease(std::int64_t samples) noexcept;
    /** Writes n samples of output. */
    void render(float* out, std::int64_t n) noexcept;

private:
    void begin(std::int64_t n) noexcept;
    void next() noexcept;
    [[nodiscard]] std::int64_t& segmentLength() noexcept;
};

/** The voice filter: two trapezoidal state-variable stages with a saturating band state, each
    stepped twice per sample (2x internal oversampling). The mode morphs low-pass (0), notch
    (0.5) and high-pass (1); the band-pass crossfade blends toward band-pass; the pole crossfade
    goes from one stage (2 poles) to both in series (4 poles). */
struct OBSynthFilter
{
    float state[4] = {}; ///< stage 1 band and low, stage 2 band and low

    /** One sample. g: cutoff / internal rate (below 0.5); r, m, bpx and pole 0..1. */
    float process(float input, float g, float r, float m, float bpx, float pole) noexcept;
};

/** The two-oscillator analogue-style polysynth on the voice-manager template (type name
    "OBSynth"): 64 voices with up to 8 unison voices per note, 1x/2x/4x oversampling with a
    half-band decimator, a morphing 2/4-pole state-variable filter, three envelopes, a global and
    a per-voice LFO, cross-modulation, calibration spreads, glide, an arpeggiator and a 32-step,
    4-lane step sequencer with recording.

    Template names: releaseFinishedVoices is the release step (the arpeggiator or sequencer
    tick runs there), loadState is the staged-state hook (keeps a locked pattern),
    controllerChange is controlChange, keyPressure polyPressure, getSustain sustain, applyTempo
    tempoChanged(). Parameters run on their callers' threads and write single floats the audio
    thread reads; process, events and the release step never allocate or lock. */
class OBSynth : public J5VeskSynth<64ul, 8ul>, public Midi::MidiProcessorHandler
{
public:
    static constexpr int parameterCount = 719;
    static constexpr std::int32_t voiceUnits = 208;
    static constexpr int voiceCount = 64;

    // Rows named by the engine ----
    enum Row : int
    {
        Polyphony = 0, GlideMode = 10, GlideTime = 11, GlideThreshold = 12, OutputVolume = 13, PanSpread = 14,
        PanSpreadMode = 15, PanSpreadTime = 16, Osc1Frequency = 17, Osc1Shape = 18, OscSync = 19, Osc1PW = 20,
        Osc2Frequency = 21, Osc2Detune = 22, Osc2Shape = 23, Osc2LFO = 24, Osc2PW = 25, Osc1Mix = 26, Osc2Mix = 27,
        SubShape = 28, SubMix = 29, NoiseMix = 30, FltCutoff = 31, FltRez = 32, FltMode = 33, FltBandPassXfade = 34,
        FltPoleXfade = 35, Env1Model = 36, Env1Mode = 37, FltEnvModel = 43, FltEnvAmount = 51, Env3Model = 52,
        Env3Amount = 60, NotePriority = 87, PitchBendUpRange = 88, PitchBendDownRange = 89, PitchBendOscMode = 90,
        ModWheelParameter = 91, Oversampling = 92, Osc2KeyboardFollow = 93, XModGlobalAmount = 94,
        GlobalLfoShape = 113, GlobalLfoSpeed = 114, GlobalLfoSync = 115, GlobalLfoDirection = 117,
        GlobalLfoGlobalDepth = 118, KeyTrackCutoffAmount = 163, KeyTrackVoicePanAmount = 171,
        ModWheelGlobalLfoAmount = 172, ModWheelGlobalLfoSpeedAmount = 173, ModWheelVoiceLfoAmount = 174,
        ModWheelVoiceLfoSpeedAmount = 175, ModWheelUnisonDetuneAmount = 180, AftertouchGlobalLfoAmount = 181,
        AftertouchVoiceLfoAmount = 182, UnisonVoices = 189, UnisonDetuneAmount = 190, GlideTimeMode = 191,
        VoiceLfoShape = 192, VoiceLfoSpeed = 193, VoiceLfoSync = 194, VoiceLfoOneShot = 195, VoiceLfoDirection = 196,
        VoiceLfoGlobalDepth = 197, VoiceLfoDelay = 198, VoiceLfoRamp = 199, ModWheelMin = 230, ModWheelMax = 231,
        VelocityFilterModeAmount = 232, VelocityFilterModeBPMixAmount = 233, SubPhase = 234, GlobalLfoSteps = 235,
        VoiceLfoSteps = 252, ArpeggiatorStepSeqSyncToDaw = 269, ArpeggiatorOn = 270, ArpeggiatorSync = 271,
        ArpeggiatorSpeed = 272, ArpeggiatorRange = 273, ArpeggiatorHold = 274, ArpeggiatorGate = 275,
        ArpeggiatorPlayMode = 276, ArpeggiatorPattern = 277, ArpeggiatorStride = 278, ArpeggiatorStrideReset = 279,
        ArpeggiatorSwing = 280, StepSequencerOn = 281, StepSequencerPlayback = 282, StepSequencerRecord = 283,
        StepSequencerTimeShiftLeft = 284, StepSequencerTimeShiftRight = 285, StepSequencerCurrentStep = 286,
        StepSequencerNumPlaybackSteps = 287, FirstNoteRow = 288, FirstVelocityRow = 416, FirstGateRow = 544,
        FirstTransposeRow = 576, VelocityOsc1PitchAmount = 580, VelocityOsc2PitchAmount = 581,
        VelocityFltEnvAmount = 582, VelocityEnv3Amount = 583, Env3FltModeOnOff = 584, Env3FltModeAmount = 585,
        FirstEnableRow = 586, StepSequencerTie = 714, StepSequencerLegato = 715, StepSequencerRest = 716,
        StepSequencerClear = 717, StepSequencerLocked = 718
    };

    class Voice final : public J5VeskSynthVoiceBase
    {
    public:
        void noteOn(const J5NoteOn& ev) noexcept override;
        void retrigger(const J5NoteOn& ev) noexcept override;
        void legatoNoteOn(const J5NoteOn& ev) noexcept override { retrigger(ev); }
        void changePitch(const J5NoteOn& ev) noexcept override { retrigger(ev); }
        void noteOff(const J5NoteOn& ev) noexcept override;
        /** A 50 ms release of the amplitude envelope, whatever its mode. */
        void kill() noexcept override;
        bool render(float* left, float* right, std::int64_t frames) noexcept override;
        [[nodiscard]] float level() const noexcept override { return levelForStealing; }

        /** The calibration value of row r (0..20) in this voice's column. */
        [[nodiscard]] float calib(int r) const noexcept;
        /** levelScale, resonanceKeyOffset and filterVelocityScale from velocity and key. */
        void computeScalings() noexcept;
        void computeEnvSettings(int e, OBSynthEnvSettings& out) const noexcept;
        void computeTargets(bool snap) noexcept;
        void startVoiceLfo() noexcept;
        [[nodiscard]] float voiceLfoStep() noexcept;

        OBSynth* engine = nullptr;
        std::int32_t calibrationColumn = 0;
        std::int32_t noteNumber = 0;
        float velocity = 0.0f, keyTrack = 0.0f;
        float velocityPitch1 = 0.0f, velocityPitch2 = 0.0f;
        float phases[4] = {};
        float triangleStates[4] = {};
        float lastWaves[4] = {};
        float levelCurrent[4] = {}, levelTarget[4] = {};
        bool levelFlag = false;
        float filterCurrent[4] = {}, filterTarget[4] = {}, filterRate[4] = {};
        bool filterFlag = false;
        float frequencyCurrent[2] = {}, frequencyTarget[2] = {};
        bool frequencyFlag = false;
        float levelScale[4] = {1, 1, 1, 1}, resonanceKeyOffset[4] = {}, filterVelocityScale[4] = {1, 1, 1, 1};
        OBSynthEnvelope ampEnvelope, filterEnvelope, env3;
        bool envChanged[3] = {};
        OBSynthLfo voiceLfo;
        float glideRatio = 1.0f, glideNoteOffset = 0.0f, glideRatioStep = 0.0f, glideNoteStep = 0.0f;
        std::int32_t glideSamplesLeft = -1;
        float driftState[4] = {1, 1, 1, 1};
        float driftRate = 0.0f;
        FrameGrid controlGrid{64}; ///< the control ticks, counted from the voice's start
        float modWheelSmoothed = 0.0f;
        float panCurrent = 0.5f, panTarget = 0.5f, panStep = 0.0f;
        std::int64_t panSamplesLeft = 0;
        float panSpreadPosition = 0.0f, keyPanOffset = 0.0f;
        float unisonOffset = 0.0f, targetFrequency = 440.0f, pressure = 0.0f, levelForStealing = 0.0f;
        OBSynthFilter filter;
        float denormalSign = 1.0f;
        /** The voice's own noise generator (xorshift), seeded at note start: the noise a voice
            draws leaves every other voice's random values alone, so the sound does not depend on
            how the host splits blocks. */
        std::uint32_t noiseState = 1;

    private:
        void startGlide(bool legato) noexcept;
        void startPan(std::int64_t rampSamples) noexcept;
        /** The render with the four lanes (osc1, osc2, sub, noise lane) in one vector, or one
            lane at a time (the form the vector one is checked against). */
        template <bool together>
        bool renderLanes(float* left, float* right, std::int64_t frames) noexcept;
    };

    OBSynth(xvDSP_Parent* parent, xvStreamInfo* info);
    ~OBSynth() override;

    // Node ----
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    int processEvent(const xvEvent* event) noexcept override;
    void idle() override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    /** This instance's row; null outside 0..718. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Template ----
    void releaseFinishedVoices(std::int64_t frames = 0) noexcept override;
    void loadState(std::vector<float>& snapshotValues, const void* data, std::int64_t size) override;
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    bool renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept override;
    using J5VeskSynth::noteOn;
    using J5VeskSynth::noteOff;
    [[nodiscard]] bool getSustain() const noexcept override { return sustain && !arp.on; }
    void setSustain(bool pedal) noexcept override;
    void controllerChange(const J5MIDICC& ev) noexcept override;
    void allSoundOff() noexcept override { arp.reset(); }
    void allNotesOff() noexcept override { arp.reset(); }
    void resetAllControllers() noexcept override;
    void keyPressure(const J5KeyPressure& ev) noexcept override;
    void channelPressure(const J5Aftertouch& ev) noexcept override;
    void pitchBend(const J5Pitch& ev) noexcept override;
    void applyTempo() noexcept override;

    // Handler side (arpeggiator and sequencer) ----
    void noteOn(std::int32_t note, std::int32_t velocity, std::int32_t frameTime) noexcept override;
    void noteOff(std::int32_t note, std::int32_t frameTime) noexcept override;
    [[nodiscard]] const J5StreamCopy* streamInfo() const noexcept override { return &streamCopy; }

    // Modulation sources ----
    void fillGlobalLfoBuffer(std::int64_t frames) noexcept;
    [[nodiscard]] float lfoRate(int speedRow, int wheelRow, int syncRow) const noexcept;
    void computeGlobalLfoIncrement() noexcept;
    void computeVoiceLfoIncrement(Voice& v) noexcept;
    [[nodiscard]] float lfoDepth(int wheelRow, int depthRow) const noexcept;
    void applyModWheel(float x) noexcept;
    [[nodiscard]] float nextPanPosition() noexcept;
    [[nodiscard]] float uniformRandom() noexcept;
    /** The arpeggiator and sequencer step length in frames from rows 271 and 272. */
    void applyStepLength() noexcept;

    /** The cubic pan law: position 0 (left) .. 1 (right); both gains 0.6875 at the centre. */
    static void panLaw(float p, float& left, float& right) noexcept
    {
        left = (p - 3.0f) * p * p * 0.5f + 1.0f;
        right = (3.0f - p * p) * p * 0.5f;
    }

    /** Decimates 2n frames of one channel pair to n (one half-band stage). */
    struct HalfBand
    {
        float history[2][11] = {};
        void process(const float* inL, const float* inR, float* outL, float* outR, std::int64_t n) noexcept;
        void clear() noexcept;
    };
    static const float halfBandTaps[11];

    /** The voices' per-sample oscillator and level work four lanes at a time (default), or one
        lane at a time; both give the same sound (within rounding). */
    void setUseLanes(bool lanes) noexcept { useLanes = lanes; }
    [[nodiscard]] bool lanesInUse() const noexcept { return useLanes; }

    /** The route amount of a modulation route by its amount row (0 while disabled). */
    [[nodiscard]] float route(int amountRow) const noexcept { return routes[amountRow]; }
    [[nodiscard]] Voice& voice(int i) noexcept { return voices[i]; }
    [[nodiscard]] Midi::Arp& arpeggiator() noexcept { return arp; }
    [[nodiscard]] Midi::StepSequencer<32, 4>& sequencer() noexcept { return seq; }
    [[nodiscard]] OBSynthLfo& getGlobalLfo() noexcept { return globalLfo; }
    [[nodiscard]] HalfBand& decimator(int stage) noexcept { return halfBand[stage]; }
    [[nodiscard]] float fsi() const noexcept { return streamCopy.sampleRate * static_cast<float>(oversampling); }
    [[nodiscard]] float normalisedOf(int row, std::int32_t index) const noexcept;

    // Settings (written by parameterChanged, read by the voices) ----
    std::int32_t oversampling = 1;
    float oversamplingInverse = 1.0f;
    bool useLanes = true;
    float glideTimeFactor = 0.01f;
    std::int32_t glideMode = 0;
    std::int32_t glideFixedTime = 0;
    std::int64_t glideThresholdFrames = 0;
    std::int64_t panSpreadRampFrames = 0;
    float outputVolume = 1.0f;
    float osc1Ratio = 1.0f, osc2Ratio = 1.0f, osc3Ratio = 1.0f, osc2DetuneRatio = 1.0f;
    float osc1PulseWidth = 0.5f, osc2PulseWidth = 0.5f, osc1Shape = 0.0f, osc2Shape = 0.0f;
    float osc2LfoFactor = 1.0f;
    float mixerLevels[4] = {};
    float filterControls[4] = {};
    OBSynthEnvSettings ampEnvSettings, filterEnvSettings, env3Settings;
    std::int32_t ampEnvModel = 0, filterEnvModel = 0, env3Model = 0;
    float pitchIncrementScale = 1.0f / 44100.0f;
    float pitchBendSemitones = 0.0f;
    std::int32_t unisonVoices = 1;
    float unisonDetune = 0.0f, unisonDetuneWheelScale = 1.0f;
    float outputGain = 0.5f;
    float pitchSpread = 0, panCalibrationSpread = 0, phaseSpread = 0, pulseWidthSpread = 0, cutoffSpread = 0,
          portamentoSpread = 0, envelopeSpread = 0, lfoSpread = 0;
    float pitchDrift = 0.0f;
    float modWheelInput = 0.0f, modWheel = 0.0f;
    std::int32_t pitchBendOscMode = 0;
    float subPhase = 0.0f, keyTrackCutoff = 0.0f;
    float envTimeAmount[12] = {}; ///< velocity to attack 1-3, decay 1-3, then key tracking alike
    float routes[parameterCount] = {};
    HeldNoteStack engineHeldNotes;
    J5PatchHost* patchHost = nullptr;

    // Shared voice state ----
    std::int32_t lastNote = 255;
    float lastPan = 0.5f;
    float lastGlideFrequency = 0.0f, lastGlideNote = 0.0f;
    std::uint8_t recordDefinesLength = 0;
    std::int32_t chordWindow = 2205;

    // Per-block scratch, (block size x oversampling) floats each ----
    std::vector<float> ampEnvBuffer, filterEnvBuffer, env3Buffer, noiseBuffer, globalLfoBuffer, mixLeft, mixRight,
        midLeft, midRight;

private:
    void setUpBuffers();
    void parameterChangedSequencer(int row, float v, int idx) noexcept;
    void applyRoute(int amountRow) noexcept;
    void applyPolyphony(float v) noexcept;
    void writeRow(int row, float value) noexcept;
    void showStep(std::int32_t step) noexcept;
    void transportUpdate() noexcept;
    void recordNote(int key, int velocity, std::int32_t frameTime) noexcept;
    void tieOrRest(std::int32_t code) noexcept;
    void shiftPattern(bool left) noexcept;
    void clearPattern() noexcept;
    void resyncToTransport() noexcept;
    void switchRowType(int row, bool synced) noexcept;
    void forEachVoice(void (*f)(OBSynth&, Voice&)) noexcept;

    ParameterNamePool names;
    xvParameterInfo rows[parameterCount];
    Midi::Arp arp;
    Midi::StepSequencer<32, 4> seq;
    OBSynthLfo globalLfo;
    HalfBand halfBand[2];
    float dcK = 0.52925f;
    float dcX[2] = {}, dcY[2] = {};
    std::int64_t panPosition = 0;
    std::uint32_t panRandom[2] = {0x70F4F854u, 0xE1E9F0A7u};
    std::unique_ptr<TimeStampedQueue<J5NoteOn, 128ul>> generatedQueue;
    Voice voices[voiceCount];
};
} // namespace Olvex::J5M

#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/core/J5Random.h"
#include "dsp/effects/modulation/JunoChorusCore.h"
#include "dsp/synths/j106/J106Voice.h"
#include "dsp/synths/midi/Arp.h"
#include "dsp/synths/midi/MidiProcessorHandler.h"
#include "dsp/synths/voices/J5VeskSynth.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Olvex::J5M
{
class J5PatchHost;
class xvParameterType;

/** A polyphonic virtual-analogue synth on the voice-manager template (type name "J106"): one
    oscillator per voice with ramp, pulse, sub and noise, a resonant low-pass, two envelopes and
    a selectable amplifier source (J106Voice), one shared LFO, a stereo chorus (the library's
    JunoChorusCore, modes I, II and I+II), a fixed tone stage and a high-pass on the sum, chord
    memory with three voice modes, and an arpeggiator that plays through a queue of its own.

    The 65 parameters and what they set: J106Parameters.cpp. The voices render mono into the
    left buffer; postProcess makes the right channel through the chorus.
    Threads: as the template; parameter changes write plain fields the block code reads. */
class J106 : public J5VeskSynth<64ul, 0ul>, public Midi::MidiProcessorHandler
{
public:
    using Voice = J106Voice;
    static constexpr std::int32_t j106VoiceCost = 125;
    static constexpr int parameterCount = 65;
    static constexpr int voiceCount = 64;
    /** Entries of the pitch-modulation table: 976 steps span two octaves (0.5 .. 2). */
    static constexpr int pitchTableSize = 1024;

    J106(xvDSP_Parent* parent, xvStreamInfo* info);
    ~J106() override;

    // xvDSP ----
    bool setStreamInfo(xvStreamInfo* info) override;
    int processEvent(const xvEvent* event) noexcept override;
    /** The template's block, and the output stage's own activity (chorus noise, a ringing
        high-pass) clears the silent flag. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** Springs the chord record button back (staged during a state load). */
    void idle() override;
    /** True for the parameters the engine writes itself: chord record and notes, mod wheel,
        arpeggiator hold. */
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    /** The instance's own row (value types switch with the sync settings); null outside. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Template ----
    /** The arpeggiator's block step (or the stop of its last note), then the release step. */
    void releaseFinishedVoices(std::int64_t frames = 0) noexcept override;
    void endStateLoad() override;
    void postProcess(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    bool renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept override;
    /** The pedal only while the arpeggiator is off. */
    [[nodiscard]] bool getSustain() const noexcept override { return !arp.on && sustain; }
    /** The pedal is the "Arpeggiator Hold" parameter. */
    void setSustain(bool pedal) noexcept override;
    /** Controller 1 sets "ModWheel"; the rest are ignored. */
    void controllerChange(const J5MIDICC& ev) noexcept override;
    void allSoundOff() noexcept override { arp.reset(); }
    void allNotesOff() noexcept override { arp.reset(); }
    void resetAllControllers() noexcept override;
    void pitchBend(const J5Pitch& ev) noexcept override;
    void applyTempo() noexcept override;
    using J5VeskSynth<64ul, 0ul>::noteOn;
    using J5VeskSynth<64ul, 0ul>::noteOff;

    // Arpeggiator handler ----
    void noteOn(std::int32_t note, std::int32_t velocity, std::int32_t frameTime) noexcept override
    {
        noteOnFromMidiProcessor(note, velocity, frameTime);
    }
    void noteOff(std::int32_t note, std::int32_t frameTime) noexcept override { noteOffFromMidiProcessor(note, frameTime); }
    [[nodiscard]] const J5StreamCopy* streamInfo() const noexcept override { return &streamCopy; }
    void noteOnFromMidiProcessor(std::int32_t note, std::int32_t velocity, std::int32_t frameTime) noexcept;
    void noteOffFromMidiProcessor(std::int32_t note, std::int32_t frameTime) noexcept;
    [[nodiscard]] const J5StreamCopy& streamInfoCopy() const noexcept { return streamCopy; }

    /** The start phase of an LFO shape: -1 for the ramps and squares, 0.5 for the triangle, 0
        for the sine and the random shapes. */
    [[nodiscard]] static float lfoStartPhase(std::int32_t shape) noexcept;
    /** One LFO frame (0..1) from the phase before the step. */
    float tickLfo() noexcept;
    /** 2^(x) for x in -1..1 from the shared table (k = (x + 1) x 0.5 x 976), linear. */
    [[nodiscard]] static float pitchModulation(float x) noexcept;

    [[nodiscard]] Voice& voice(int i) noexcept { return voices[i]; }
    [[nodiscard]] Midi::Arp& arpeggiator() noexcept { return arp; }
    [[nodiscard]] JunoChorusCore& chorusCore() noexcept { return chorus; }
    [[nodiscard]] TimeStampedQueue<J5NoteOn, 128ul>& arpQueue() noexcept { return *arpNoteQueue; }

    // What the parameters set and the voices read ----
    xvParameterInfo parameterTable[parameterCount];
    std::int32_t voiceMode = 0;          ///< 0 SINGLE, 1 UNISON, 2 CHORD
    float glideTime = 0.01f;             ///< s
    bool lfoManual = false;              ///< the LFO runs under the "Lfo Trigger" switch
    bool lfoGate = true;                 ///< the LFO runs
    float lfoPitchDepth = 0.0f;
    float vcfKeyboard = 0.0f;
    float vcfEnvDepth = 0.0f;            ///< signed
    float vcfLfoDepth = 0.0f;
    float pwmDepths[4] = {};             ///< manual, LFO, envelope 1, envelope 2
    float filterSaturation = 0.55f;      ///< clipping half-window of the feedback
    float filterSaturationInverse = 1.0f / 0.55f;
    float filterDrive = 1.0f;
    std::int32_t lfoDelayFrames = 0;
    std::int32_t lfoRampFrames = 0;
    J106EnvelopeSettings envelopeSettings1, envelopeSettings2;
    float vcaSources[3] = {1.0f, 0.0f, 0.0f}; ///< envelope 1, envelope 2, gate
    float sawLevel = 0.0f;
    float pulseLevel = 0.0f;
    float subLevel = 0.0f;
    float noiseLevel = 0.0f;
    std::int32_t pwmSource = 1;          ///< 0 Lfo, 1 Manual, 2 Env1, 3 Env2
    J5PatchHost* patchHost = nullptr;
    float pitchStep = 1.0f / 44100.0f;   ///< 1/fs x the bend factor
    float bendSemitones = 0.0f;
    float bendValue = 0.0f;              ///< -1..1
    float laneRatios[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float unisonRatios[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float chordRatios[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float laneGains[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float modWheel = 0.0f;
    std::int32_t glideMode = 0;          ///< 0 Off, 1 Legato, 2 All
    float controlTargets[4] = {};        ///< cutoff (normalised), resonance, 0, 0
    float glideFrequency = 0.0f;         ///< Hz of the most recent note's voice; 0 = none yet
    float glidePitch = 0.0f;
    std::uint8_t lastNote = 0;
    float lfoIncrement = 0.0f;           ///< per frame; a cycle is 2
    float lfoPhase = 0.0f;               ///< [-1, 1)
    float lfoRandom = 0.0f, lfoPreviousRandom = 0.0f;
    std::int32_t lfoShape = 3;
    float lfoOutput = 0.5f;
    float hpfCoefficient = 0.0f;
    float hpfInput = 0.0f, hpfOutput = 0.0f;
    float toneState[2] = {};
    float noiseToneCoefficient = 0.0f;
    float noiseToneState = 0.0f;
    float chorusNoiseLevel = 0.0f;
    bool noteStarted = false;            ///< a voice started since the last rendered span
    float gateReleaseCoefficient = 0.0f;
    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    std::vector<float> lfoBuffer, envelopeScratch1, envelopeScratch2, noiseBuffer;

private:
    void applyVoiceMode() noexcept;
    void applyChorusMode() noexcept;
    void recordChord() noexcept;
    /** Rate in Hz of a rate row (LFO or arpeggiator) from n and its sync switch. */
    [[nodiscard]] float syncedRate(float normalised, bool synced) const noexcept;
    void updateLfoRate() noexcept;
    void updateArpStep() noexcept;
    void switchRowType(int row, bool synced) noexcept;
    void hardStopVoices() noexcept;
    /** Fills noiseBuffer[0..frames) with uniform noise, through the 4 kHz one-pole for "Vintage":
        the voices' noise, or with chorusHiss the chorus's from its own stream and filter. */
    void fillNoise(std::int64_t frames, bool chorusHiss = false) noexcept;
    RandomStream chorusNoiseRandom;
    float chorusNoiseToneState = 0.0f;
    // Cleared by a state load on the loading thread, read and set by the render outside the
    // base's load guard (the stream it guards is touched by the render alone).
    std::atomic<bool> chorusNoiseSeeded{false};
    [[nodiscard]] Voice* inUse(std::uint64_t i) noexcept { return static_cast<Voice*>(activePool->voices[i]); }

    Midi::Arp arp;
    JunoChorusCore chorus;
    Voice voices[voiceCount];
    std::unique_ptr<TimeStampedQueue<J5NoteOn, 128ul>> arpNoteQueue;
    /** The chorus over frames of left (into left and right), or its silent line when asleep. */
    void renderChorus(float* left, float* right, std::int64_t frames, bool awake) noexcept;
    FrameGrid outputGrid{64};      ///< the output stage's sleep grid, counted from the reset
    bool outputAsleep = true;      ///< the output stage writes zeros until input arrives
    bool cellHadInput = false;     ///< the current cell has had input
    std::int64_t wakeFrame = -1;   ///< where in the target a voice started during this call, or -1
    bool outputSounding = false;   ///< the output stage sounded in a block reported silent
};
} // namespace Olvex::J5M

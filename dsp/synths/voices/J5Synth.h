#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/KeyVelocityZone.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/patch/EnvelopeParams.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/J5PlaySettings.h"
#include "dsp/synths/patch/ModMatrixRow.h"
#include "dsp/synths/patch/ModulatorParams.h"
#include "dsp/synths/voices/HeldNoteStack.h"
#include "dsp/synths/voices/J5SynthVoice.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

// Spellings of the engines' documents, with the member built here:
//   startNote(event, flag, id)      -> startNote(event, glide, voiceId)
//   engineDestination(voice)        -> getExtraModTarget(voice, 19)   (forwarding member kept)
//   getModulationType(m)            -> getModRowType(m)               (forwarding member kept)
//   freeVoice / freeAllVoices       -> J5VoiceUser::returnVoice / releaseAllVoices
//   setLevelOffset                  -> J5VoiceUser::setPriorityBase

namespace Olvex::J5M
{
/** The abstract base of the classic polyphonic instruments (the Sampler and SuperAnalog): a
    192-row parameter block spliced into the engine's table, key and velocity zones, polyphony
    limits and priority, mono playing with note priority, legato and glide, global pitch, the
    filter and amplitude settings every voice reads, LFO 3 and 4 (the patch supplies 1 and 2), a
    16-entry modulation matrix, controllers with sustain and sostenuto pedals, and its voices'
    states. It renders nothing: the engine starts voices through startNote, renders them and
    calls startVoice, updateVoice and controlTick. Voices come from the patch's shared pool.

    Parameters, events and process arrive on one thread (the host serialises them); setData of
    the text and shape rows copies on the caller's thread. */
class J5Synth : public xvDSP, public J5VoiceUser
{
public:
    static constexpr int blockRows = 192;
    static constexpr int exposedBlockRows = 186;
    static constexpr float ln2Over12 = 0.057762265f;

    /** Voice states. */
    enum VoiceState : std::int32_t
    {
        stateStopped = 0,   ///< forced release running
        stateReleased = 1,  ///< normal release running
        stateSustained = 2, ///< held by the sustain pedal
        stateSostenuto = 3, ///< held by the sostenuto pedal
        stateHeld = 4       ///< key down
    };

    /** Block rows (relative to the block's start) the tests and engines name. */
    enum BlockRow : int
    {
        rowMidiMute = 0, rowKeyLow = 1, rowKeyHigh = 3, rowVelLow = 5, rowVelHigh = 7, rowMono = 9, rowMonoMode = 10,
        rowLegato = 11, rowKeyPoly = 12, rowMaxPoly = 13, rowPriority = 14, rowDelaySync = 18, rowDelay = 19,
        rowOctave = 20, rowSemitones = 21, rowCents = 22, rowPitchKeytrack = 23, rowPitchBend = 24, rowGlideMode = 25,
        rowGlideTime = 26, rowCutoff = 28, rowResonance = 29, rowFilterKeytrack = 30, rowFilterRootKey = 31,
        rowFilterVelSens = 32, rowFilterEnvDepth = 33, rowFilterEnvInvert = 34, rowFiltEnvOn = 35, rowFilterEnv = 36,
        rowFiltSync = 57, rowLevel = 58, rowPan = 59, rowAmpEnv = 60, rowAmpRelease = 74, rowAmpSync = 81,
        rowRedamper = 82, rowOverlap = 83, rowOneShot = 84, rowOneShotAbove = 85, rowLfo3 = 86, rowLfo4 = 96,
        rowMatrix = 106, rowMod3Name = 186, rowMod3Data = 187, rowMod4Name = 188, rowMod4Data = 189,
        rowFiltEnvName = 190, rowAmpEnvName = 191
    };

    J5Synth(xvDSP_Parent* parent, xvStreamInfo* info);
    ~J5Synth() override;

    /** Splices the block into the engine's table: engine rows 0..offset-1 keep their indices, the
        block takes offset..offset+191 and engine rows from offset on follow at offset+192. Keeps
        a per-instance copy of every row (their value types change at run time), exposes
        offset + 186 rows and fills total values with the defaults. The derived constructor
        calls it once. */
    void initParameters(const xvParameterInfo* engineRows, int offset, int total);

    // xvDSP ----
    /** 'J5ps' with exactly 116 bytes: copies the settings block and re-applies what reads it;
        any other size answers false and keeps the current settings. The text rows take a copy,
        the LFO data rows go to LFO 3 / 4; other keys answer false. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** Releases every voice and forgets held notes and pedals; with info, takes its rate. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** The LFO 3 / 4 clocks, stepped on a grid of 512 frames counted from the reset (a
        note takes the phases of the step before it); renders nothing. The engine renders its
        voices in the spans that renderSpan hands it, which take the smoothing steps on their grid. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** 0x10/0x90 start, 0x80/0x90 velocity 0/0x20 end, 0x30 pitch, 0xA0 key pressure, 0xB0
        controllers, 0xD0 channel pressure; others answer 0. A refused start answers 0. */
    int processEvent(const xvEvent* event) noexcept override;
    void setParameter(std::int64_t index, float normalised) noexcept override;
    /** The row with its value type chosen from this instance's current values. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Own virtual operations ----
    /** Value type of matrix parameter row (0..79); engines return their destination list for the
        rows whose number modulo 5 is 3. */
    [[nodiscard]] virtual const xvParameterType* getModRowType(int row) const noexcept;
    /** Address of a voice value for destination numbers beyond the base's list; null here. */
    virtual float* getExtraModTarget(J5SynthVoice* voice, int destination) noexcept;
    /** Takes a voice, calls startVoice and starts the engine's sound source. */
    virtual void startNote(const xvEvent* event, bool glide, int voiceId) noexcept = 0;
    /** State 0; filter envelope note-off, forced amplitude note-off, modulator note-offs. */
    virtual void killVoice(J5SynthVoice* voice) noexcept;

    // J5VoiceUser: a voice taken before its time stays in the list and fades (as killVoice) ----
    void stealVoice(J5Voice* voice, float* outputSum) noexcept override;
    void stealStartedVoice(J5Voice* voice, float* outputSum) noexcept override { stealVoice(voice, outputSum); }

    // Per-voice routines the engines call ----
    void startVoice(J5SynthVoice* voice, const xvEvent* event, bool glide) noexcept;
    /** Re-reads the synth's settings, rebuilds the routes when the matrix moved and lets the
        envelopes and LFOs take over changed parameter sets. */
    void updateVoice(J5SynthVoice* voice) noexcept;
    /** One control period: envelopes, glide, routes, cutoff, resonance, gains, LFOs. */
    void controlTick(J5SynthVoice* voice) noexcept;
    /** Moves a sounding voice to the event's key without a restart (mono legato). */
    void legatoRetarget(J5SynthVoice* voice, const xvEvent* event, bool glide) noexcept;
    /** The note-off steps for one voice. */
    void releaseVoice(J5SynthVoice* voice, bool force, float offVelocity) noexcept;
    void updatePitch() noexcept;
    /** Unlinks and returns a voice the engine has finished with. */
    void finishVoice(J5SynthVoice* voice) noexcept;

    // Engine spellings ----
    [[nodiscard]] const xvParameterType* getModulationType(int m) const noexcept { return getModRowType(m); }
    float* engineDestination(J5SynthVoice* voice) noexcept { return getExtraModTarget(voice, ModMatrixRow::destinationCount); }

    // Read by tests and engines ----
    [[nodiscard]] int blockOffset() const noexcept { return offset; }
    [[nodiscard]] std::int32_t getChangeCounter() const noexcept { return changeCounter; }
    [[nodiscard]] const J5PlaySettings& playSettings() const noexcept { return settings; }
    [[nodiscard]] const HeldNoteStack& heldNotes() const noexcept { return held; }
    [[nodiscard]] float getPitchKeytrack() const noexcept { return pitchKeytrack; }
    [[nodiscard]] float getGlobalPitch() const noexcept { return globalPitch; }
    [[nodiscard]] bool isMono() const noexcept { return mono; }
    [[nodiscard]] bool sustainIsDown() const noexcept { return sustainDown; }
    [[nodiscard]] const ModMatrixRow& matrix() const noexcept { return modMatrix; }

    /** The engine's pitch reference: ln(reference Hz / fs), so log pitch 0 sounds at it. */
    float pitchBase = 0.0f;
    /** e^pitchBase: cycles per frame of the reference. */
    float pitchReference = 0.0f;
    /** Matrix destination count including the engine's own (19 without one). */
    int destinationCount = ModMatrixRow::destinationCount;

protected:
    /** Fills the synth-level sources of a voice (controllers, knobs) before its routes run. */
    void readSynthSources(J5SynthVoice* voice) noexcept;
    void compileRoutes(J5SynthVoice* voice) noexcept;
    [[nodiscard]] float* sourcePointer(J5SynthVoice* voice, int index) noexcept;
    [[nodiscard]] float* targetPointer(J5SynthVoice* voice, int index) noexcept;
    void evaluateRoutes(J5SynthVoice* voice) noexcept;
    void applyBlockRow(int row, float n) noexcept;
    void applyCutoff() noexcept;
    void applyFilterEnvAmount() noexcept;
    [[nodiscard]] int blockIndex(int row, float n) const noexcept;
    [[nodiscard]] float blockValue(int row) const noexcept { return getParameter(offset + row); }
    bool noteStart(const xvEvent* event) noexcept;
    void noteEnd(int key, float offVel, bool forced) noexcept;
    bool controller(int number, int value) noexcept;
    /** Releases every voice in state, with the off-velocity of a pedal release. */
    void releaseSustained(int fromState) noexcept;
    void prepareTargets(J5SynthVoice* voice) noexcept;
    [[nodiscard]] J5SynthVoice* voiceAt(J5Voice* v) const noexcept { return static_cast<J5SynthVoice*>(v); }

    // Change counting ----
    std::int32_t changeCounter = 0;

    // Control rate and time base ----
    std::int32_t controlDivider = 32;
    float controlScale = 1.0f / 32.0f;
    float inverseRate = 1.0f / 44100.0f;
    float logFrequency20 = 0.0f;  ///< ln(2 pi 20 / fs): the base of the cutoff scale

    // Services ----
    J5PatchHost* patchHost = nullptr;
    J5PlaySettings settings;      ///< the copy of the patch's settings block

    // Zones and switches ----
    KeyVelocityZone keyZone;
    KeyVelocityZone velocityZone;
    std::int32_t keyPolyLimit = 0;
    std::int32_t glideMode = 0;   ///< 0 Off, 1 Legato, 2 On
    bool mono = false;
    bool legato = false;
    bool midiMute = false;
    bool delaySync = false;

    // Note settings ----
    float delay = 0.0f;
    float glideCoefficient = 1.0f;
    float globalPitch = 0.0f;
    float cutoff = 0.0f;
    float resonance = 0.0f;
    float filterKeytrack = 1.0f;
    float filterRootOffset = 0.0f;
    float filterVelSens = 0.0f;
    float filterEnvAmount = 0.0f;
    float levelSquared = 0.25f;
    float levelExpression = 0.25f;
    float pan = 0.0f;
    std::int32_t oneShotKey = 999;

    // Envelopes, LFOs and matrix ----
    EnvelopeParams ampParams;
    EnvelopeParams filterParams;
    ModulatorParams* patchLfo[2] = {nullptr, nullptr};
    ModulatorParams lfo3, lfo4;
    ModMatrixRow modMatrix;

    // Text rows ----
    std::string texts[4];         ///< Mod3Name, Mod4Name, FiltEnvName, AmpEnvName

    // Pitch ----
    float pitchKeytrack = 1.0f;
    float fineTune = 0.0f;        ///< semitones
    float pitchOffset = 0.0f;     ///< from pitch events, semitones
    float bendSemitones = 0.0f;
    std::int32_t transpose = 0;   ///< octave x 12 + semitones
    bool pitchBendOn = true;

    /** Splits frames at the smoothing grid, taking each step at its frame before the span from
        it is rendered by render(start, count). */
    template <typename Render> void renderOnSmoothingGrid(std::int64_t frames, Render&& render) noexcept
    {
        smoothingGrid.split(frames, [this] { smoothingStep(); }, render);
    }
    /** Moves the smoothed values 0.1 of the way to their targets, or onto them when near. */
    void smoothingStep() noexcept;
    /** The smoothed copies at their targets at once. */
    void snapSmoothed() noexcept;

    // Smoothing: current values, then targets ----
    /** The smoothing grid: one step per 512 frames counted from the reset, the rate the step
        was tuned for (once per 512-frame call), at any call size. */
    FrameGrid smoothingGrid{512};
    /** The LFO 3 / 4 grid: the phases step as they did once per 512-frame call. */
    FrameGrid lfoGrid{512};
    float smoothCutoff = 0.0f, smoothEnvAmount = 0.0f, smoothLevel = 0.0f, smoothPan = 0.0f, smoothWheel = 0.0f,
          smoothPressure = 0.0f;
    bool smoothing = false;

    float lastNotePitch = 0.0f;
    int voiceIdCounter = -1;

    // Controllers ----
    float modWheel = 0.0f, breath = 0.0f, wheel3 = 0.0f, foot = 0.0f, expression = 1.0f, sustainValue = 0.0f,
          softPedal = 0.0f, channelPressure = 0.0f, bendPosition = 0.0f;
    bool sustainDown = false;
    bool sostenutoDown = false;
    std::uint64_t sostenutoKeys[2] = {0, 0};

    HeldNoteStack held;

private:
    int offset = 0;
    /** The spliced rows, one per parameter; their value types follow this instance's values. */
    mutable std::unique_ptr<xvParameterInfo[]> rows;
};
} // namespace Olvex::J5M

#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/synths/miniclone/MiniCloneEnvelope.h"
#include "dsp/synths/miniclone/MiniCloneLfo.h"
#include "dsp/synths/miniclone/MiniCloneVoice.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/VESKVoiceManagedDSP.h"
#include "dsp/synths/voices/HeldNoteStack.h"

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** The pending start record of MiniClone, kept in the payload of the base's 72-byte record. */
struct MiniCloneVoiceStartRecord
{
    static constexpr std::int32_t startKind = 16;
    static constexpr std::int32_t legatoKind = 1001;
    std::int32_t kind = startKind;
    xvEvent event;
    MiniClone* engine = nullptr;
    std::int32_t delay = 0;
    float previousFrequency = 0.0f;
    float retrigger = 0.0f;
    float previousKey = 0.0f;
    float detune = 0.0f;
};

/** The three-oscillator analogue-style synthesizer on the voice-slot base: three lanes of eight
    waves with footage ranges, noise in three colours, a saturated feedback path ("External
    Input"), "Modern" and "Classic" four-pole ladders, amplitude and filter envelopes, one global
    LFO and a two-source modulation mix. Plays one voice (legato or retrigger), two to four
    voices, or three detuned unison voices, with glide and note priority. 61 parameters; voices
    live in the patch's shared pool at cost 1. Type name "MiniClone".

    Audio thread for process, processEvent, setParameter and tempoChanged (one call at a time);
    nothing there allocates once setStreamInfo has sized the scratch buffers. */
class MiniClone : public VESKVoiceManagedDSP
{
public:
    static constexpr int parameterCount = 61;
    static constexpr std::int32_t controlPeriod = 64;
    static constexpr int pitchTableSize = 1024;
    static constexpr std::int32_t defaultScratchFrames = 512;

    /** Row indices. */
    struct Param
    {
        enum : int
        {
            polyphony, glideMode, glideTime, outputVolume, externalInputVolume, externalInputInvert, osc1Range,
            osc1Shape, osc1Volume, osc1ToOutput, osc2Pitch, osc2Range, osc2Shape, osc2Volume, osc2ToOutput, osc3Pitch,
            osc3Range, osc3Shape, osc3Volume, osc3ToOutput, osc3Control, noiseVolume, noiseToOutput, noiseColor,
            lpfCutoff, lpfReso, lpfContourAmount, lpfKeyboardControl1, lpfKeyboardControl2, env1Attack, env1Decay,
            env1Sustain, env1Release, fltAttack, fltDecay, fltSustain, fltRelease, lfoShape, lfoSync, lfoSpeed,
            modSourceLeft, modSourceRight, modMix, oscillator1Modulation, filterModulation, analogueNess,
            unisonDetuneAmount, modWheelParameter, patchVolumeParameter, legatoPriority, filterModel,
            externalInputEnabled, pitchBendUpRange, pitchBendDownRange, modWheelTrim, oscillator2Modulation,
            oscillator3Modulation, globalPitchTune, lfoDirection, lfoLevel, vcaModulation
        };
    };

    MiniClone(xvDSP_Parent* parent, xvStreamInfo* info);
    ~MiniClone() override;

    /** Ends every voice (each grant returned, then kind 7), clears held notes and pedal, sizes
        the scratch buffers to the block size and re-applies every parameter. Main thread. */
    bool setStreamInfo(xvStreamInfo* info) override;
    /** Bit 0x20 with LfoSync on: the LFO follows the new tempo. */
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** 0x10-0x60 and MIDI 0x80, 0xA0, 0xB0, 0xD0 answer 1; every other kind 0. */
    int processEvent(const xvEvent* event) noexcept override;
    /** Stores the value (limited to 0..1; non-finite values and indices outside the table are
        ignored), then applyParameter. */
    void setParameter(std::int64_t index, float normalised) noexcept override;
    /** True for row 47 ("Mod Wheel") only. */
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    /** The row of this instance's table (row 39 follows LfoSync). */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    void renderVoices(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept override;
    void startQueuedVoice(const J5VoiceStartRecord* record) noexcept { startVoiceFromRecord(record); }
    /** Steals and idle removals fade the voice out over 50 ms; it leaves at its end. */
    void killUnstampedVoice(J5Voice* voice, float* outputSum) noexcept override;
    void stealVoice(J5Voice* voice, float* outputSum) noexcept override;
    /** Grant ended (kind 6), then the base removal. */
    void removeVoiceAndNotify(J5Voice* voice, float* outputSum) noexcept { removeVoice(voice, outputSum); }

    void applyParameter(int index, float n) noexcept;
    /** Starts (or, with glide in a full engine, retargets) one voice; false when refused. */
    bool startNote(const xvEvent& event, float detune) noexcept;
    bool legatoTo(const xvEvent& event, MiniCloneVoice* voice) noexcept;
    void updateLfoRate() noexcept;

    /** 2^((2i / 976 - 1) x 17 / 12), i = 0..1023: the modulation pitch factor. */
    [[nodiscard]] static const float* modulationPitchTable() noexcept;
    /** Table reading at modulation m, the position clamped into the table. */
    [[nodiscard]] static float modulationPitch(float m) noexcept { return modulationPitch(modulationPitchTable(), m); }
    [[nodiscard]] static float modulationPitch(const float* table, float m) noexcept
    {
        // Clamped into the table: full pink noise at full amount reaches beyond its last entry.
        float x = (m + 1.0f) * 0.5f * 976.0f;
        x = x > 0.0f ? (x < 1022.0f ? x : 1022.0f) : 0.0f; // NaN to 0
        const int j = static_cast<int>(x);
        return table[j] + (table[j + 1] - table[j]) * (x - static_cast<float>(j));
    }
    /** Cutoff in Hz of a normalised cutoff 0..1 (the cutoff type's table, without a virtual call). */
    [[nodiscard]] static float cutoffHz(float normalised) noexcept;
    /** The cutoff type (40..20000 Hz, read from its 101-point table). */
    [[nodiscard]] static const xvParameterType& cutoffValueType() noexcept;
    /** The LFO-rate type (0.1..50 Hz, read from its 101-point table). */
    [[nodiscard]] static const xvParameterType& lfoRateValueType() noexcept;
    /** Cycles per beat of sync item 0..16 ("8/4" .. "16"). */
    [[nodiscard]] static float syncRate(int item) noexcept;

    // Engine state the voices read ----
    [[nodiscard]] float rate() const noexcept { return sampleRate; }
    [[nodiscard]] float stored(int index) const noexcept { return values[static_cast<std::size_t>(index)]; }
    [[nodiscard]] std::int32_t getVoiceCountSetting() const noexcept { return voiceCountSetting; }
    [[nodiscard]] std::int32_t getVoiceLimit() const noexcept { return voiceLimit; }
    [[nodiscard]] bool isUnison() const noexcept { return unison; }
    [[nodiscard]] bool isRetrigger() const noexcept { return retrigger; }
    [[nodiscard]] bool voiceCountChanged() const noexcept { return voiceCountDirty; }
    [[nodiscard]] std::int32_t getGlideMode() const noexcept { return glideMode; }
    [[nodiscard]] float getBend() const noexcept { return bend; }
    [[nodiscard]] float getPitchScale() const noexcept { return pitchScale; }
    [[nodiscard]] bool isSustainDown() const noexcept { return sustainPedal; }
    [[nodiscard]] float getModulationAmount() const noexcept { return modulationAmount; }
    [[nodiscard]] std::int32_t scratchFrames() const noexcept { return scratchSize; }
    [[nodiscard]] const HeldNoteStack& heldNotes() const noexcept { return held; }
    [[nodiscard]] MiniCloneLfo& getLfo() noexcept { return lfoUnit; }
    /** The seed of the next voice to start: one draw of the engine's note-order stream. */
    [[nodiscard]] std::uint64_t nextVoiceSeed() noexcept;

    float glideTime = 0.01f;
    float lfoScale = 2.0f, lfoOffset = -1.0f;
    float globalPitch = 1.0f;
    float oscPitch[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float oscRange[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::int32_t oscWave[3] = {4, 4, 4};
    float pitchModBypass[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float filterModulation = 0.0f;
    float vcaModulation = 0.0f;
    std::int32_t modSource[2] = {2, 6};
    MiniCloneEnvelopeSettings ampSettings;
    MiniCloneEnvelopeSettings filterSettings;
    float unisonDetune = 0.0f;
    float mixerTargets[4] = {};
    float filterTargets[4] = {};
    float outputTargets[4] = {}; ///< feedback gain, gain, volume, saturation blend
    float keyTracking = 0.0f;
    float lastFrequency = 0.0f;
    std::uint8_t lastNote = 0;

    // Scratch of the current span, each one block long: LFO, amplitude and filter envelopes, noise.
    float* lfoBuffer() noexcept { return scratch.get(); }
    float* ampBuffer() noexcept { return scratch.get() + scratchSize; }
    float* filterBuffer() noexcept { return scratch.get() + 2 * static_cast<std::ptrdiff_t>(scratchSize); }
    float* noiseBuffer() noexcept { return scratch.get() + 3 * static_cast<std::ptrdiff_t>(scratchSize); }

private:
    void noteOff(const xvEvent& e) noexcept;
    void controller(int number, int value) noexcept;
    /** Every voice ended at once (each grant returned), then kind 7. */
    void endAllVoices() noexcept;
    void fadeVoice(J5Voice* voice) noexcept;
    void recomputeLane1() noexcept;
    void recomputeLane2() noexcept;
    MiniCloneVoice* takeVoice(int note) noexcept;
    void renderChunk(float* left, float* right, std::int64_t frames, std::uint64_t* flags) noexcept;
    /** Once after each setStreamInfo, at the first note or render: one draw of the thread's
        generator seeds the voice-seed stream and the LFO's. */
    void seedStreams() noexcept;

    xvParameterInfo rows[parameterCount]; ///< this instance's rows (39 switches type with LfoSync)
    float sampleRate = 44100.0f;
    std::int32_t voiceCountSetting = 0;
    bool unison = false;
    bool retrigger = false;
    bool voiceCountDirty = false;
    std::int32_t glideMode = 0;
    J5PatchHost* patchHost = nullptr;
    HeldNoteStack held;
    float pitchScale = 1.0f / 44100.0f;
    float bend = 0.0f;
    bool sustainPedal = false;
    float modulationAmount = 0.0f;
    MiniCloneLfo lfoUnit;
    RandomStream voiceSeeds;
    bool streamsSeeded = false;
    std::unique_ptr<float[]> scratch;
    std::int32_t scratchSize = 0;
};
} // namespace Olvex::J5M

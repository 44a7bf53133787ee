#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Click.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Controllers.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Parameters.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Patterns.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Resampler.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Settings.h"
#include "dsp/synths/modernanalog/ModernAnalogV2Voice.h"
#include "dsp/synths/modernanalog/ModernAnalogV2VoiceHost.h"
#include "dsp/synths/modulators/ModLfo.h"
#include "dsp/synths/modulators/RandomModulator.h"
#include "dsp/synths/modulators/SyncLfo.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/J5VoiceManager.h"
#include "dsp/synths/voices/HeldNoteStack.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Olvex::J5M
{
class StepSequencerV2;

/** ModernAnalogV2, a large virtual-analogue synth engine (type name "ModernAnalogV2"): a DSP node
    and a client of the patch's voice pool. This class holds the engine level: stream set-up with
    the half-rate path at 88.2/96/176.4 kHz, block processing, controller smoothing, the click on
    the third output, the engine-level modulators, note handling (ModernAnalogV2Events.cpp) and
    the keyed data, meters and scope (ModernAnalogV2Data.cpp).

    The parameter table and the settings it derives live in ModernAnalogV2Parameters and
    ModernAnalogV2Settings; setParameter, getParameterInfo, isTempoSyncable,
    getOscParameterLabel and idle forward there.

    Threads: events, process, parameters and the sequencer/click data keys on the audio thread
    (the host serialises them); idle, the pattern-file keys 579-583 and the meter/scope queries
    on the main thread. Nothing on the audio path allocates, locks or reads a file: choosing a
    Mod LFO preset (rows 141/185) asks for its pattern file, idle reads it and the next block
    applies its rows. The scope (keys 1102/1103) shows what the meter voice's oscillators gave
    writeScope. */
class ModernAnalogV2 : public xvDSP, public J5VoiceUser, public ModernAnalogV2VoiceHost, private ModernAnalogV2SettingsHost
{
public:
    /** The voice class of this engine (built in ModernAnalogV2Voice.h). */
    using Voice = ModernAnalogV2Voice;
    /** The voice's ladder filter (its own class name keeps it apart from the blocks' ladder record). */
    using LadderFilter = ModernLadderFilter;
    // The voice units under the names the engine gives them.
    using OscillatorUnit = ModernAnalogV2OscillatorUnit;
    using WaveState = ModernAnalogV2Waveforms::WaveState;
    using SoftClipper = ModernAnalogV2Stages::SoftClipper;
    using Phaser = ModernAnalogV2Stages::Phaser;
    static constexpr auto plainSaw = &ModernAnalogV2Waveforms::plainSaw;
    static constexpr auto curvedSaw = &ModernAnalogV2Waveforms::curvedSaw;
    static constexpr auto plainSquare = &ModernAnalogV2Waveforms::plainSquare;
    static constexpr auto widthSquare = &ModernAnalogV2Waveforms::widthSquare;
    static constexpr auto pulse = &ModernAnalogV2Waveforms::pulse;
    static constexpr auto sawPlusPulse = &ModernAnalogV2Waveforms::sawPlusPulse;
    static constexpr auto sawTimesPulse = &ModernAnalogV2Waveforms::sawTimesPulse;
    static constexpr auto plainTriangle = &ModernAnalogV2Waveforms::plainTriangle;
    static constexpr auto curvedTriangle = &ModernAnalogV2Waveforms::curvedTriangle;
    static constexpr auto plainSine = &ModernAnalogV2Waveforms::plainSine;
    static constexpr auto stretchedSine = &ModernAnalogV2Waveforms::stretchedSine;
    static constexpr auto stretchRise = &ModernAnalogV2Waveforms::stretchRise;
    static constexpr auto stretchFall = &ModernAnalogV2Waveforms::stretchFall;
    static constexpr auto noStretch = &ModernAnalogV2Waveforms::noStretch;
    static constexpr auto softClip = &ModernAnalogV2Waveforms::softClip;
    static constexpr auto noClip = &ModernAnalogV2Waveforms::noClip;
    static constexpr auto quantise = &ModernAnalogV2Waveforms::quantise;
    static constexpr auto noQuantise = &ModernAnalogV2Waveforms::noQuantise;
    static constexpr auto routeGroup = &ModernAnalogV2Modulation::routeGroup;
    static constexpr auto routeDepth = &ModernAnalogV2Modulation::routeDepth;

    static constexpr int rowCount = 578;
    static constexpr int controlPeriod = 32;
    static constexpr int declickEntries = 14;
    static constexpr int voiceDeclickEntries = 10;
    static constexpr int scopePoints = 400;
    static constexpr int meterCount = 69; ///< keys 1106..1174

    // Data keys ----
    static constexpr std::int32_t folderKey = 579;
    static constexpr std::int32_t saveModLfo1Key = 580, saveModLfo2Key = 581;
    static constexpr std::int32_t bank1Key = 582, bank2Key = 583;
    static constexpr std::int32_t scope1Key = 1102, scope2Key = 1103;
    static constexpr std::int32_t step1Key = 1104, step2Key = 1105;
    static constexpr std::int32_t firstMeterKey = 1106, lastMeterKey = 1174;

    /** Unison kinds a voice is started with (its stealing class). */
    enum UnisonKind : std::int32_t { kindPlain = -1, kindUnison = 1, kindSmart = 2 };
    /** Glide modes of "GlideMode". */
    enum GlideMode : std::int32_t { glideOff = 0, glideLegato, glideSeqLegato, glideOn };

    ModernAnalogV2(xvDSP_Parent* parent, xvStreamInfo* info);
    ~ModernAnalogV2() override;

    // xvDSP ----
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** out[0], out[1]: left and right; the click goes to out[2] when the stream declares three or
        more output channels, else straight into left and right. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** 1 when handled, 0 when not (ModernAnalogV2Events.cpp). */
    int processEvent(const xvEvent* event) noexcept override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** Rows above 577 are ignored; otherwise stores the value and applies the row. */
    void setParameter(std::int64_t index, float normalised) noexcept override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    /** Main thread: the deferred route re-application, then the base idle. */
    void idle() override;
    /** Label of model parameter k (0..5) of oscillator 0 or 1 under its current type; null outside. */
    [[nodiscard]] const char* getOscParameterLabel(int oscillator, int k) const noexcept;
    /** Every setting the rows derive. */
    [[nodiscard]] const ModernAnalogV2Settings& getSettings() const noexcept { return settingsBlock; }

    // J5VoiceUser ----
    void stealVoice(J5Voice* voice, float* outputSum) noexcept override;
    void stealStartedVoice(J5Voice* voice, float* outputSum) noexcept override { stealVoice(voice, outputSum); }
    void setVoiceLimit(std::int32_t n) noexcept override { J5VoiceUser::setVoiceLimit(n); }

    /** Hands a voice back at once: pair (when given) receives its last outputs; state 0. */
    void releaseVoice(J5Voice* voice, float* pair) noexcept;
    /** The spread of unison member 0..10's start delay (a fraction of the longest delay). */
    float randomDelayFraction(int member) noexcept override;

    // ModernAnalogV2VoiceHost: what the voices read ----
    [[nodiscard]] const ModernAnalogV2Settings& settings() const noexcept override { return settingsBlock; }
    [[nodiscard]] EnvelopeParams& envelopeParams(int index) noexcept override { return settingsBlock.envelopes[index < 0 ? 0 : index > 2 ? 2 : index]; }
    [[nodiscard]] float internalRate() const noexcept override { return internalHz; }
    [[nodiscard]] float controlPeriodFraction() const noexcept override { return controlFraction; }
    [[nodiscard]] double tempo() const noexcept override { return tempoBpm; }
    [[nodiscard]] double songPosition() const noexcept override;
    [[nodiscard]] double beatsPerSample() const noexcept override { return beatsPerInternalSample; }
    [[nodiscard]] float controller(Controller which) const noexcept override;
    [[nodiscard]] float pitchBendOffset() const noexcept override { return pitchOffset; }
    [[nodiscard]] float polyPressure(int note) const noexcept override { return getPolyPressure(note); }
    [[nodiscard]] float sequencerControl(int lane) const noexcept override { return seqControl[lane & 1]; }
    [[nodiscard]] float sequencerNote() const noexcept override { return seqNote; }
    [[nodiscard]] float sequencerVelocity() const noexcept override { return seqVelocity; }
    [[nodiscard]] float sequencerGate() const noexcept override { return seqGate; }
    [[nodiscard]] std::int32_t noteCounter() const noexcept override { return noteCount; }
    [[nodiscard]] int heldNoteCount() const noexcept override { return heldNotes.count(); }
    [[nodiscard]] const ModernAnalogV2Voice* currentVoice() const noexcept override { return static_cast<const Voice*>(lastStarted); }
    [[nodiscard]] const ModernAnalogV2Voice* meterVoice() const noexcept override { return static_cast<const Voice*>(lastStarted); }
    [[nodiscard]] GlideReference& glideReference() noexcept override { return glideRef; }
    [[nodiscard]] const SyncLfo::State& engineLfo(Lfo which) const noexcept override { return engineLfoState(which); }
    [[nodiscard]] const ModLfo::State& engineModLfo(int which) const noexcept override { return modLfoStates[which & 1]; }
    [[nodiscard]] const RandomModulator::State& engineRandom(int which) const noexcept override { return randomStates[which & 1]; }
    [[nodiscard]] float engineRandomValue(int which, int frame) const noexcept override;
    void setEngineRandomRateModulation(int which, float amount) noexcept override;
    [[nodiscard]] const SyncLfo::State* otherVoiceLfo(const ModernAnalogV2Voice& asking, Lfo which) const noexcept override;
    [[nodiscard]] const ModLfo::State* otherVoiceModLfo(const ModernAnalogV2Voice& asking, int which) const noexcept override;
    [[nodiscard]] const RandomModulator::State* unisonPartnerRandom(const ModernAnalogV2Voice& asking, int which) const noexcept override;
    void writeMeters(const ModernAnalogV2Voice& voice) noexcept override;

    // What voices and tests read ----
    [[nodiscard]] float getInternalRate() const noexcept { return internalHz; }
    [[nodiscard]] bool isHalfRate() const noexcept { return halfRate; }
    /** 32 / internal rate, or 1 / block size when that is smaller. */
    [[nodiscard]] float getControlPeriodFraction() const noexcept { return controlFraction; }
    [[nodiscard]] const ModernAnalogV2Controllers& getControllers() const noexcept { return controllers; }
    [[nodiscard]] float getPolyPressure(int note) const noexcept { return note >= 0 && note < 128 ? polyPressures[note] : 0.0f; }
    [[nodiscard]] float getPitchBendSemitones() const noexcept { return bendSemitones; }
    /** Pitch-bend offset in natural-log units (semitones x ln 2 / 12). */
    [[nodiscard]] float getPitchBendOffset() const noexcept { return pitchOffset; }
    [[nodiscard]] bool isSustainDown() const noexcept { return sustainDown; }
    [[nodiscard]] float getRawController(int number) const noexcept;
    [[nodiscard]] std::int32_t getNoteCounter() const noexcept { return noteCount; }
    [[nodiscard]] const HeldNoteStack& getHeldNotes() const noexcept { return heldNotes; }
    [[nodiscard]] J5Voice* getLastStartedVoice() const noexcept { return lastStarted; }
    [[nodiscard]] const ModernAnalogV2Click& getClick() const noexcept { return click; }
    [[nodiscard]] bool isRecalling() const noexcept override { return recall; }
    [[nodiscard]] float getSequencerControl(int k) const noexcept { return seqControl[k & 1]; }
    [[nodiscard]] float getSequencerCoefficient(int k) const noexcept { return seqCoefficient[k & 1]; }
    [[nodiscard]] float getSequencerNote() const noexcept { return seqNote; }
    [[nodiscard]] float getSequencerVelocity() const noexcept { return seqVelocity; }
    [[nodiscard]] float getSequencerGate() const noexcept { return seqGate; }
    [[nodiscard]] bool getSequencerLegato() const noexcept { return seqLegato; }
    /** The step sequencer attached through "pSeq" while it is still the patch's part, else null. */
    [[nodiscard]] StepSequencerV2* attachedSequencer() const noexcept;
    [[nodiscard]] const SyncLfo::State& engineLfoState(int which) const noexcept { return lfoStates[which < 0 ? 0 : which > 2 ? 2 : which]; }
    [[nodiscard]] const char* getFolderText() const noexcept { return patterns.folder(); }
    [[nodiscard]] const char* getBankName(int which) const noexcept { return patterns.bankName(which); }
    /** The pattern file of a Mod LFO preset under the current folder and bank ("" while unset). */
    [[nodiscard]] std::string modLfoPatternPath(int which, const char* presetName) const { return patterns.path(which, presetName); }
    [[nodiscard]] bool isBankA(int which) const noexcept { return settingsBlock.modLfoBankA[which & 1]; }

    // Voice views for tests and meters ----
    static Voice* asVoice(J5Voice* v) noexcept { return static_cast<Voice*>(v); }
    static std::int32_t unisonKindOf(const J5Voice* v) noexcept;
    static std::int32_t noteSerialOf(const J5Voice* v) noexcept;
    static float releaseVelocityOf(const J5Voice* v) noexcept;

private:
    // Engine level (ModernAnalogV2.cpp) ----
    void resetForStream() noexcept;
    void renderInternal(float* left, float* right, int frames) noexcept;
    void renderChunk(float* left, float* right, int frames) noexcept;
    void tickEngineModulators(double songPosition) noexcept;
    void runDeclick(float* left, float* right, int frames) noexcept;
    void updateMeterVoice() noexcept;
    void runClick(float** out, std::int64_t frames, std::int64_t offset, std::uint64_t* flags) noexcept;
    void unlinkAndFree(J5Voice* voice) noexcept;
    void addDeclick(int entry, const float* pair) noexcept;

    // Voice operations, in one place (ModernAnalogV2.cpp) ----
    void startVoice(J5Voice* raw, const xvEvent& e, bool glide, int member, int code, int kind) noexcept;
    bool renderVoice(J5Voice* voice, float* left, float* right, int frames) noexcept;
    /** The release procedure: amplitude to release, state 1, envelopes off. */
    void releaseProcedure(J5Voice* voice, bool force, float velocity) noexcept;
    /** Legato note change toward the target event's key. */
    void legatoNoteChange(J5Voice* voice, const xvEvent& target, bool glide) noexcept;
    void setPerNoteBend(J5Voice* v, float logBend) noexcept;
    void setPerNoteValue(J5Voice* v, int selector, float value) noexcept;

    // Events (ModernAnalogV2Events.cpp) ----
    int handleEvent(const xvEvent* event) noexcept;
    int noteStart(const xvEvent& e) noexcept;
    void noteEnd(int key, int velocity, bool force) noexcept;
    void handleController(int number, int value) noexcept;
    bool startOne(const xvEvent& e, bool glide, int member, int code, int kind) noexcept;
    /** Releases the quietest voice for a "Smart" start, skipping those taken already in it. */
    bool stealOne(int h, std::int32_t& previousKind, J5Voice** taken, int& takenCount) noexcept;
    static float releaseVelocityFor(int velocity) noexcept;

    // Data (ModernAnalogV2Data.cpp) ----
    void resetMetersAndScope() noexcept;
    void setSequencerSmoothing(int k, float hz) noexcept;
    void killOneVoice() noexcept;
    bool attachSequencer(const void* data, std::int64_t size) noexcept;

    // ModernAnalogV2SettingsHost ----
    [[nodiscard]] float storedValue(int row) const noexcept override { return getParameter(row); }
    void setParameterFromEngine(int row, float value) noexcept override { setParameter(row, value); }
    void notifyParameterDisplay(int row, float value) noexcept override;
    void setMpeZone(bool upperZone, int channels) noexcept override;
    void setMpeBendRange(int semitones) noexcept override;
    void setPatchHostParameter(int row, float value) noexcept override;
    void loadModLfoPattern(int which, const char* presetName) noexcept override;

    ModernAnalogV2Parameters parameterRows;
    ModernAnalogV2Settings settingsBlock;
    J5PatchHost* patchHost = nullptr;
    HeldNoteStack heldNotes;

    // Engine-level modulators (LFO 1, LFO 2, vibrato) ----
    SyncLfo::State lfoStates[3];
    ModLfo::State modLfoStates[2];
    RandomModulator::State randomStates[2];
    std::unique_ptr<float[]> randomOut[2];
    int randomOutLength = 0;

    // Controllers ----
    ModernAnalogV2Controllers controllers;
    float cc2 = 0.0f, cc3 = 0.0f, cc4 = 0.0f, sustainValue = 0.0f, cc65Value = 0.0f, cc67 = 0.0f;
    bool sustainDown = false;
    float polyPressures[128] = {};
    float rawBend = 0.0f, bendSemitones = 0.0f, pitchOffset = 0.0f;

    // Sequencer inputs ----
    float seqControlTarget[2] = {}, seqControl[2] = {};
    float seqSmoothingHz[2] = {10000.0f, 10000.0f}, seqCoefficient[2] = {1.0f, 1.0f};
    float seqNote = 0.0f, seqVelocity = 0.0f, seqGate = 0.0f;
    bool seqLegato = false;
    FrameGrid seqGrid{controlPeriod}; ///< the sequencer controls' smoothing steps, counted from the reset
    xvDSP* sequencerNode = nullptr;
    int sequencerPart = -1;

    // Notes ----
    std::int32_t noteCount = 0;
    GlideReference glideRef;
    J5Voice* lastStarted = nullptr;
    float delayScale = 1.0f, delayDraw[4] = {}; ///< S and r3, r4, r7, r8
    std::int32_t matrixChangeCounter = 0;

    // Rates ----
    float hostRate = 44100.0f, internalHz = 44100.0f;
    bool halfRate = false;
    ModernAnalogV2Resampler resampler;
    FrameGrid controlGrid{controlPeriod}; ///< the engine modulators' ticks, counted from the reset
    float controlFraction = 32.0f / 44100.0f;
    float pitchBase = 0.0f;     ///< ln(523.25116 / internal rate)
    int displayReload = 45;     ///< (int)(internal rate) / 960
    double tempoBpm = 120.0, beatsPerHostSample = 0.0, beatsPerInternalSample = 0.0;
    double chunkSongPosition = 0.0; ///< song position at the start of the current chunk

    // Declick ring ----
    struct Declick
    {
        float left = 0.0f, right = 0.0f, decay = 0.99f;
        bool done = true;
    };
    Declick declick[declickEntries];
    int nextKillEntry = 0;

    ModernAnalogV2Click click;
    bool recall = false;

    // Names and data ----
    ModernAnalogV2Patterns patterns;

    /** A Mod LFO preset's pattern file on its way in: the preset row asks (audio thread), idle
        reads the file (main thread) and the next block applies its rows, so no file is read on
        the audio thread. */
    struct PatternLoad
    {
        std::atomic<const char*> requested{nullptr}; ///< a name of the preset lists (static text)
        std::atomic<bool> ready{false};              ///< pattern filled, not yet applied
        ModernAnalogV2Patterns::Pattern pattern;
    };
    PatternLoad patternLoads[2];
    void applyLoadedPatterns() noexcept;

    struct Scope
    {
        std::atomic<float> ring[3][scopePoints] = {}; ///< read by the display thread two buffers behind
        float display[scopePoints] = {};
        float position = 0.0f;
        std::int32_t lastWritten = -1;
        std::atomic<std::int32_t> buffer{0};
        std::atomic<bool> ready{false};
    };
    Scope scopes[2];
    // Read by the display thread: published through relaxed atomics.
    std::atomic<float> meters[meterCount] = {};
    std::atomic<std::int32_t> meterSteps[2] = {};
    std::atomic<std::int32_t> shownVoiceCount{0}; ///< the voice count after the last event or block
    std::int32_t answer = 0;

public:
    /** Scope writer: called by the meter voice per sample of oscillator k (0/1) with output x and
        its rate value c (one buffer spans one period at c - 0.1 Hz). */
    void writeScope(const J5Voice* voice, int k, float x, float c) noexcept;
    void writeScope(const ModernAnalogV2Voice& voice, int k, float x, float c) noexcept override
    {
        writeScope(static_cast<const J5Voice*>(&voice), k, x, c);
    }
    /** The meter voice writes its values here (index 0 = key 1106). */
    void setMeter(int index, float value) noexcept
    {
        if (index >= 0 && index < meterCount)
            meters[index].store(value, std::memory_order_relaxed);
    }
    void setMeterStep(int which, std::int32_t step) noexcept { meterSteps[which & 1].store(step, std::memory_order_relaxed); }
};
} // namespace Olvex::J5M

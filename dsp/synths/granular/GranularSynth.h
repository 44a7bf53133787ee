#pragma once

#include "dsp/blocks/content/Sample.h"
#include "dsp/core/J5Random.h"
#include "dsp/synths/granular/GranularModulators.h"
#include "dsp/synths/granular/GranularParameters.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/voices/J5VeskSynth.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Olvex::J5M::Granular
{
class GranularSynth;

/** One grain of the cloud. */
struct Grain
{
    float windowPhase = 0.0f;  ///< 0..1024 in the window table
    float windowStep = 0.0f;   ///< window advance per output sample
    float readPosition = 0.0f; ///< in sample frames
    float startPosition = 0.0f;
    float readStep = 0.0f;     ///< frames per output sample, signed, within -64..64
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    std::int32_t remaining = 0; ///< Classic: samples left; Oscillator: one window cycle + 16
    bool oscillator = false;
};

/** The fixed pool of grains of one voice: schedules grains at an interval ("Classic") or keeps
    one self-restarting grain ("Oscillator") and adds them into the voice's work buffers.
    Audio thread only; never allocates. */
class GrainPlayer
{
public:
    static constexpr int capacity = 128;
    static constexpr int maxStarted = 127;

    /** Note start: one grain, plus evenly phased ones in steady-state mode. Null sample: none. */
    void start(class GranularVoice* owner, const Sample* source, bool steadyState) noexcept;
    /** Adds the grains into left and right for frames samples (nothing without a sample). */
    void render(float* left, float* right, std::int64_t frames) noexcept;

    /** Fills grain g for a new start and answers the samples until the next one (-1: never). */
    std::int32_t startGrain(Grain& g) noexcept;

    const Sample* sample = nullptr;
    GranularVoice* voice = nullptr;
    Grain grains[capacity];
    std::int64_t count = 0;
    std::int32_t untilNext = -1;
    float pitchFactor = 1.0f;

private:
    template <bool stereo>
    void renderChunk(float* left, float* right, std::int64_t frames) noexcept;
    /** True when the grain finished. */
    template <bool stereo>
    bool renderGrain(Grain& g, const float* window, float* left, float* right, std::int64_t frames) noexcept;
    [[nodiscard]] float grainStep() const noexcept;
};

/** The voice's modulation array: offsets of targets 0..71, then source values 72..87 (source
    s at 72 + s), then the effective amounts of slots 1..8. */
class ModulationTargetHandler
{
public:
    ModulationTargetHandler() noexcept
    {
        for (int i = 0; i < 96; ++i)
            modulation[i] = i < modulationTargetCount ? 0.0f : 1.0f;
    }
    static constexpr int sourceBase = 72;
    static constexpr int amountBase = 88;
    float modulation[96];
};

/** One smoothed control value. */
struct SmoothedValue
{
    float current = 0.0f;
    float target = 0.0f;
    bool moving = false;

    void setTarget(float t) noexcept
    {
        target = t;
        if (t != current)
            moving = true;
    }
    void jump() noexcept
    {
        current = target;
        moving = false;
    }
    void move(float coefficient) noexcept
    {
        if (moving)
            current += (target - current) * coefficient;
    }
    void settle() noexcept
    {
        if (moving && std::abs(target - current) < 1e-6f)
            jump();
    }
};

/** One voice of the granular synth: grains, an oscillator and noise through a morphing
    state-variable filter, shaped by envelope 1; envelopes 2 and 3, two LFOs, four random
    sources and the eight-slot matrix modulate the first 72 parameters every 64 samples. */
class GranularVoice final : public J5VeskSynthVoiceBase, public ModulationTargetHandler
{
public:
    static constexpr int controlPeriod = 64;

    GranularVoice() = default;
    ~GranularVoice() override;

    void noteOn(const J5NoteOn& ev) noexcept override;
    /** The one-pole coefficient of the oscillator's feedback path at rate fs. */
    [[nodiscard]] static float feedbackSmoothing(float fs) noexcept;
    void retrigger(const J5NoteOn& ev) noexcept override { (void)ev; }
    void legatoNoteOn(const J5NoteOn& ev) noexcept override { changePitch(ev); }
    void changePitch(const J5NoteOn& ev) noexcept override;
    void noteOff(const J5NoteOn& ev) noexcept override;
    /** Envelope 1 fades out over 50 ms. */
    void kill() noexcept override;
    /** The template's hard stop (all sound off, forced freeing): the sample goes back at once. */
    void controllerChanged() noexcept override { dropSample(); }
    bool render(float* left, float* right, std::int64_t frames) noexcept override;
    [[nodiscard]] float level() const noexcept override { return levelValue; }

    /** The stored normalised value of row r plus this voice's offset (rows 0..71), clamped to 0..1. */
    [[nodiscard]] float value(int row) const noexcept;
    /** The same, not clamped. */
    [[nodiscard]] float rawValue(int row) const noexcept;
    /** Hands the sample this voice kept back (its reference); audio thread. */
    void dropSample() noexcept;

    GranularSynth* engine = nullptr;
    GrainPlayer player;
    float filterLow[4] = {}, filterHigh[4] = {}, filterBand[4] = {};
    float filterCoefficients[4] = {}; ///< Q, C, A, k
    float vaPhase = 0.0f, vaOutput = 0.0f, vaSmoothed = 0.0f;
    float vaSmoothing = 0.75f;
    float vaFeedback = 1.0f;
    float vaShape = 0.0f;
    std::int32_t noiseColour = 0;
    float pinkState[4] = {0.0f, 0.01f, 0.0f, 0.0f};
    float brownState = 0.0f;
    /** The voice's noise, a stream of its own: the other voices' draws do not cut into it, so
        every call size gives it the same values. */
    RandomStream noiseRandom;
    /** The grains' starts, reversals and pans, the random sources and the LFOs' random
        shapes, likewise its own. */
    RandomStream drawRandom;
    SmoothedValue cutoff, resonance, mode, position, vaLevel;
    std::int32_t noteNumber = 0;
    float velocity = 0.0f;
    float noteNorm = 0.0f;
    float levelValue = 0.0f;
    VoiceEnvelope envelopes[3];
    VoiceLfo lfos[2];
    float glideOffset = 0.0f;
    float glideFactor = 1.0f;
    float glideOffsetStep = 0.0f, glideFactorStep = 0.0f;
    std::int32_t glideSteps = -1;
    std::int32_t controlCountdown = controlPeriod;
    bool periodStart = true; ///< the next chunk begins a control period
    float frequency = 440.0f;
    /** The sample this voice's grains read: one reference held from note start to the voice's end. */
    Sample* heldSample = nullptr;

    /** The envelope settings of envelope e (0..2) from the rows and offsets. */
    [[nodiscard]] EnvelopeSettings envelopeSettings(int e) const noexcept;
    void controlStep(bool first) noexcept;
    void updateTargets() noexcept;

private:
    void startPitch(const J5NoteOn& ev) noexcept;
    void startGlide(bool allowed) noexcept;
    void computeFilterCoefficients() noexcept;
};

/** The granular synth, type name "GranularSynth": 64 voices on the voice-managed template,
    reading a WAV chosen by name from a content folder ('cntf' + 'smpl' or the `SampleFile`
    list), with a 1024-point grain window rebuilt on the main thread.

    Threads: setData and idle run on the main thread; the sample and the window are exchanged
    atomically and the old ones kept until no render reads them. The engine converts a private
    float copy of a loaded sample (the cached item is never changed); each voice holds its own
    reference, and a retired sample is released by idle once only the engine's reference is left. */
class GranularSynth : public J5VeskSynth<64ul, 0ul>
{
public:
    using Voice = GranularVoice;

    /** A modulation slot of the matrix. */
    struct ModulationSlot
    {
        std::int32_t source = 0;
        std::int64_t target = 0;
        std::int32_t type = 0; ///< 0 positive, 1 negative, 2 bipolar, 3 reversed
        float min = 0.0f;
        float max = 1.0f;
        std::int32_t scale = 0; ///< 0 x1, 1 /10, 2 /100
        bool enabled = true;
    };

    static constexpr std::int32_t granularVoiceCost = 20;
    static constexpr int windowSize = 1024;
    static constexpr std::int32_t sampleKey = fourCC("smpl");
    static constexpr std::int32_t folderKey = fourCC("cntf");

    GranularSynth(xvDSP_Parent* parent, xvStreamInfo* info);
    ~GranularSynth() override;

    // xvDSP ----
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    bool setStreamInfo(xvStreamInfo* info) override;
    void idle() override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == 51 || index == 56; }
    [[nodiscard]] bool isParameterHidden(std::int64_t index) const noexcept override { return index == 22; }

    // Template hooks ----
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    bool renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept override;
    void postProcess(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void controllerChange(const J5MIDICC& ev) noexcept override;
    void resetAllControllers() noexcept override;
    void keyPressure(const J5KeyPressure& ev) noexcept override;
    void channelPressure(const J5Aftertouch& ev) noexcept override;
    void pitchBend(const J5Pitch& ev) noexcept override;

    /** Name used for the release step by the engines described with this one. */
    void releaseFinished(std::int64_t frames) noexcept { releaseFinishedVoices(frames); }

    // What voices and tests read ----
    [[nodiscard]] float stored(int row) const noexcept { return values[row]; }
    [[nodiscard]] const float* window() const noexcept { return windowTable.load(std::memory_order_acquire); }
    [[nodiscard]] Sample* sampleForVoices() const noexcept { return currentSample.load(std::memory_order_acquire); }
    [[nodiscard]] const std::string& getSampleName() const noexcept { return sampleName; }
    [[nodiscard]] const std::string& getContentFolder() const noexcept { return contentFolder; }
    [[nodiscard]] Voice& voice(int i) noexcept { return voices[i]; }
    /** Sample loads done by idle, and retired samples released so far. */
    [[nodiscard]] int getLoadCount() const noexcept { return loadCount; }
    [[nodiscard]] int getReleasedSampleCount() const noexcept { return releasedSamples; }
    [[nodiscard]] std::size_t getRetiredSampleCount() const noexcept { return retired.size(); }
    /** Phase advance per control step of LFO l (0, 1) from its rows. */
    [[nodiscard]] float lfoIncrement(int l) const noexcept;
    /** What LFO l takes at a note start. */
    [[nodiscard]] LfoStart lfoStart(int l) const noexcept;
    /** Accepts a sample name only as a plain file name: no separators, "..", or NUL. */
    [[nodiscard]] static bool isSafeSampleName(const std::string& name) noexcept;
    /** Fills table with the grain window of the three shape values (0..1). */
    static void buildWindow(float* table, float attack, float decay, float curve) noexcept;

    float glideTime = 0.01f;
    J5PatchHost* patchHost = nullptr;
    float expression = 1.0f;
    float bendRatio = 1.0f;
    float bendSemitones = 0.0f;
    float bendRaw = 0.0f;
    float modWheel = 0.0f;
    std::int32_t glideMode = 0;
    float lastGlideFrequency = 0.0f;
    float lastGlideNote = 0.0f;
    std::uint8_t lastNote = 0;
    std::vector<float> envelopeBuffer;
    std::vector<float> workBuffer;
    std::int32_t sampleTranspose = 0;
    std::int32_t baseNote = 0;
    float sampleFine = 0.0f;
    std::atomic<float> sampleGain{1.0f}; ///< written by idle and parameter changes, read by grain starts
    std::atomic<float> normalisationGain{1.0f};
    float vaRatio = 1.0f;
    ModulationSlot slots[8];
    /** A seed for a starting voice's own streams, in note order from one draw per set-up. */
    [[nodiscard]] std::uint64_t nextVoiceSeed() noexcept;

private:
    void loadSample();
    void rebuildWindow();
    void reducePolyphony(std::int64_t limit) noexcept;
    void setRowType(int row, const xvParameterType* type) noexcept;
    /** Spins until no render reads the engine's sample or window. Main thread only. */
    void waitForReaders(const std::atomic<std::int64_t>& readers) const noexcept;
    void releaseRetiredSamples(bool all);

    std::string sampleName;
    std::string contentFolder;
    std::atomic<bool> reloadPending{false};
    ParameterTable table;
    std::atomic<Sample*> currentSample{nullptr};
    std::atomic<std::int64_t> sampleReaders{0};
    std::atomic<float*> windowTable{nullptr};
    std::atomic<std::int64_t> windowReaders{0};
    std::atomic<bool> windowDirty{true};
    std::vector<Sample*> retired; ///< main thread: replaced samples still held by voices
    int loadCount = 0;
    int releasedSamples = 0;
    RandomStream voiceSeeds;
    bool streamsSeeded = false;
    Voice voices[64];
};
} // namespace Olvex::J5M::Granular

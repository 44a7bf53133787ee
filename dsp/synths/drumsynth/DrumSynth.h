#pragma once

#include "DrumNoiseModels.h"
#include "DrumSettings.h"
#include "DrumSynthParameters.h"
#include "DrumToneModels.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/patch/VESKVoiceManagedDSP.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Olvex::J5M
{
class ContentCache;
class J5ContentItem;

/** The drum content of one content folder: the 100 Hz noise band, the three noise families of
    twelve stereo tables and the seven cymbals, each a retained sample with its 16-bit frames. */
struct DrumContent
{
    static constexpr int sampleCount = 44;
    J5ContentItem* items[sampleCount] = {};
    const std::int16_t* noiseBand100 = nullptr;
    std::int32_t noiseBand100Frames = 0;
    const std::int16_t* families[36] = {}; ///< NoiseBand00-11, OP00-11, RD00-11
    std::int32_t familyFrames[3] = {};     ///< the shortest table of each family
    const std::int16_t* cymbals[7] = {};
    std::int32_t cymbalFrames[7] = {};
    bool ready = false;

    DrumContent() noexcept = default;
    ~DrumContent();
    DrumContent(const DrumContent&) = delete;
    DrumContent& operator=(const DrumContent&) = delete;
};

/** The state of one hit, apart from the pool's voice header, so the recording can be handed to
    the background voice by plain copy. */
struct DrumHit
{
    std::int32_t startDelay = 0;
    std::int32_t glideCountdown = 0;
    class DrumSynth* synth = nullptr;
    float gain = 0.0f;
    std::uint8_t tail[DrumLayer::count] = {};
    std::uint8_t active[DrumLayer::count] = {};
    float level[DrumLayer::count] = {}; ///< for MRm: the decaying level
    float decay[DrumLayer::count] = {};
    float hold[DrumLayer::count] = {};
    float sampleHoldFactor[3] = {};
    std::uint8_t sampleLinearDecay[3] = {};
    float sampleLinearStep[3] = {};
    float toneEnvelope = 0.0f, toneStep = 0.0f;
    float elapsed = 0.0f;
    std::int32_t mode = 1; ///< 0 play and record, 1 play, 2 record only, 3 replay
    std::int32_t replayPosition = 0;
    float replayGain = 0.0f, replayFade = 1.0f;
    std::int32_t glideTarget = -1;
    std::uint8_t held = 0;
    std::uint8_t startPending = 0;
    std::uint8_t releasedWhilePending = 0; ///< 1 for a new hit, 2 for a note off: applied at start
    DrumMetalModel metal[2];
    DrumGrainNoiseModel grain[2];
    DrumKickModel kick;
    DrumKick9Model kick9;
    DrumSampleModel sample[3];
    DrumToneModel tone;
    std::uint8_t serial = 0;
    float pendingGlideRatio = 1.0f;
    std::int32_t pendingGlideNote = -1;
    const DrumContent* content = nullptr;
};

/** The drum synthesiser node (type name "DrumSynth"): one drum sound at a time, made of up to
    ten layers (two kick bodies, two metallic tones, two grain noises, three cymbal samples and a
    three-tone layer), chosen by Instrument and Model from kit files under a content folder, with
    eight macro knobs, velocity routing, glide on the second kick and a 16-bit hit cache that
    replays identical hits at a fraction of their cost.

    Threads: processEvent, process and setParameter on the audio thread; setData, getData and
    idle on the main thread. A kit loaded in idle and content loaded by setData are built aside
    and taken over by the audio thread whole (a kit at its next call, content once no hit sounds);
    what they replace is freed on idle. The audio path never allocates or locks. */
class DrumSynth : public VESKVoiceManagedDSP
{
public:
    static constexpr int parameterCount = 282;
    static constexpr int exposedCount = 16;
    static constexpr std::int32_t contentFolderKey = 284;
    static constexpr std::int32_t restoringStateKey = 285;
    static constexpr std::int32_t reloadAlwaysKey = 286;
    static constexpr std::int32_t infosChangedKey = 283;
    static constexpr std::int32_t macroNameKey = 1040;
    static constexpr std::int32_t pitchTextKey = 1050;
    static constexpr int maxFolderLength = 1015;
    static constexpr float cacheScale = 27306.666f;
    static constexpr std::int32_t replayCost = 8;

    using MacroSlot = DrumMacroSlot;
    using xvParameterTypeGlide = DrumGlideType;

    /** The drum voice: the pool's header and one hit. */
    class Voice : public J5Voice
    {
    public:
        Voice() noexcept = default;
        DrumHit hit;
    };

    DrumSynth(xvDSP_Parent* parent, xvStreamInfo* info);
    ~DrumSynth() override;

    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** 283 infos-changed byte (cleared), 1040-1047 macro names, 1050 the pitch read-out,
        'chna'/'chnk' a node-owned int32 1089 valid until the next call. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    bool setStreamInfo(xvStreamInfo* info) override;
    int processEvent(const xvEvent* event) noexcept override;
    void idle() override;
    void setParameter(std::int64_t index, float value) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    void renderVoices(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept override;
    void startQueuedVoice(const J5VoiceStartRecord* record) noexcept { startVoiceFromRecord(record); }
    /** A voice the pool or the base gives up before its start is chosen: choked, it fades out. */
    void killUnstampedVoice(J5Voice* voice, float* outputSum) noexcept override;
    void stealVoice(J5Voice* voice, float* outputSum) noexcept override;
    /** Voids the voice's pending start, then gives it to the pool (its grant ends). */
    void removeVoice(J5Voice* voice, float* outputSum) noexcept override;

    // Engine operations ----
    void applyMacro(int macro, float x) noexcept;
    void addMacroTarget(int macro, int target, float minimum, float maximum, int curve, const char* name, bool keepValue,
                        float defaultValue) noexcept;
    void updateVoiceCost() noexcept;
    void updatePitchDisplay() noexcept;
    /** Loads the 44 content samples from the noise folder; false at the first that fails. */
    bool loadContent();
    /** Reads the current kit's files and hands the result to the audio thread (idle only). */
    void loadKit();
    /** The kit load on the files' texts: null for a file that could not be read (main thread). */
    void applyKit(const std::string* soundText, const std::string* macroText);
    void startNote(const xvEvent& event) noexcept;
    void noteOff(int key) noexcept;
    void startHit(Voice* voice, int key, int velocity, float eventGain, int mode, std::int32_t startDelay,
                  float pitchRatio) noexcept;
    bool renderHit(Voice* voice, float* left, float* right, std::int64_t frames) noexcept;
    void releaseVoice(Voice* voice, bool forNewHit) noexcept;
    void chokeVoice(Voice* voice) noexcept;
    void glideVoice(Voice* voice, int note, float ratio, std::int32_t frameOffset) noexcept;

    /** Adds a layer output (scaled by cacheScale) to a 16-bit cache sample, saturating rather
        than wrapping around. */
    static void addToCache(std::int16_t& sample, float value) noexcept;
    /** The macro curve value between minimum and maximum at x. */
    [[nodiscard]] static float macroCurve(int curve, float minimum, float maximum, float x) noexcept;

    // Read by tests ----
    /** The sound the next hit uses (a kit waiting for the audio thread counts). */
    [[nodiscard]] const DrumSound& sound() const noexcept;
    [[nodiscard]] bool isContentReady() const noexcept;
    [[nodiscard]] bool isKitLoaded() const noexcept { return kitLoaded.load(std::memory_order_acquire); }
    [[nodiscard]] const char* getContentFolder() const noexcept { return contentFolder; }
    [[nodiscard]] const char* getPitchText() const noexcept { return pitchText; }
    [[nodiscard]] std::int32_t getCacheLength() const noexcept { return cacheLength; }
    [[nodiscard]] std::int32_t getCacheCapacity() const noexcept { return cacheCapacity; }
    [[nodiscard]] bool isCacheComplete() const noexcept { return cacheComplete != 0; }
    [[nodiscard]] bool isRecordingArmed() const noexcept { return recordingArmed != 0; }
    [[nodiscard]] bool isBackgroundBusy() const noexcept { return backgroundBusy != nullptr; }
    [[nodiscard]] const std::int16_t* getCacheLeft() const noexcept { return cacheLeft.get(); }
    [[nodiscard]] std::int32_t getCurrentInstrument() const noexcept { return currentInstrument; }
    [[nodiscard]] std::int32_t getCurrentModel() const noexcept { return currentModel; }
    [[nodiscard]] std::uint8_t lastIssuedSerial() const noexcept { return lastSerial; }
    [[nodiscard]] int retiredObjects() const noexcept;
    /** The audio thread's take-over of a waiting kit or content set (also run by every
        processEvent and render). */
    void adoptPending() noexcept;

private:
    DrumSound& target() noexcept;
    [[nodiscard]] double sampleRate() const noexcept;
    void applyGlobal(DrumSound& s, int index, float value) noexcept;
    /** Converts every stored value (controls, layer switches, layer rows) into s. */
    void convertStoredValues(DrumSound& s) noexcept;
    /** The value array is written by the kit side and read at a kit's take-over on the audio
        thread: both go through atomic access. */
    void storeValue(int index, float value) noexcept
    {
        std::atomic_ref<float>(values[static_cast<std::size_t>(index)]).store(value, std::memory_order_relaxed);
    }
    [[nodiscard]] float storedValue(int index) const noexcept
    {
        return std::atomic_ref<float>(values[static_cast<std::size_t>(index)]).load(std::memory_order_relaxed);
    }
    void updateVoiceCostOf(DrumSound& s) noexcept;
    void handOver(Voice* voice, bool askObserver) noexcept;
    [[nodiscard]] bool cacheable(const DrumSound& s) const noexcept;
    [[nodiscard]] bool glideHoldsVoice(const DrumSound& s) const noexcept;
    void renderMetalLayer(DrumHit& h, int which, float* left, float* right, std::int64_t frames, std::int16_t* cl,
                          std::int16_t* cr) noexcept;
    void releaseContent(DrumContent* content) noexcept;

    std::uint8_t restoringState = 0;
    std::uint8_t reloadAlways = 0;
    char contentFolder[1024] = {};
    char noiseFolder[1024] = {};
    xvParameterInfo rowModel{}, rowMetalFreq{}, rowMetal2Freq{};
    xvParameterInfo emptyRow{};
    float inverseSampleRate = 1.0f / 44100.0f;
    std::uint8_t infosChanged = 0, infosReported = 0;
    float tailFactor = 1.0f;
    float releaseFactor = 1.0f;
    char pitchText[64] = {};
    std::uint8_t pitchTextChanged = 0;
    std::uint8_t kitLoadPending = 0;
    std::atomic<std::int32_t> currentInstrument{-1}; ///< written by the kit side, read by note handling
    std::int32_t currentModel = -1;
    std::uint8_t instrumentChanging = 0;
    std::atomic<bool> kitLoaded{false};
    std::int32_t chunkAnswer = 1089;

    // Sound and content hand-over ----
    std::unique_ptr<DrumSound> live;      ///< the audio thread's sound
    std::atomic<DrumSound*> liveShared{nullptr}; ///< the same, for reads from the main thread
    DrumSound* building = nullptr;
    std::atomic<DrumSound*> pendingSound{nullptr};
    std::atomic<DrumSound*> retiredSound{nullptr};
    DrumContent* liveContent = nullptr;
    std::atomic<DrumContent*> pendingContent{nullptr};
    std::atomic<DrumContent*> retiredContent{nullptr};

    // Hit cache ----
    std::unique_ptr<std::int16_t[]> cacheLeft, cacheRight;
    std::unique_ptr<float[]> scratch;
    std::int32_t cacheLength = 0;
    std::int32_t cacheCapacity = 0;
    std::int32_t scratchSize = 0;
    std::unique_ptr<Voice> background;
    Voice* backgroundBusy = nullptr;
    std::atomic<std::uint8_t> parametersChanged{1}; ///< set by setParameter on either thread
    std::uint8_t cacheComplete = 0;
    std::uint8_t recordingArmed = 0;
    std::uint8_t recordingInForeground = 0;
    std::uint8_t recordingCut = 0;
    std::int32_t lastSemitone = -1;
    std::int32_t lastVelocity = -1;
    std::int32_t glidingNote = -1;
    std::uint8_t nextSerial = 0;
    std::uint8_t lastSerial = 0;
};
} // namespace Olvex::J5M

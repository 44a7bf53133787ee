#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/VESKVoiceManagedDSP.h"
#include "dsp/synths/vi6/VI6Voice.h"
#include "dsp/synths/voices/HeldNoteStack.h"
#include "dsp/synths/voices/ParameterNamePool.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace Olvex::J5M
{
class xvParameterTypeString;
class ContentCache;
class Sample;
}

namespace Olvex::J5M::VI6
{
/** A value read and written with relaxed atomics: settings that setParameter may write from
    another thread while the audio thread reads them. */
template <typename T>
class Relaxed
{
public:
    Relaxed(T v = T{}) noexcept : value(v) {}
    Relaxed(const Relaxed& o) noexcept : value(o.load()) {}
    Relaxed& operator=(T v) noexcept
    {
        value.store(v, std::memory_order_relaxed);
        return *this;
    }
    Relaxed& operator=(const Relaxed& o) noexcept { return *this = o.load(); }
    operator T() const noexcept { return load(); }
    [[nodiscard]] T load() const noexcept { return value.load(std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};

/** A note counter: a position 0..1 in range whole steps, advanced at each note start. */
struct NoteCounter
{
    Relaxed<std::int32_t> range = 2;
    Relaxed<float> position = 0.0f;
    Relaxed<float> step = 1.0f;
    Relaxed<std::int32_t> mode = 0; ///< 0 Wrap, 1 Random, 2 Ping Pong

    void setRange(std::int32_t n) noexcept;
    /** The position before the step, then the step by mode. */
    float next() noexcept;
};

/** One row of the modulation matrix. */
struct ModulationRow
{
    Relaxed<std::int32_t> source = 0;
    Relaxed<std::int64_t> target = 0;
    Relaxed<std::int32_t> type = 1;
    Relaxed<float> min = 0.0f;
    Relaxed<float> max = 1.0f;
    Relaxed<std::uint8_t> enabled = 1;
    Relaxed<std::int32_t> shaper = 0;
    Relaxed<float> shapingAmount = 1.0f;
};

/** The four-operator phase-modulation synthesiser: 702 parameters built at construction, six
    envelopes, two LFOs and ramps, two filters, a 32-row modulation matrix, three buses and five
    effect slots that hold library effects. Type name "VI6". Allocated 32-byte aligned.

    Threads: process, processEvent and the voice overrides on the audio thread; setParameter
    from any thread (values are atomic; building effects waits for idle unless the caller is the
    constructing thread); idle, setData and setStreamInfo on the main thread. */
class alignas(32) VI6 : public VESKVoiceManagedDSP
{
public:
    static constexpr int parameterCount = 702;
    static constexpr int slotCount = 5;
    static constexpr int slotRows = 36;
    static constexpr int firstSlotRow = 443;
    static constexpr int effectTypeCount = 28;

    /** One effect slot: observer of its effect, which it owns. */
    class Vi6Effect : public xvObserver
    {
    public:
        void notify(xvDSP* node, std::int32_t kind, std::int32_t index, const void* data, std::int32_t size, float value) override;
        /** The observer operation of the effect's reports; only kind 3 is acted on. */
        void parameterChanged(xvDSP* node, std::int32_t kind, std::int32_t index, const void* data, std::int32_t size,
                              float value) noexcept;

        Relaxed<std::uint8_t> enabled = 1;
        std::atomic<xvDSP*> effect{nullptr};
        std::atomic<std::int64_t> useCount{0};
        std::atomic<std::int64_t> modParameter{-1};
        Relaxed<std::int32_t> requestedType = 0;
        std::int32_t currentType = 0;
        VI6* owner = nullptr;
        std::int64_t slotNumber = 0;
        Relaxed<std::int32_t> parameterCount = 0;
    };

    /** Holds a slot's use count for a scope. */
    class SlotUse
    {
    public:
        explicit SlotUse(Vi6Effect& s) noexcept : slot(s) { slot.useCount.fetch_add(1, std::memory_order_acq_rel); }
        ~SlotUse() { slot.useCount.fetch_sub(1, std::memory_order_acq_rel); }
        SlotUse(const SlotUse&) = delete;
        SlotUse& operator=(const SlotUse&) = delete;
        [[nodiscard]] xvDSP* effect() const noexcept { return slot.effect.load(std::memory_order_acquire); }

    private:
        Vi6Effect& slot;
    };

    VI6(xvDSP_Parent* parent, xvStreamInfo* streamInfo);
    ~VI6() override;

    // Node ----
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    void idle() override;
    void setParameter(std::int64_t index, float normalised) noexcept override;
    [[nodiscard]] float getParameter(std::int64_t index) const noexcept override;
    /** Every value back to its default and applied, without telling the observer. */
    void resetParameters() noexcept override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    [[nodiscard]] bool isParameterHidden(std::int64_t index) const noexcept override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* size) override;
    int processEvent(const xvEvent* event) noexcept override;
    /** While a state is being applied ('opbs'..'opas') renders the fade only and keeps the
        events that arrive for after it; otherwise the base's event-split rendering. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void renderVoices(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept override;
    void startQueuedVoice(const J5VoiceStartRecord* record) noexcept { startVoiceFromRecord(record); }

    // Voice pool ----
    void killUnstampedVoice(J5Voice* voice, float* outputSum) noexcept override;
    void stealVoice(J5Voice* voice, float* outputSum) noexcept override;
    void removeVoice(J5Voice* voice, float* outputSum) noexcept override;
    void fadeOutVoice(J5Voice* voice) noexcept;
    /** Gives every voice back, reporting each grant's end. */
    void releaseAllVoices() noexcept override;

    // Table ----
    /** Fills the name pool and the 702 rows (the table is empty before). */
    void buildParameterTable() noexcept;
    /** The process-wide attack-samples list type (row 436). */
    static xvParameterTypeString& attackSampleList() noexcept;
    /** The process-wide modulation-target list type (222 items). */
    static xvParameterTypeString& targetList() noexcept;

    // Engine ----
    /** Recomputes the cost of a new voice; the audio thread takes it over at the next note. */
    void updateVoiceCost() noexcept;
    /** 8 per enabled operator and active filter. */
    [[nodiscard]] std::int32_t getVoiceCost() const noexcept { return desiredVoiceCost; }
    void resetControllers() noexcept;
    void loadSampleLayer() noexcept;
    [[nodiscard]] static float shapeModulation(float x, std::int32_t kind) noexcept;
    [[nodiscard]] static bool isControllerOrNoteSource(std::int32_t source) noexcept
    {
        return (source >= 1 && source <= 10) || (source >= 29 && source <= 35);
    }
    /** "Attacks/" + name + ".wav" inside folder, or empty for a name that would leave the
        Attacks folder (".." components, absolute paths, separators, NUL). */
    [[nodiscard]] static std::string attackSamplePath(const std::string& folder, const std::string& name);
    /** Fills the shared attack list from list-file text once per process; false when it was
        already filled. */
    static bool setAttackList(const std::string& text);

    // Effect slots ----
    void buildSlotEffect(int s) noexcept;
    void clearSlots() noexcept;
    void clearSlot(int s) noexcept;
    void refreshEffectRow(int s, xvDSP* effect, std::int32_t kind, std::int64_t p) noexcept;
    [[nodiscard]] Vi6Effect& slot(int s) noexcept { return effectSlots[s]; }
    /** The library class name of effect list index i (1..27), else null. */
    [[nodiscard]] static const char* effectClassName(int i) noexcept;
    /** The effect's row index mirrored by the Mod row for list index i; -1 for none. */
    [[nodiscard]] static std::int64_t mirroredParameter(int i) noexcept;
    /** Effects built by any slot and not yet deleted, process-wide (each effect's link to its
        slot counts once). */
    [[nodiscard]] static std::int64_t liveSlotEffects() noexcept;

    // Modulation and rendering ----
    void noteOn(const xvEvent& event) noexcept;
    void legatoNoteOn(const xvEvent& event, VI6Voice* voice) noexcept;
    void handleController(std::int32_t number, std::int32_t value) noexcept;
    void applyQueuedChange(const J5VoiceStartRecord* record, VI6Voice* voice) noexcept;
    void controlTick() noexcept;
    void renderChunk(float* left, float* right, std::int32_t frames, std::uint64_t* flags) noexcept;
    void evaluateMatrix(float* addArray, float* multArray, const float* sourceValues, const float* amounts, bool allTargets,
                        bool noteTimeOnly, float* rowOut) noexcept;
    static float lfoTick(Vi6Lfo& lfo) noexcept;
    void setLfoParameters(VI6Voice* voice) noexcept;
    void setLfoDelays(VI6Voice* voice) noexcept;
    void restartRamps(VI6Voice* voice, bool restart) noexcept;
    static float tickRamp(Vi6Ramp& ramp) noexcept;
    [[nodiscard]] bool isLfoGlobal(int k) const noexcept { return value(430 + 3 * (k - 1)) >= 0.5f; }
    [[nodiscard]] bool isRampGlobal(int k) const noexcept { return value(210 + 3 * (k - 1)) >= 0.5f; }
    [[nodiscard]] float modulatedValue(const VI6Voice* voice, int index) const noexcept;
    void refreshVoiceLfos(VI6Voice* voice, bool withDelays) noexcept;

    /** The stored normalised value of a row (atomic read); 0 outside the table. */
    [[nodiscard]] float value(std::int64_t index) const noexcept
    {
        return index >= 0 && index < parameterCount ? paramValues[index].load(std::memory_order_relaxed) : 0.0f;
    }
    /** Plain value of a row through its current value type. */
    [[nodiscard]] float plainValue(int index, float normalised) const noexcept;

    // Read by the voice and tests ----
    [[nodiscard]] float sampleRate() const noexcept { return fs; }
    [[nodiscard]] std::int32_t getVoiceLimit() const noexcept { return voiceLimit; }
    [[nodiscard]] bool isMonoRetrigger() const noexcept { return monoRetrigger; }
    [[nodiscard]] std::int32_t getFilterType(int k) const noexcept { return k == 1 ? filter1Type : filter2Type; }
    [[nodiscard]] float getEnvelopeStretch() const noexcept { return envelopeStretch; }
    [[nodiscard]] NoteCounter& noteCounter(int k) noexcept { return noteCounters[k]; }
    [[nodiscard]] const ModulationRow& modRow(int r) const noexcept { return modRows[r]; }
    [[nodiscard]] float source(int i) const noexcept { return sources[i]; }
    [[nodiscard]] bool isSuspended() const noexcept { return suspended.load() != 0; }
    [[nodiscard]] std::int32_t getChangeCount() const noexcept { return changeCount; }
    [[nodiscard]] bool isLegacyPolyphony() const noexcept { return legacyPolyphony; }
    [[nodiscard]] float getVolumeFactor() const noexcept { return volumeFactor; }
    [[nodiscard]] float getPitchBendFactor() const noexcept { return pitchBendFactor; }
    [[nodiscard]] std::uint8_t getSustain() const noexcept { return sustain; }
    [[nodiscard]] std::uint8_t getAllSoundOffLatch() const noexcept { return allSoundOffLatch; }
    [[nodiscard]] const HeldNoteStack& getHeldNotes() const noexcept { return heldNotes; }
    /** Meter pair of matrix row r: last source value (0) and output (1). */
    void setRowMeter(int r, float in, float out) noexcept { rowMeters[r][0] = in; rowMeters[r][1] = out; }
    [[nodiscard]] bool isInDispatch() const noexcept { return inQueuedEvent != 0; }

    // Shared with the voices ----
    float e0 = 1.0f, e1 = 1.0f, e2 = 1.0f;
    float fs = 44100.0f;
    float pitchBendFactor = 1.0f;
    float lastNoteFrequency = 0.0f;
    float volumeFactor = 6.0f;
    float channelPressure = 0.0f;
    float sources[sourceCount] = {};
    float modAdd[modTargetCount] = {};
    float modMult[modTargetCount] = {};
    float rowAmount[matrixRowCount] = {};
    float rowMeters[matrixRowCount][2] = {};
    Vi6Lfo lfos[2];
    Vi6Ramp ramps[2];
    HeldNoteStack heldNotes;
    /** Bus scratch of the voices: one four-lane entry (buses 1..3, layer) per frame. */
    Lanes busScratch[controlFrames];
    /** The attack sample of the layer (null = none); swapped atomically by the loader. */
    std::atomic<Sample*> sampleLayerSample{nullptr};
    /** Raised by a voice while it takes the layer's sample at note start. */
    std::atomic<std::int64_t> sampleUseCount{0};
    float busLeft[3][controlFrames] = {};
    float busRight[3][controlFrames] = {};

private:
    void applyParameter(std::int64_t index, float& n) noexcept;
    void forwardSlotParameter(std::int64_t row, float n) noexcept;
    void storeValue(std::int64_t index, float n) noexcept;
    void setPlaceholderRow(std::int64_t row, int s) noexcept;
    void waitForRenders() noexcept;
    /** Rows 78, 83 and 220 take the value types their switches ask for (owner thread). */
    void syncRowTypes() noexcept;
    void releaseVoiceNote(VI6Voice* v) noexcept;
    void noteOff(std::int32_t key, bool pedalRelease) noexcept;
    void allNotesOff() noexcept;
    [[nodiscard]] VI6Voice* asVoice(J5Voice* v) const noexcept { return static_cast<VI6Voice*>(v); }

    Vi6Effect effectSlots[slotCount];
    ModulationRow modRows[matrixRowCount];
    NoteCounter noteCounters[2];
    std::atomic<float> paramValues[parameterCount];
    ParameterNamePool parameterNames;
    xvParameterInfo rows[parameterCount];
    std::string sampleFolder;
    std::thread::id ownerThread;
    Relaxed<std::int32_t> requestedSampleIndex = 0;
    std::int32_t loadedSampleIndex = 0;
    ContentCache* contentCache = nullptr;
    Relaxed<std::int32_t> filter1Type = 0, filter2Type = 0;
    Relaxed<std::int32_t> desiredVoiceCost = 8;
    Relaxed<std::uint8_t> monoRetrigger = 0;
    Relaxed<std::uint8_t> voiceConfigChanged = 0;
    Relaxed<std::uint8_t> legacyPolyphony = 0, legacySyncOrder = 0;
    Relaxed<std::int32_t> voiceLimit = 0;
    Relaxed<float> envelopeStretch = 1.0f;
    Relaxed<std::int32_t> changeCount = 0;
    std::uint8_t sustain = 0;
    std::atomic<std::uint8_t> suspended{0};
    std::atomic<std::int64_t> renderCount{0};
    float fadeLeft = 0.0f, fadeRight = 0.0f;
    std::int64_t tickCountdown = controlFrames;
    std::uint8_t allSoundOffLatch = 0;
    float meterAnswer = 0.0f;
    std::uint8_t rowTouched = 0;
};
} // namespace Olvex::J5M::VI6

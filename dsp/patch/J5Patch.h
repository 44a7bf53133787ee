#pragma once

// The top node of the library's instrument model: an ordered, flattened tree of parts published
// to the audio thread by pointer exchange, rendered into one output stage with sends, with its
// own 129 parameters, controller assignments and smart knobs, and an XML state.

#include "dsp/blocks/KeyVelocityZone.h"
#include "dsp/blocks/analysis/HeldNotes.h"
#include "dsp/core/J5PartQueries.h"
#include "dsp/core/J5StreamManager.h"
#include "dsp/core/patch/J5Assignment.h"
#include "dsp/core/patch/J5SendAndOutput.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/patch/J5Part.h"
#include "dsp/synths/patch/J5PatchHost.h"
#include "dsp/synths/patch/J5VoiceManager.h"
#include "dsp/synths/patch/ModulatorParams.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Olvex::J5M
{
class J5XmlNode;

/** The settings block the patch keeps up to date from its parameters and hands every part by
    address ('J5ps', 116 bytes); it stays at one place for the patch's lifetime. */
struct J5PatchSettings
{
    float knobs[6];                ///< smart knob values 1-6, 0..1
    std::int32_t knobChangeCount;  ///< raised on every knob change
    std::int32_t currentKeyswitch; ///< -1 none
    float partSends;               ///< PartSends, 0 while muted
    float partOutputs;             ///< PartOutputs, 0 while muted
    std::uint8_t oneShot;          ///< answered and cleared by getData(137)
    std::uint8_t reserved[3];
    float levelGain;               ///< 8 g^2, linear
    float globalVolume;            ///< 4 MasterVolume^2, linear
    float glideTime;               ///< scale factor
    std::int32_t monoMode;         ///< 0 "-", 1 Poly, 2 Mono
    std::int32_t glideMode;        ///< 0 "-", 1 Off, 2 Legato, 3 On
    std::int32_t lfo1SourceA, lfo1SourceB, lfo1Destination, lfo1AmpSource;
    std::int32_t lfo2SourceA, lfo2SourceB, lfo2Destination, lfo2AmpSource;
    float lfo1Mix, lfo1Depth, lfo2Mix, lfo2Depth;
    float panOffset;
};
static_assert(sizeof(J5PatchSettings) == 116, "'J5ps' blocks are 116 bytes");
static_assert(offsetof(J5PatchSettings, oneShot) == 40 && offsetof(J5PatchSettings, levelGain) == 44 &&
              offsetof(J5PatchSettings, monoMode) == 56 && offsetof(J5PatchSettings, lfo1SourceA) == 64 &&
              offsetof(J5PatchSettings, lfo2SourceA) == 80 && offsetof(J5PatchSettings, lfo1Mix) == 96 &&
              offsetof(J5PatchSettings, panOffset) == 112);

/** The event the patch hands its parts (22 bytes; the first 20 are read as an xvEvent). */
#pragma pack(push, 1)
struct J5PartEvent
{
    std::uint8_t kind = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t zero = 0;
    std::int32_t tag = 0;
    std::uint8_t at8[4] = {};
    std::uint8_t at12[4] = {};
    std::uint8_t at16[4] = {};
    std::uint8_t rangeA = 0;
    std::uint8_t rangeB = 0;
};
#pragma pack(pop)
static_assert(sizeof(J5PartEvent) == 22 && offsetof(J5PartEvent, tag) == 4 && offsetof(J5PartEvent, at8) == 8 &&
              offsetof(J5PartEvent, at16) == 16 && offsetof(J5PartEvent, rangeA) == 20);

/** LFO source mix: "%d:%d" of the two shares in percent ("75:25" at 0.25). */
class xvParameterTypeModSourceMix : public xvParameterTypeFloat
{
public:
    xvParameterTypeModSourceMix() noexcept : xvParameterTypeFloat("%.2f", nullptr, 0.0f, 100.0f) {}
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return 1; }
};

/** A smart knob in Value mode shows its first assignment's target instead of its own value. */
class xvParameterTypeMacroKnobDisplay : public xvParameterTypeFloat
{
public:
    xvParameterTypeMacroKnobDisplay() noexcept : xvParameterTypeFloat(nullptr, nullptr, 0.0f, 1.0f) {}
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] std::int32_t getKind() const noexcept override { return 1; }

    xvDSP* targetNode = nullptr;
    std::int32_t targetParameter = 0;
    float targetValue = 0.0f;
};

/** The patch. Main thread: construction, part-list changes, state, assignments, idle. Audio
    thread: process, processEvent, tempoChanged, parameter changes, voice registration. The
    part list is the only thing shared between them, by atomic pointer exchange. */
class J5Patch : public xvDSP, public J5PatchHost, public J5PartQueries
{
public:
    static constexpr int parameterCount = 129;
    static constexpr int primaryParameterCount = 73;
    static constexpr int ccSources = 132, editSources = 6, keyswitchSources = 32, drumPadSources = 16, autoLaneSources = 12;
    static constexpr int assignmentListCount = 198;
    static constexpr std::int32_t muteCode = fourCC("mute");
    static constexpr std::int32_t soloCode = fourCC("solo");

    J5Patch(xvDSP_Parent* parent, xvStreamInfo* info, ContentCache* contentCache, J5VoiceManager* voicePool,
            J5StreamManager* streamManager);
    ~J5Patch() override;

    // Node ----
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    void setChildParameter(xvDSP* child, std::int32_t index, float normalised) override;
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    int processEvent(const xvEvent* event) noexcept override;
    /** processEvent when bus equals the MidiBus setting, else 0. */
    int processEventOnChannel(const xvEvent* event, std::int32_t bus) noexcept;
    using xvDSP::processEventOnChannel;
    void idle() override;
    void setParameter(std::int64_t index, float normalised) noexcept override;
    [[nodiscard]] float getParameter(std::int64_t index) const noexcept override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Parts (read the newest list) ----
    [[nodiscard]] int getPartCount() const noexcept { return partCount; }
    [[nodiscard]] const char* getPartType(int index) const noexcept;
    [[nodiscard]] const char* getPartName(int index) const noexcept;
    void setPartName(int index, const char* name);
    [[nodiscard]] int getPartChildCount(int index) const noexcept;
    /** Stores the count when index + count stays inside the list (in a new list, published like
        every other change). */
    void setPartChildCount(int index, int count);
    [[nodiscard]] xvDSP* getPartNode(int index) noexcept override;
    [[nodiscard]] int findPart(const xvDSP* node) const noexcept;
    /** findPart, as the parts ask it (getData J5PartQueries::key answers the patch). */
    [[nodiscard]] int findPartOfNode(const xvDSP* node) const noexcept override { return findPart(node); }
    /** The part's text (Version, Type, Name, parameters, assignments); the caller frees it with
        delete[]. Null for an index out of range. */
    char* getPartState(int index, int* size, bool writeAll);
    bool setPartState(int index, const char* text, std::int64_t length, bool rename, int reserved, bool withAssignments);
    [[nodiscard]] float getPartParameter(int partIndex, std::int32_t index) const noexcept override;
    void setPartParameterAt(int partIndex, std::int32_t index, float value) noexcept;
    void setPartParameter(J5PartSlot* part, std::int32_t index, float value) noexcept;
    bool applyPartParameters(int index, const char* text, std::int64_t length);
    [[nodiscard]] const xvParameterInfo* getPartParameterInfo(int partIndex, std::int32_t index) const noexcept;
    bool insertPart(int index, const char* text, std::int64_t length, bool keepAssignmentsActive);
    bool replacePart(int index, const char* text, std::int64_t length, bool keepAssignmentsActive);
    bool removePart(int index);
    [[nodiscard]] J5PartSlot* getPart(int index) const noexcept;
    [[nodiscard]] xvDSP* findPartNodeByName(const char* name) const noexcept;

    // Patch-host service ----
    [[nodiscard]] ContentCache* getContentCache() noexcept override { return contentCache; }
    [[nodiscard]] J5VoiceManager* getVoicePool() noexcept override { return voicePool; }
    [[nodiscard]] J5StreamManager* getStreamManager() noexcept { return streamManager; }
    std::int32_t registerVoice(J5Voice* voice, std::int32_t group) noexcept override;
    void unregisterVoice(J5Voice* voice) noexcept override;
    void setPatchParameter(std::int32_t index, float normalised) noexcept override { setParameter(index, normalised); }
    void setMpeZone(bool upper, std::int32_t members) noexcept override;
    void setMpeBendRange(std::int32_t semitones) noexcept override { mpeBendRange = semitones; }
    void setStereoSendBus(std::int32_t bus) noexcept { stereoSendBus = bus; }
    [[nodiscard]] ModulatorParams* getModulatorParams(int which) noexcept override { return which ? &lfo2 : &lfo1; }
    [[nodiscard]] HeldNotes* getHeldNotes() noexcept { return &heldNotes; }
    [[nodiscard]] std::uint8_t* getEffectBypassState() noexcept { return &effectBypassState; }
    /** Renders one entry of a MIDI part's children with the patch's mute, solo and fade rules. */
    void processPart(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset,
                     const J5PartEntry* entry) noexcept override;
    void deliverNested(const J5PartEntry* entry, const xvEvent* event) noexcept override;

    static void enableSFMode() noexcept;
    /** Marks the send-level rows (8, 11, 14, 17) with flags 3, as SF mode asks. */
    static void enableSFModeRows() noexcept;
    [[nodiscard]] static bool isSFModeEnabled() noexcept;

    // State (J5PatchState.cpp) ----
    /** The whole state as text; stays valid until the next call. */
    const char* getState(int* length);
    bool setState(const char* data, std::int64_t length, bool parametersOnly, bool skipAssignments);

    // Parameters and assignments (J5PatchParameters.cpp) ----
    [[nodiscard]] static const xvParameterInfo* getParameterRow(std::int64_t index) noexcept;
    void requestParameter(std::int32_t index, float value) noexcept;
    void reapplyParameter(std::int32_t index) noexcept;
    [[nodiscard]] bool isSoloed() const noexcept { return getParameter(1) >= 0.5f; }
    void setKeyswitchStartNote(int note) noexcept;
    void publishSettings() noexcept;
    [[nodiscard]] const J5PatchSettings& getSettings() const noexcept { return settings; }
    J5Assignment** getAssignmentLists(int kind, int* count) noexcept;
    [[nodiscard]] J5Assignment* getAssignmentList(int kind, int index) noexcept;
    [[nodiscard]] const char* getSourceName(int kind, int index) const noexcept;
    void setSourceName(int kind, int index, const char* text);
    void addAssignment(int kind, int index, int partIndex, std::int32_t destination, std::int32_t mode, float minimum,
                       float maximum, J5Assignment* copyFrom);
    void removeAssignment(int kind, int index, J5Assignment* assignment);
    void applyAssignmentChain(J5Assignment* head, float value) noexcept;
    void linkRelativeAssignment(J5Assignment* assignment) noexcept;
    void unlinkRelativeAssignment(J5Assignment* assignment) noexcept;
    void insertAssignment(J5Assignment** head, J5Assignment* assignment) noexcept;
    /** Deletes a source's whole chain (relative members leave their slots first). */
    void destroyAssignmentChain(J5Assignment*& head) noexcept;
    void setAssignmentMode(J5Assignment* assignment, std::int32_t mode) noexcept;
    [[nodiscard]] static std::int32_t findDestination(const xvDSP* node, const char* id) noexcept;
    void startLearn(int partIndex, std::int32_t destination, bool exclusive, bool removeDuplicates, float minimum, float maximum);
    bool isLearning(bool keep);
    bool processAssignedController(int index, float value) noexcept;
    void detachPart(int index);
    /** SF mode: the table of every part's fifteen SF-scaled values; answers its size and the
        common filter mode / 21. */
    void buildSFPartTable();
    void applySFParameter(int k, float x) noexcept;

    // Processing (J5PatchProcess.cpp) ----
    void sendPerNoteExpression(int kind, int note, std::int32_t tag, float value) noexcept;
    void sendPitchBend(std::int32_t tag) noexcept;
    void sendPerNotePitchBend(int note, int rangeA, int rangeB, std::int32_t tag, float bend) noexcept;
    [[nodiscard]] bool isMpeChannel(int ch) const noexcept;
    [[nodiscard]] bool isMpeMemberChannel(int ch) const noexcept;
    [[nodiscard]] bool isMpeMasterChannel(int ch) const noexcept;

    // Read-outs for hosts and tests ----
    [[nodiscard]] int getTranspose() const noexcept { return transpose; }
    [[nodiscard]] float getPitchOffset() const noexcept { return pitchOffset; }
    [[nodiscard]] float getPitchBend() const noexcept { return pitchBend; }
    [[nodiscard]] int getMidiChannel() const noexcept { return midiChannel; }
    [[nodiscard]] int getMaxPolyphony() const noexcept { return maxPolyphony; }
    [[nodiscard]] int getPriority() const noexcept { return priority; }
    [[nodiscard]] bool isMuted() const noexcept { return muted != 0; }
    [[nodiscard]] bool isSoloActive() const noexcept { return soloActive != 0; }
    [[nodiscard]] int getEventCounter() const noexcept { return eventCounter; }
    [[nodiscard]] J5PartSlot& getSelfPart() noexcept { return selfPart; }
    [[nodiscard]] const J5SendAndOutput& getOutputStage() const noexcept { return output; }
    /** Lists taken off the audio thread and not yet freed by idle (chained). */
    [[nodiscard]] int retiredListCount() const noexcept;

    /** A part list: entries with their count (terminator included) stored in front. */
    static J5PartListEntry* allocatePartList(std::int64_t count);
    static void destroyPartList(J5PartListEntry* list) noexcept;
    [[nodiscard]] static std::int64_t partListSize(const J5PartListEntry* list) noexcept;

private:
    [[nodiscard]] static xvObserver* nodeObserver(xvDSP* node) noexcept;

    // Part list ----
    [[nodiscard]] J5PartListEntry* newestList() const noexcept;
    void queuePartList(J5PartListEntry* list) noexcept;
    void installPendingParts() noexcept;
    /** Takes the newest list back from the pending slot; false when the audio thread has it. */
    bool takeBackPending() noexcept;
    void freeRetiredLists() noexcept;
    static void fixChildCounts(J5PartListEntry* entries, std::int64_t count) noexcept;
    bool changePartList(int op, int index, const char* text, std::int64_t length, bool keepAssignmentsActive);
    void sendPartList(J5PartListEntry* list) noexcept;
    static void clampChildCounts(J5PartListEntry* entries, std::int64_t count) noexcept;

    // State ----
    bool readParameter(J5PartSlot* part, const J5XmlNode* element, int* hint);
    void readAssignment(const J5XmlNode* element, J5PartSlot* destination, bool merge);
    void applyPartState(const J5XmlNode* element, J5PartSlot* part, bool keepAssignmentsActive, bool withAssignments);
    void writeParameters(J5XmlNode* element, J5PartSlot* part, bool writeAll);
    void writeAssignments(J5XmlNode* element, J5PartSlot* part);

    // Processing ----
    void processEntry(float** b, std::int64_t frames, std::uint64_t& w, std::int64_t offset, J5PartListEntry* entry) noexcept;
    void crossfade(float** b, std::int64_t frames, std::uint64_t& w, std::int64_t offset, J5PartSlot* part, float step) noexcept;
    void sendToReceivers(const J5PartEvent& event) noexcept;
    void sendToAllTop(const J5PartEvent& event) noexcept;
    void forwardNoteToChildren(const J5PartListEntry* entry, const J5PartEvent& event) noexcept;

    // Parameters ----
    void applyParameterEffect(std::int64_t index, float effective) noexcept;
    void updateMute() noexcept;
    void updateLevelGain() noexcept;
    void updateLfoSettings(int lfo) noexcept;
    void reapplySlot(J5PartSlot* part, std::int32_t destination) noexcept;
    void destroyChains() noexcept;
    [[nodiscard]] J5Assignment*& listHead(int kind, int index) noexcept;
    [[nodiscard]] std::string* nameBuffer(int kind, int index) noexcept;
    [[nodiscard]] std::string* textRow(std::int32_t row) noexcept;

    ContentCache* contentCache;
    J5VoiceManager* voicePool;
    J5StreamManager* streamManager;
    std::uint8_t soloActive = 0, nextSoloActive = 0;
    std::atomic<J5PartListEntry*> currentParts{nullptr};
    std::atomic<J5PartListEntry*> pendingParts{nullptr};
    /** Lists the audio thread let go of, chained through their retiredNext word, freed by idle. */
    std::atomic<J5PartListEntry*> retiredParts{nullptr};
    J5PartListEntry* newestParts = nullptr; ///< the list this (main) thread published last
    /** The newest list the audio thread has taken (main thread only). It renders it, or is about to
        install it, so it lives until a newer list is taken; currentParts can still name an older one. */
    J5PartListEntry* handedParts = nullptr;
    int partCount = 0;
    J5PatchSettings settings{};
    std::int32_t midiChannel = 0, midiBus = 0, eventCounter = 0;
    std::int32_t lastController = -1;
    float lastControllerValue = 0.0f;
    std::int32_t lastControllerCount = 0;
    std::uint8_t settingsDirty = 0;
    std::int32_t pitchChangeCount = 0, settingsChangeCount = 0;
    std::uint8_t midiSettingsChanged = 0;
    HeldNotes heldNotes;
    std::int32_t lastNoteOnChannel[128];
    std::int32_t mpeLowerZone = 0, mpeUpperZone = 0, mpeBendRange = 48;
    J5Assignment* assignmentLists[assignmentListCount] = {};
    std::string sourceNames[ccSources + editSources + keyswitchSources]; ///< 132 CC, 6 knob, 32 keyswitch names
    std::int32_t knobDisplayMode[6] = {1, 1, 1, 1, 1, 1};
    std::unique_ptr<J5Assignment> pendingLearn;
    std::int32_t nameRefreshIndex = 0;
    std::uint8_t learnRemovesDuplicates = 0, learnExclusive = 1, sendAllCCsToParts = 0;
    std::int32_t keyswitchStartNote = 36;
    std::uint8_t keyswitchMidiEnabled = 0, applyKnobsToAssignments = 0, muted = 0, midiInputDisabled = 0;
    J5SendAndOutput output;
    float meterOut[2] = {};
    std::int32_t dataAnswer[3] = {}; ///< the answers of getData(134) and (135)
    float peakLeft = 0.0f, peakRight = 0.0f, peakCommon = 0.0f;
    float pitchOffset = 0.0f, pitchBend = 0.0f;
    std::uint8_t bendRangeUp = 2, bendRangeDown = 2;
    KeyVelocityZone keyZone, velocityZone;
    std::int32_t transpose = 0;
    ModulatorParams lfo1, lfo2;
    std::string textBuffers[9]; ///< Mod1Name, Mod2Name, Name, Comment, Keywords, Author, UiRef, MetaData, LogoBitmap
    std::uint8_t sfMode = 0;
    std::unique_ptr<std::uint8_t[]> sfTable;
    std::int32_t sfTableSize = 0;
    float sfCommonMode = 0.0f;
    std::int32_t priority = 1, voiceCount = 0, maxPolyphony = 128;
    J5Voice* voiceList = nullptr;
    std::int32_t auxEffectMode = 0;
    float auxSendTarget = 0.0f, auxSendCurrent = 0.0f;
    std::uint8_t soloSafe = 0, bypassAllEffects = 0, effectBypassState = 0;
    std::atomic<std::uint8_t> fadeDone{0}; ///< set by the audio thread, taken by idle
    static constexpr int maxNesting = 64;  ///< deepest part nesting the audio thread follows
    int nesting = 0;                       ///< audio thread: current depth of processEntry / note forwarding
    float fadeStep = 0.0f;
    std::int32_t stereoSendBus = -1;
    std::int32_t voiceGroupLimit[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::string stateText;
    J5PartSlot selfPart;
    /** The row answered for the state-dependent rows (knobs, LFO rate and depth). */
    mutable xvParameterInfo ownRows[10];
    mutable xvParameterTypeMacroKnobDisplay knobDisplays[6];
};
} // namespace Olvex::J5M

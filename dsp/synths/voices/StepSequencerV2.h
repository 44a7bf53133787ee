#pragma once

#include "dsp/core/xvParameterType.h"
#include "dsp/synths/voices/HeldNoteStack.h"
#include "dsp/synths/voices/J5MidiPart.h"

#include <cstdint>
#include <string>

namespace Olvex::J5M
{
/** The step sequencer MIDI part (type name "StepSequencerV2"): turns held keys into a repeating
    pattern of up to 16 steps, each a note or a chord of up to four notes relative to the key,
    with velocity, gate, tie, random note mode and two controller lanes. Runs on its own clock
    from the first key or on the host's song position; transposed by further keys; patterns are
    stored in ".sts" files of "Param %d: %f" lines. The notes go to the parts nested under it;
    gate, note, velocity and the lanes also go to the accessory target (the patch's part 1 when
    it answers 'acct') as keyed messages.

    Threads: events, parameters and processing on the audio thread; idle on the main thread.
    Pattern file loads and saves (rows 201 and keys 1001/1003) read and write files: hosts send
    them from the main thread, between blocks. Nothing on the block path allocates.
    Recording writes played keys into the step nearest the position and holds them into later
    steps, and the mod wheel into a controller lane; with "SeqAutoJoin" on, a recorded step
    joins the previous step of the same note (Poly(Seq): the same chord root) with a tie, and
    the two share the larger chord. */
class StepSequencerV2 : public J5MidiPart
{
public:
    static constexpr int rowCount = 229;
    static constexpr int maxSteps = 16;
    static constexpr int firstPatternRow = 23;
    static constexpr int lastPatternRow = 200;
    static constexpr int presetRow = 201;
    static constexpr int factoryRow = 202;
    static constexpr std::int32_t stoppedFrames = 99999999;
    static constexpr std::size_t baseFolderCapacity = 1024;
    static constexpr std::size_t patternFolderCapacity = 128;

    // Keyed data ----
    static constexpr std::int32_t baseFolderKey = 1000;
    static constexpr std::int32_t saveKey = 1001;
    static constexpr std::int32_t sectionResetKey = 1002;
    static constexpr std::int32_t patternFolderKey = 1003;
    static constexpr std::int32_t lastStepKey = 1101;
    static constexpr std::int32_t loadingOnKey = fourCC("prpr");
    static constexpr std::int32_t loadingOffKey = fourCC("uprp");
    static constexpr std::int32_t targetKey = fourCC("acct");

    struct Step
    {
        std::int32_t on = 1;
        std::int32_t join = 0;
        std::int32_t note1 = 0;
        std::int32_t note2 = -25, note3 = -25, note4 = -25; ///< -25 is off ("--")
        std::int32_t velocity = 63;
        std::int32_t noteMode = 0; ///< Norm, Rand A, Rand B
        float ctrl1 = 0.5f, ctrl2 = 0.5f;
        float gateOffset = 0.0f;   ///< -1..1
    };

    StepSequencerV2(xvDSP_Parent* parent, xvStreamInfo* info);
    ~StepSequencerV2() override;

    // xvDSP ----
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    int processEvent(const xvEvent* event) noexcept override;
    void idle() override;
    void setParameter(std::int64_t index, float normalised) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index >= 23 && index <= 201; }

    /** True while the sync mode in effect is "Off" or "Off(Retr)": the pattern runs on its
        own clock, whose position clockPosition() gives. */
    [[nodiscard]] bool runsOnOwnClock() const noexcept { return syncModeInEffect <= 1; }
    /** The internal clock in beats since the sequencer started. */
    [[nodiscard]] double clockPosition() const noexcept { return internalClock; }

    // What tests and the owner read ----
    [[nodiscard]] const Step& step(int s) const noexcept { return steps[s & 15]; }
    [[nodiscard]] int numberOfSteps() const noexcept { return numSteps; }
    [[nodiscard]] int runState() const noexcept { return run; }
    [[nodiscard]] int currentStepIndex() const noexcept { return currentStep; }
    [[nodiscard]] float gateValue() const noexcept { return gate; }
    [[nodiscard]] float swingValue() const noexcept { return swing; }
    [[nodiscard]] std::int32_t framesToNextEvent() const noexcept { return nextEvent; }
    [[nodiscard]] const std::string& baseFolder() const noexcept { return baseFolderText; }
    [[nodiscard]] const std::string& patternFolder() const noexcept { return patternFolderText; }
    /** Base folder + "/Step Sequencer/" + pattern folder + "/" + name + ".sts". */
    [[nodiscard]] std::string patternPath(const char* name) const;
    /** Pattern names: "A".."H" (factory slots 0-7), "User A".."User H". */
    static std::string slotName(int slot, bool factory);
    /** The 229-row table. */
    static const xvParameterInfo* parameterTable();
    /** The note added to a key an interval above the root (0-11) under a scale (0-11). */
    static int scaleCorrection(int scale, int interval) noexcept;
    /** Step length in beats per grid index 0..14. */
    static const float gridBeats[15];
    static const float syncPeriods[6];

private:
    // Sending ----
    void sendToChildren(const xvEvent& e) noexcept;
    void sendNoteStart(int key, int velocity) noexcept;
    void sendNoteOff(int key) noexcept;
    void sendAllNotesOff() noexcept;
    void sendTarget(const char (&code)[5], float value) noexcept;
    void sendTargetByte(const char (&code)[5], std::uint8_t value) noexcept;

    // Running ----
    void reset() noexcept;
    void start(int key, bool keyPressed) noexcept;
    void restartNow() noexcept;
    [[nodiscard]] double position() const noexcept;
    void setPosition(double beats) noexcept;
    [[nodiscard]] std::int32_t computeNextEvent(double pos) const noexcept;
    void stepEvent() noexcept;
    void playStep() noexcept;
    void stepNoteOffs(bool forced) noexcept;
    void advanceStep() noexcept;
    [[nodiscard]] int chooseNote(int x, int mode) const noexcept;
    [[nodiscard]] int correct(int key) const noexcept;
    [[nodiscard]] int velocityFor(const Step& s) const noexcept;
    void startSounding(int key, int velocity) noexcept;
    void stopAllSounding() noexcept;

    // Parameters and files ----
    void applyRow(int row, float n, bool reapply) noexcept;
    /** Reads the pattern file of Preset item; a missing or unreadable file loads nothing. */
    void loadPattern(int item) noexcept;
    void loadPatternFile(int item);
    bool savePattern(int slot);
    void resetSection(std::int64_t section) noexcept;
    void refreshTempo() noexcept;

    // Recording ----
    void recordKeyAt(int key, int velocity) noexcept;
    void writeRecordedStep(int s) noexcept;
    void sortStepNotes(int s) noexcept;
    static int chordSize(const Step& st) noexcept;
    /** Step to's notes become step from's (rows 41, 57, 73, 89). */
    void copyChord(int from, int to) noexcept;
    /** CC 1 while recording with a lane chosen: true when it was captured (not passed on). */
    bool captureModWheel(const xvEvent& e) noexcept;
    void writeModWheel(int s) noexcept;
    [[nodiscard]] bool holdingRecordedKeys() const noexcept { return recordLatched && recordCount > 0; }

    // Held keys ----
    void holdKey(int key, int velocity) noexcept;
    void releaseKey(int key) noexcept;

    Step steps[maxSteps];
    HeldNoteStack playedKeys;
    struct HeldKey
    {
        std::int32_t key, velocity;
        bool pedal;
    };
    static constexpr int heldCapacity = 32;
    HeldKey heldKeys[heldCapacity] = {};
    int heldCount = 0;
    static constexpr int soundingCapacity = 64;
    std::int32_t soundingList[soundingCapacity] = {};
    int soundingCount = 0;

    xvDSP* target = nullptr;
    bool lookForTarget = true;
    bool seqOn = false, notesOn = true, ctrl1On = true, ctrl2On = true;
    int syncMode = 0, syncModeInEffect = 0, velocityMode = 0;
    float syncPeriod = 0.0f;
    double internalClock = 0.0;
    bool hostPlaying = false;
    int currentStep = 0, stepLastPlayed = -1;
    float stepLength = 0.25f;
    bool noteOnGrid = false;
    double samplesPerBeat = 22050.0, beatsPerSample = 1.0 / 22050.0;
    int run = 0; ///< 0 stopped, 1 running, 2 stopping
    int baseKey = 48, baseVelocity = 100;
    float gate = 0.505f, swing = 0.0f, swingInEffect = 0.0f;
    int numSteps = 16;
    std::int32_t nextEvent = stoppedFrames;
    bool firstEvent = false;
    int polyMode = 0;
    xvEvent noteStartRecord, noteOffRecord, allNotesOffRecord;
    bool pedalDown = false;
    int phase = 0;
    int sounding = -1;
    bool notesSent = false;
    int transposeDelta = 0;
    int lastOffset = -1;
    bool resetRequest = false, patternLoadedRequest = false, restartPending = false;
    bool loop = true;
    int restartKey = 24, eraseKey = -12;
    bool scaleOn = false;
    int root = 0, scale = 0;
    float ctrl1Smoothing = 1000.0f, ctrl2Smoothing = 1000.0f;
    bool record = false, recordLatched = false, play = false, playLatched = false;
    int recordKey = 48, recordVelocity = 100;
    bool loading = false;
    std::int32_t recordList[4] = {};
    int recordCount = 0;
    bool eraseHeld = false;
    bool autoJoin = true, click = false;
    float clickVolume = 0.5f;
    float recordedVelocity = 1.0f;
    int lastRecordedStep = -1;
    int modWheelLane = 0; ///< 0 Off, 1 Ctrl 1, 2 Ctrl 2, 3 Gate
    float modWheelValue = 0.5f;
    int modWheelStepsLeft = 0;
    int lastModWheelStep = -1;
    bool firstModWheelCapture = true;
    std::string baseFolderText;
    std::string patternFolderText;
    bool saveToFactory = false;
    std::int32_t lastStepAnswer = -1;
    double referencePosition = 0.0;
};
} // namespace Olvex::J5M

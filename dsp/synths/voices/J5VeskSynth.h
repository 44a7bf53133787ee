#pragma once

// Names used for the same members by the engines described with the arpeggiator synths:
//
//   here                       there
//   freeQuietestVoice          reduceVoices
//   releaseFinishedVoices      releaseFinished (with the block's frame count)
//   controllerChange           controlChange
//   keyPressure                polyPressure
//   getSustain                 sustain
//   applyTempo                 tempoChanged()
//   loadState                  applyStagedParameters
//   isFree                     isActive (both: neither finished nor stopping)
//   voiceCost                  voiceUnits
//   monoFallback / monoLegato  monoReturn / legato

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/core/xvStreamInfo.h"
#include "dsp/synths/patch/VESKVoiceManagedDSP.h"
#include "dsp/synths/voices/HeldNoteStack.h"
#include "dsp/synths/voices/TimeStampedQueue.h"
#include "dsp/synths/voices/VoiceManager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Olvex::J5M
{
/** The stream information's plain values, copied at the start of every block. */
struct J5StreamCopy
{
    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    std::int32_t blockSize = 4096;
    std::int32_t inputChannels = 2;
    std::int32_t outputChannels = 2;
    double songPosition = 0.0;
    double barStart = 0.0;
    double beatsPerBar = 4.0;
    double tempo = 120.0;
    double beatsPerSample = 0.0;
    double samplesPerBeat = 0.0;
    bool playing = false;

    void copyFrom(const xvStreamInfo& info) noexcept;
};

/** The voice-managed synth template: N engine voices (fanned out to unison voices of up to M
    engine voices when M > 0), five time-stamped event queues, and a block renderer that renders
    in spans ending at each queued event so every event takes effect at its own frame.

    Threads: processEvent is the queues' producer and must not overlap process (events for a
    block go in before the block renders). setStreamInfo, freeQuietestVoice and
    releaseFinishedVoices run while process does not. setData 'opbs'/'opas' come from a control
    thread and wait until no process, intake or release step runs; while a load is in progress
    the intake takes nothing in (note starts answer false) and the release step does nothing,
    since the reset that ends the load gives every voice back. process, processEvent and the
    release step never allocate or lock.

    Instances (J5VeskSynth.cpp): <12, 6>, <64, 0>, <64, 8>. */
template <unsigned long N, unsigned long M>
class J5VeskSynth : public J5VESKVoiceManagedInterface
{
public:
    /** voiceCost: the cost figure of one voice in every grant (at least 1). */
    J5VeskSynth(xvDSP_Parent* parent, xvStreamInfo* info, std::int32_t voiceCost);
    ~J5VeskSynth() override;

    // xvDSP ----
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** Also the full reset: every voice, queue, held note and serial. */
    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** Renders the voices and the output stage (postProcess) into the engine's own buffers and
        adds them into out[0] and out[1] from offset (a call longer than the block size renders
        in place); clears flag value 2 when something sounded and leaves the word alone
        otherwise. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** Kinds 0x10-0x6F; anything else answers false. A note start answers false when the held
        notes, a missing observer, its refusal or a state load stop it. The caller's record is
        not written. A granted note that meets a full note queue gives its grant back at once. */
    int processEvent(const xvEvent* event) noexcept override;
    void setParameter(std::int64_t index, float normalised) noexcept override;

    // Voice management ----
    /** Gives up one quiet voice (urgency 0..4), then runs the release step. */
    void freeQuietestVoice(std::int32_t urgency, bool force) noexcept override;
    /** The release step: gives back cost held beyond one voice cost, and every cost of a
        finished voice, whose slot returns to the pool; then forgets the last controller pushed.
        frames: the coming block's length, for engines that step patterns here. */
    virtual void releaseFinishedVoices(std::int64_t frames = 0) noexcept;
    virtual void beginStateLoad() {}
    virtual void endStateLoad() {}
    virtual void loadState(std::vector<float>& snapshotValues, const void* data, std::int64_t size)
    {
        (void)snapshotValues, (void)data, (void)size;
    }
    virtual void postProcess(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
    {
        (void)out, (void)frames, (void)flags, (void)offset;
    }
    virtual void parameterChanged(std::int64_t index, float normalised) noexcept = 0;
    /** Renders the active voices that are not finished; true when any rendered. */
    virtual bool renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept;
    virtual void noteOn(const J5NoteOn& ev) noexcept;
    virtual void noteOff(const J5NoteOn& ev) noexcept;
    [[nodiscard]] virtual bool getSustain() const noexcept { return sustain; }
    virtual void setSustain(bool pedal) noexcept;
    virtual void controllerChange(const J5MIDICC& ev) noexcept = 0;
    virtual void allSoundOff() noexcept {}
    virtual void allNotesOff() noexcept {}
    virtual void resetAllControllers() noexcept {}
    virtual void keyPressure(const J5KeyPressure& ev) noexcept { (void)ev; }
    virtual void channelPressure(const J5Aftertouch& ev) noexcept { (void)ev; }
    virtual void pitchBend(const J5Pitch& ev) noexcept = 0;
    virtual void applyTempo() noexcept {}

    /** The quietest voice that isFree (first pass: key up only; second pass: any), lower
        serial on equal levels; null when none. */
    [[nodiscard]] J5VeskSynthVoiceBase* findQuietestVoice(bool allowSecondPass) const noexcept;
    /** Appends a queue that the block renderer serves like its own five, after them (and after
        queues added earlier) on equal time stamps. Call from the engine's constructor; false
        for a null or already added queue, or when maxQueues are in use. Not owned. */
    bool addQueue(QueueInterface* queue) noexcept;
    /** A generated note (arpeggiator, step sequencer) for an added note queue: asks the observer
        for a voice like an incoming note start and, when granted, queues {0x10, note, velocity}
        with the next serial, tuning 0 and gain 1.0 at frame. False when refused or full. */
    bool queueGeneratedNoteOn(TimeStampedQueue<J5NoteOn, 128ul>& queue, int note, int velocity, std::int32_t frame) noexcept;
    /** Queues a note start of velocity 0 (a note stop for the handler) at frame. */
    void queueGeneratedNoteOff(TimeStampedQueue<J5NoteOn, 128ul>& queue, int note, std::int32_t frame) noexcept;
    /** The handler of a generated-note queue (context: the synth): velocity 0 stops the note. */
    static void dispatchGeneratedNote(void* synth, const J5NoteOn& ev) noexcept;
    [[nodiscard]] int getQueueCount() const noexcept { return queueCount; }
    /** Sets the unison layer's engine voices per note (ignored without one; at most M act). */
    void setUnisonCount(std::int64_t count) noexcept;

    [[nodiscard]] std::int32_t getVoiceCost() const noexcept { return voiceCost; }
    [[nodiscard]] std::uint64_t activeVoiceCount() const noexcept { return activePool->count; }
    [[nodiscard]] J5VeskSynthVoiceBase* activeVoice(std::uint64_t i) const noexcept
    {
        return i < activePool->count ? activePool->voices[i] : nullptr;
    }
    [[nodiscard]] VoiceManager<N>& getEmbeddedPool() noexcept { return embeddedPool; }
    [[nodiscard]] VoiceManager<N>& getActivePool() noexcept { return *activePool; }
    [[nodiscard]] const float* getLastOutput() const noexcept { return lastOutput; }
    [[nodiscard]] const float* getDeclickOffsets() const noexcept { return declick; }
    [[nodiscard]] float getDeclickFactor() const noexcept { return declickFactor; }
    [[nodiscard]] bool isSuspended() const noexcept { return suspended.load(std::memory_order_acquire); }
    [[nodiscard]] bool isSnapshotActive() const noexcept { return snapshotActive.load(std::memory_order_acquire); }
    [[nodiscard]] const std::vector<float>& getSnapshot() const noexcept { return snapshot; }
    [[nodiscard]] HeldNoteStack& getHeldNotes() noexcept { return heldNotes; }
    [[nodiscard]] TimeStampedQueue<J5NoteOn, 128ul>& getNoteQueue() noexcept { return *noteQueue; }
    [[nodiscard]] TimeStampedQueue<J5MIDICC, 128ul>& getControllerQueue() noexcept { return *controllerQueue; }
    [[nodiscard]] TimeStampedQueue<J5KeyPressure, 128ul>& getKeyPressureQueue() noexcept { return *keyPressureQueue; }
    [[nodiscard]] TimeStampedQueue<J5Aftertouch, 128ul>& getChannelPressureQueue() noexcept { return *channelPressureQueue; }
    [[nodiscard]] TimeStampedQueue<J5Pitch, 128ul>& getPitchQueue() noexcept { return *pitchQueue; }

    /** Force bounds of freeQuietestVoice by urgency: the cut voice's |left| + |right| is at
        most this. */
    static constexpr float forceBounds[5] = {0.01f, 0.1f, 0.5f, 1000.0f, 1000.0f};
    static constexpr int maxQueues = 8;

    // Engine settings (normally from the engine's parameters) ----
    std::int64_t polyphony = 1;       ///< voices before stealing; 1 is mono
    bool monoFallback = true;         ///< mono: releasing a key moves the voice back to a held key
    bool monoLegato = true;           ///< mono: a new key while one is held glides the voice
    std::int32_t sameNoteMode = 0;    ///< 0 PileUp, 1 Steal, 2 Retrigger

    // What engines read ----
    J5StreamCopy streamCopy;
    std::int64_t noteOnFrame = -1;        ///< frame of the last note-on dispatched in this block, or -1
    std::int64_t framesSinceNoteOn = -1;  ///< frames from the last note-on to the end of the last block
    std::int64_t framesRendered = 0;      ///< frames rendered so far in the current block
    bool voiceStolen = false;             ///< the last note-on had to stop another voice

protected:
    /** Charges a retargeted voice one more voice cost and gives it a new serial. */
    void charge(J5VeskSynthVoiceBase* v) noexcept;
    void notifyObserver(std::int32_t kind, std::int32_t index, const void* data, std::int32_t size) noexcept;
    /** Kind 6 once: a grant that found no voice or no room in the note queue. */
    void returnGrant() noexcept;

    std::int32_t voiceCost;
    VoiceManager<N> embeddedPool;
    std::unique_ptr<VoiceManager<N>> ownedPool;
    VoiceManager<N>* activePool = &embeddedPool;
    std::atomic<bool> snapshotActive{false};
    std::atomic<bool> suspended{false};
    std::atomic<std::int64_t> rendersInFlight{0};
    std::vector<float> snapshot;
    float lastOutput[2] = {0.0f, 0.0f};
    std::int32_t voiceSerial = 0;
    std::int32_t eventSerial = 0;
    bool noteOnSeen = false;
    bool declickActive = false;
    float declickFactor = 0.9f;
    float declick[2] = {0.0f, 0.0f};
    HeldNoteStack heldNotes;
    QueueInterface* queues[maxQueues] = {};
    int queueCount = 0;
    std::unique_ptr<TimeStampedQueue<J5NoteOn, 128ul>> noteQueue;
    std::unique_ptr<TimeStampedQueue<J5MIDICC, 128ul>> controllerQueue;
    std::unique_ptr<TimeStampedQueue<J5KeyPressure, 128ul>> keyPressureQueue;
    std::unique_ptr<TimeStampedQueue<J5Aftertouch, 128ul>> channelPressureQueue;
    std::unique_ptr<TimeStampedQueue<J5Pitch, 128ul>> pitchQueue;
    bool sustain = false;
    /** The engine's own output of a block, left then right (block size frames each, sized by
        setStreamInfo): voices and output stage work here, and the result is added to the
        caller's buffers, so the output stage never touches what other parts wrote there. */
    std::vector<float> ownOutput;

private:
    void handleController(const J5MIDICC& ev) noexcept;
    void cutAllVoices() noexcept;
    /** Spins until no process call is in flight. */
    void waitForRenders() const noexcept;
};

extern template class J5VeskSynth<12ul, 6ul>;
extern template class J5VeskSynth<64ul, 0ul>;
extern template class J5VeskSynth<64ul, 8ul>;
} // namespace Olvex::J5M

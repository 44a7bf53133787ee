#pragma once

#include "dsp/core/TimeConstants.h"
#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"
#include "dsp/synths/patch/J5VoiceManager.h"

#include <cstdint>

// Engine spellings of this base's members, with the name built here:
//   removeStartedVoice -> killVoice          removeIdleVoice -> killUnstampedVoice
//   hasPendingStartRoom -> canQueueVoiceStart   startQueuedVoice -> startVoiceFromRecord
//   insertEventByTime -> insertEvent         findQuietestVoice -> quietestVoice
//   stealQuietestVoice -> freeQuietestVoice (the interface's one virtual)
// Forwarding members keep the engine spellings.

namespace Olvex::J5M
{
/** Observer kinds of voice accounting. */
namespace xvVoiceNotice
{
inline constexpr std::int32_t mayStart = 4; ///< index = cost; data = int32 the observer sets to 1 to grant
inline constexpr std::int32_t started = 5;  ///< data = the int32 cost
inline constexpr std::int32_t ended = 6;    ///< data = the int32 cost given back; once per grant, cost > 0
inline constexpr std::int32_t reset = 7;    ///< index -1: every voice of the node stopped
} // namespace xvVoiceNotice

/** The per-frame decay of an engine's declick offset at `rate` Hz, exp(−4000 / rate): a quarter
    of a millisecond's time constant, taken anew at every rate change. */
[[nodiscard]] inline float declickDecay(float rate) noexcept
{
    return decayOfRate(4000.0f, rate);
}

/** A DSP node whose voices can be asked to give one up. */
class J5VESKVoiceManagedInterface : public xvDSP
{
public:
    using xvDSP::xvDSP;
    /** Gives up the quietest voice when its level is within the urgency's bound (0: 0.01,
        1: 0.1, 2: 0.5, other: any); force kills it even when its start is not stamped. */
    virtual void freeQuietestVoice(std::int32_t urgency, bool force) noexcept = 0;
};

/** One pending voice start: 72 bytes, the engine fills the payload. */
struct J5VoiceStartRecord
{
    std::int32_t startStamp = 0;
    J5Voice* voice = nullptr;
    std::uint8_t payload[56] = {};
};
static_assert(sizeof(J5VoiceStartRecord) == 72);

/** Base of synth engines that keep their voices in the patch's shared pool: a time-ordered
    queue of up to 100 future events replayed at their frames, a ring of 64 pending voice
    starts, voice start and kill with a click-free fade of the removed voice's last output, and
    voice accounting with the observer (kinds 4-6). Audio thread only; nothing allocates. */
class VESKVoiceManagedDSP : public J5VESKVoiceManagedInterface, public J5VoiceUser
{
public:
    static constexpr int maxQueuedEvents = 100;
    static constexpr int maxPendingStarts = 64;
    static constexpr std::int32_t noEvent = 99999999;

    VESKVoiceManagedDSP(xvDSP_Parent* parent, xvStreamInfo* info) noexcept;
    ~VESKVoiceManagedDSP() override;

    /** Renders between the queued events: spans up to each event's frame through renderVoices,
        the event handed to processEvent in between (frame offset cleared). Events at or after
        frames wait, their time lowered by frames. */
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

    // Event queue ----
    /** Appends (time, first length bytes of event); a full queue drops it. */
    void queueEvent(std::int32_t time, const xvEvent* event, std::int32_t length) noexcept;
    /** Inserts before the first event with a strictly later time; a full queue drops it. */
    void insertEvent(std::int32_t time, const xvEvent* event, std::int32_t length) noexcept;
    [[nodiscard]] std::int32_t nextEventTime() const noexcept;
    void dispatchNextEvent() noexcept;
    void shiftEventTimes(std::int32_t frames) noexcept;
    /** True when a queued 0x20 event for note has a time at or before time. */
    [[nodiscard]] bool findPendingNoteOff(std::int32_t time, int note) const noexcept;
    [[nodiscard]] std::int32_t queuedEventCount() const noexcept { return eventCount; }

    // Voices ----
    /** Asks the observer for a voice of voiceCost (kind 4); false without an observer. */
    bool mayStartVoice() noexcept;
    /** Takes a voice (the pool may steal one), gives it the next id, level 1, note, the cost and
        zero last outputs, and reports kind 5. Null when the pool has none to give. */
    J5Voice* startVoice(std::int32_t note) noexcept;
    /** startVoice, the voice rebuilt as the engine voice T (J5Voice::adopt) keeping the id,
        cost, level and note the start gave it. When the pool's blocks are too small for T, the
        grant ends unplayed (killVoice) and the answer is null, as it is without a voice. */
    template <typename T>
    T* startVoiceAs(std::int32_t note) noexcept
    {
        J5Voice* raw = startVoice(note);
        if (!raw)
            return nullptr;
        const std::int32_t id = raw->voiceId, granted = raw->cost;
        const float startLevel = raw->level;
        T* v = pool ? raw->adopt<T>(pool->getVoiceSize()) : nullptr;
        if (!v)
        {
            killVoice(raw, nullptr);
            return nullptr;
        }
        v->voiceId = id;
        v->cost = granted;
        v->level = startLevel;
        v->note = note;
        return v;
    }
    std::int32_t nextVoiceId() noexcept;
    /** Marks the record's voice started, stamps it and queues the record; check canQueueVoiceStart first. */
    void stampVoice(J5VoiceStartRecord* record, bool retrigger) noexcept;
    [[nodiscard]] bool canQueueVoiceStart() const noexcept { return pendingCount < maxPendingStarts; }
    /** The voice with the lowest level (ties to the newest), with that level; null and 100000. */
    J5Voice* quietestVoice(float* levelOut) const noexcept;
    [[nodiscard]] J5Voice* findVoiceById(std::int32_t id) const noexcept;
    /** Adds the declick pair per frame and decays it by factor; values below 1e-6 become 0. */
    void addDeclickOffset(float* left, float* right, std::int64_t frames, float factor) noexcept;

    void freeQuietestVoice(std::int32_t urgency, bool force) noexcept override;
    virtual void startPendingVoices() noexcept;
    /** Adds the last outputs to outputSum; when the voice is ours, returns it and reports kind 6. */
    virtual void killVoice(J5Voice* voice, float* outputSum) noexcept;
    virtual void killUnstampedVoice(J5Voice* voice, float* outputSum) noexcept;
    virtual void renderVoices(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept = 0;
    virtual void startVoiceFromRecord(const J5VoiceStartRecord* record) noexcept;

    void stealVoice(J5Voice* voice, float* outputSum) noexcept override;
    void stealStartedVoice(J5Voice* voice, float* outputSum) noexcept override;
    /** The pool takes the voice for another user: its grant ends here (kind 6). */
    void removeVoice(J5Voice* voice, float* outputSum) noexcept override;

    // Engine spellings ----
    void insertEventByTime(std::int32_t time, const xvEvent* e, std::int32_t length) noexcept { insertEvent(time, e, length); }
    [[nodiscard]] bool hasPendingStartRoom() const noexcept { return canQueueVoiceStart(); }
    J5Voice* findQuietestVoice(float* levelOut) const noexcept { return quietestVoice(levelOut); }
    void removeStartedVoice(J5Voice* v, float* sum) noexcept { killVoice(v, sum); }
    void removeIdleVoice(J5Voice* v, float* sum) noexcept { killUnstampedVoice(v, sum); }
    void stealQuietestVoice(std::int32_t mode, bool fast) noexcept { freeQuietestVoice(mode, fast); }

    float declickLeft = 0.0f;
    float declickRight = 0.0f;
    float declickFactor = 0.9f;
    std::int32_t voiceCost = 1; ///< the index of kind 4 and the cost stored in every voice started

protected:
    /** Reports the end of a voice's grant once (kind 6, cost > 0) and clears it. */
    void reportVoiceEnded(J5Voice* voice) noexcept;
    /** Empties the pending-start ring (stream change, reset). */
    void clearPendingStarts() noexcept { pendingCount = 0; pendingReadIndex = 0; hasPendingStarts = 0; }

    struct QueuedEvent
    {
        std::int32_t time = 0;
        xvEvent event;
    };

    J5VoiceStartRecord pendingStarts[maxPendingStarts];
    std::int32_t pendingCount = 0;
    std::int32_t pendingReadIndex = 0;
    std::uint8_t inQueuedEvent = 0;
    std::int32_t startCounter = 0;
    std::uint8_t hasPendingStarts = 0;
    std::int32_t lastVoiceId = -1;
    QueuedEvent events[maxQueuedEvents];
    std::int32_t eventCount = 0;
    std::int32_t eventReadIndex = 0;
};
} // namespace Olvex::J5M

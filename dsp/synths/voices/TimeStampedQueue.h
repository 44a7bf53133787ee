#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

namespace Olvex::J5M
{
// Event records of the voice-managed synth template: the leading bytes of the 20-byte event
// record, one type per queue.

/** Note start (0x10) or stop (0x20). The frame offset's place holds the synth's event serial. */
struct J5NoteOn
{
    std::uint8_t kind = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    std::uint8_t index = 0;          ///< sub-voice number within a unison group
    std::int32_t serial = 0;         ///< event serial given at intake; lower was taken in earlier
    std::int32_t semitones = 0;      ///< added to the key
    float fine = 0.0f;               ///< in semitones
    float gain = 0.0f;               ///< 1.0 for a plain note
};
static_assert(sizeof(J5NoteOn) == 20);

struct J5MIDICC
{
    std::uint8_t kind = 0;
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
    std::uint8_t spare = 0;
    std::int32_t frameOffset = 0;
};
static_assert(sizeof(J5MIDICC) == 8);

struct J5KeyPressure
{
    std::uint8_t kind = 0;
    std::uint8_t key = 0;
    std::uint8_t pressure = 0;
    std::uint8_t spare = 0;
    std::int32_t frameOffset = 0;
};

struct J5Aftertouch
{
    std::uint8_t kind = 0;
    std::uint8_t pressure = 0;
    std::uint8_t spare1 = 0;
    std::uint8_t spare2 = 0;
    std::int32_t frameOffset = 0;
};

struct J5Pitch
{
    std::uint8_t kind = 0;
    std::uint8_t rangeUp = 0;        ///< semitones
    std::uint8_t rangeDown = 0;      ///< semitones
    std::uint8_t spare = 0;
    std::int32_t frameOffset = 0;
    float position = 0.0f;           ///< -1..1
    float offset = 0.0f;             ///< semitones
};
static_assert(sizeof(J5Pitch) == 16);

/** What the block renderer sees of one queue. Consumer side: audio thread only. */
class QueueInterface
{
public:
    /** Time of no pending entry (0x1000000 frames). */
    static constexpr std::int32_t noEventTime = 16777216;

    virtual ~QueueInterface() = default;
    [[nodiscard]] virtual bool hasEvents() const noexcept = 0;
    /** Stamp of the oldest pending entry, or noEventTime (also for a disabled queue). */
    [[nodiscard]] virtual std::int32_t nextTime() const noexcept = 0;
    /** Removes the oldest entry and hands it to the handler; call only after nextTime found one. */
    virtual void popAndDispatch() noexcept = 0;
    virtual void shiftTimes(std::int32_t frames) noexcept = 0;
    /** Not safe against a running producer: for a node that neither renders nor takes events. */
    virtual void clear() noexcept = 0;
};

/** A single-producer single-consumer ring of time-stamped events with a handler that receives
    each popped event. Stamps are frames relative to the next block rendered. One slot stays
    empty, so at most Size - 1 entries are pending; a push to a full ring is dropped. The
    handler is a function pointer with a context (no allocation; captureless lambdas convert). */
template <typename T, unsigned long Size>
class TimeStampedQueue final : public QueueInterface
{
    static_assert((Size & (Size - 1)) == 0, "the index arithmetic is a mask");

public:
    using Handler = void (*)(void* context, const T& event);
    struct Entry
    {
        std::int32_t time = -1;
        T event{};
    };

    TimeStampedQueue(Handler h, void* handlerContext) noexcept : handler(h), context(handlerContext) {}
    TimeStampedQueue(const TimeStampedQueue&) = delete;
    TimeStampedQueue& operator=(const TimeStampedQueue&) = delete;

    /** Producer: queues a copy; false when the queue is disabled or full (nothing queued). The
        last-pushed copy takes the event either way while enabled. */
    bool push(std::int32_t time, const T& event) noexcept
    {
        if (!enabled)
            return false;
        lastPushed.time = time;
        lastPushed.event = event;
        const std::uint64_t w = writeIndex.load(std::memory_order_relaxed);
        const std::uint64_t next = (w + 1) & mask;
        if (next == readIndex.load(std::memory_order_acquire))
            return false;
        entries[w].time = time;
        entries[w].event = event;
        writeIndex.store(next, std::memory_order_seq_cst);
        return true;
    }

    [[nodiscard]] bool hasEvents() const noexcept override { return pending() != 0; }
    [[nodiscard]] std::uint64_t pending() const noexcept
    {
        return (writeIndex.load(std::memory_order_acquire) - readIndex.load(std::memory_order_relaxed)) & mask;
    }
    [[nodiscard]] std::int32_t nextTime() const noexcept override
    {
        if (!enabled || !hasEvents())
            return noEventTime;
        return entries[readIndex.load(std::memory_order_relaxed)].time;
    }
    void popAndDispatch() noexcept override
    {
        if (!enabled)
            return;
        const std::uint64_t i = readIndex.load(std::memory_order_relaxed);
        readIndex.store((i + 1) & mask, std::memory_order_seq_cst);
        // The slot stays intact: the producer never writes the slot just behind the read index.
        handler(context, entries[i].event);
    }
    void shiftTimes(std::int32_t frames) noexcept override
    {
        if (!enabled)
            return;
        const std::uint64_t w = writeIndex.load(std::memory_order_acquire);
        for (std::uint64_t i = readIndex.load(std::memory_order_relaxed); i != w; i = (i + 1) & mask)
            entries[i].time -= frames;
    }
    void clear() noexcept override
    {
        writeIndex.store(0, std::memory_order_seq_cst);
        readIndex.store(0, std::memory_order_seq_cst);
    }

    void setEnabled(bool on) noexcept { enabled = on; }
    [[nodiscard]] bool isEnabled() const noexcept { return enabled; }
    /** The producer's copy of the last entry offered to push (time -1 and an empty event at first). */
    Entry lastPushed;

private:
    static constexpr std::uint64_t mask = Size - 1;
    std::atomic<std::uint64_t> writeIndex{0};
    Entry entries[Size];
    std::atomic<std::uint64_t> readIndex{0};
    Handler handler;
    void* context;
    bool enabled = true;
};
} // namespace Olvex::J5M

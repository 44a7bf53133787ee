#pragma once

#include "kernel/MidiEvents.h"
#include "platform/base/FastPathCheck.h"

#include <algorithm>
#include <cstdint>

namespace Tolvane
{
/** One piece of a host block that renders without a break: frames [start, start + count) of the
    block's buffers, and the frames from start to the next control tick. A span never crosses an
    event time or a tick, so framesToTick is at least count; it is 0 where nothing ticks. */
struct Span
{
    int start = 0;
    int count = 0;
    int framesToTick = 0;

    /** Whether the span ends at a control tick: what a voice settles, and a ramp ends, on. Every
        span counts as one where nothing ticks. */
    [[nodiscard]] bool endsAtTick() const noexcept { return framesToTick <= count; }
    /** The frames a ramp that ends at the next tick spreads over: framesToTick, or count where
        nothing ticks. */
    [[nodiscard]] int framesToTickOr(int frames) const noexcept { return framesToTick > frames ? framesToTick : frames; }
};

/** Cuts host blocks into spans at MIDI event times and at control ticks: the one place that
    decides when a tick falls. While running it ticks every blockSize frames, counted across host
    blocks of any size: the tick runs right after the span that ends its control block, so the
    events of the frame after it come after it. Stopped, each event span renders whole and
    nothing ticks.

    A client gives midi(bytes) for each event (in order, before the span that starts at its time;
    an event before the current frame is taken at once, one at or past the block's end not at
    all), render(span) and tick(). A client may restart the count from within midi or tick.
    Audio thread; nothing allocates. */
class SpanScheduler
{
public:
    /** The countdown of an object that never ran. */
    static constexpr int kUnstartedCountdown = 0xFFFF;

    /** Ticks every blockSize frames (0 or less: never), the first after a whole control block;
        with tickFirst, before the first frame as well (its events come after that tick). */
    void start(int blockSize, bool tickFirst = false) noexcept
    {
        blockFrames = std::max(blockSize, 0);
        countdown = tickFirst ? 0 : blockFrames;
    }
    /** No more ticks; the countdown keeps its value. */
    void stop() noexcept { blockFrames = 0; }
    /** A whole control block from the next frame on. */
    void restart() noexcept { countdown = blockFrames; }

    [[nodiscard]] bool isRunning() const noexcept { return blockFrames != 0; }
    /** Frames between ticks while running; 0 when stopped. */
    [[nodiscard]] int getBlockFrames() const noexcept { return blockFrames; }
    /** Frames from the next frame to the next tick (0: a tick is due first). */
    [[nodiscard]] int getCountdown() const noexcept { return countdown; }
    /** Frames from the next frame to the next tick, 0 when stopped: the span's framesToTick. */
    [[nodiscard]] int framesToTick() const noexcept { return blockFrames != 0 ? countdown : 0; }

    /** One host block of frames, its events read from events (may be null; only MIDI records).
        Inlined into its caller: a host may call with a frame at a time. */
    template <typename Client>
    [[gnu::always_inline]] void run(IMidiEventsSource* events, int frames, Client& client) noexcept
    {
        if (events != nullptr)
            events->rewind();
        const VstMidiEvent* e = nextMidi(events);
        if (frames <= 0)
            return;
        if (blockFrames != 0 && countdown <= 0)
            tick(client);
        int pos = 0;
        while (pos < frames)
        {
            while (e != nullptr && e->deltaFrames <= pos)
            {
                client.midi(reinterpret_cast<const std::uint8_t*>(e->midiData));
                e = nextMidi(events);
            }
            const int end = (e != nullptr && e->deltaFrames < frames) ? e->deltaFrames : frames;
            if (blockFrames == 0)
            {
                client.render(Span{pos, end - pos, 0});
                pos = end;
                continue;
            }
            while (pos < end)
            {
                if (countdown <= 0) // a client stopped and started again inside a call
                    countdown = std::max(blockFrames, 1);
                const int n = std::min(end - pos, countdown);
                V3_FAST_PATH_EXPECTS(n > 0 && pos + n <= end);
                client.render(Span{pos, n, countdown});
                countdown -= n;
                if (countdown <= 0)
                    tick(client);
                pos += n;
            }
        }
    }

private:
    template <typename Client>
    void tick(Client& client) noexcept
    {
        countdown = blockFrames;
        client.tick();
    }
    static const VstMidiEvent* nextMidi(IMidiEventsSource* events) noexcept
    {
        if (events == nullptr)
            return nullptr;
        while (VstEvent* e = events->next())
            if (e->type == kVstMidiType)
                return reinterpret_cast<const VstMidiEvent*>(e);
        return nullptr;
    }

    int countdown = kUnstartedCountdown;
    int blockFrames = 0;
};
} // namespace Tolvane

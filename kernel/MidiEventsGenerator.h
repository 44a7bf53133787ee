#pragma once

#include "kernel/MidiEvents.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Tolvane
{
/** A preallocated array of zeroed records. */
template <typename T>
class LockFreePool
{
public:
    explicit LockFreePool(std::size_t size) : items(size) {}
    [[nodiscard]] T* get(std::size_t index) noexcept { return &items[index]; }
    [[nodiscard]] std::size_t size() const noexcept { return items.size(); }

private:
    std::vector<T> items;
};

/** A double-buffered producer of MIDI events for the next audio block.

    Writers (the editor's keyboard and wheels, on the main thread) add events during block k;
    the audio thread's swapBuffers at the start of block k+1 hands them out for reading, so
    events added during block k are delivered in block k+1.

    Each of the two blocks draws from its own half of a pool of 2n records, and the write block
    with its event count lives in one atomic word. A writer fills the next free record of the
    write block and then publishes it by a compare-exchange of that word; swapBuffers exchanges
    the word, switching writers to the other half. Records of the block being read are never
    handed out again before the next swap, and a write that coincides with a swap lands either
    in the block swapped out (published before the exchange) or in the new write block (retried
    after it): never lost, never duplicated. The audio thread never waits; writers serialise
    among themselves with a spin flag that the audio thread never takes. */
class MidiEventsGenerator : public IMidiEventsGenerator
{
public:
    /** At most capacity events per block (allocates the pool and both blocks). */
    explicit MidiEventsGenerator(int capacity);

    /** Adds an event to the write block; false when that block already holds capacity events. */
    bool addMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint8_t data3,
                      int deltaFrames) noexcept override;

    /** Hands out the block filled since the previous swap and starts an empty one. Audio
        thread, once per block; the result stays valid until the next swap. */
    VstEvents* swapBuffers() noexcept;

    [[nodiscard]] int getCapacity() const noexcept { return capacity; }

private:
    // The state word: bit 31 is the write block, the low bits its event count.
    static constexpr std::uint32_t kBlockBit = 0x80000000u;

    int capacity;
    LockFreePool<VstMidiEvent> pool;
    VstEventsPtr blocks[2];
    std::atomic<std::uint32_t> state{0};
    std::atomic_flag writerBusy = ATOMIC_FLAG_INIT;
};
} // namespace Tolvane

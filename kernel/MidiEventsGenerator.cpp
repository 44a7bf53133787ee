#include "kernel/MidiEventsGenerator.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Tolvane
{
MidiEventsGenerator::MidiEventsGenerator(int n)
    : capacity(std::clamp(n, 0, 0x10000)), pool(static_cast<std::size_t>(capacity) * 2)
{
    // Block b always points at the records of its own half; only its count changes.
    for (int b = 0; b < 2; ++b)
    {
        blocks[b] = allocateVstEvents(capacity);
        for (int i = 0; i < capacity; ++i)
            blocks[b]->events[i] = reinterpret_cast<VstEvent*>(pool.get(static_cast<std::size_t>(b * capacity + i)));
    }
}

bool MidiEventsGenerator::addMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                       std::uint8_t data3, int deltaFrames) noexcept
{
    while (writerBusy.test_and_set(std::memory_order_acquire))
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    bool taken = false;
    std::uint32_t current = state.load(std::memory_order_acquire);
    for (;;)
    {
        const std::uint32_t block = current & kBlockBit ? 1u : 0u;
        const std::uint32_t count = current & ~kBlockBit;
        if (count >= static_cast<std::uint32_t>(capacity))
            break;
        // The record at count is outside the published part of its block, so no reader sees
        // it before the exchange below succeeds.
        makeVstMidiEvent(*pool.get(block * static_cast<std::uint32_t>(capacity) + count), status, data1, data2,
                         data3, deltaFrames);
        if (state.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            taken = true;
            break;
        }
        // A swap (or a spurious failure) happened: try again in the block now being written.
    }

    writerBusy.clear(std::memory_order_release);
    return taken;
}

VstEvents* MidiEventsGenerator::swapBuffers() noexcept
{
    // Only this thread changes the write block, so the next one is known before the exchange.
    const std::uint32_t writeBlockBit = state.load(std::memory_order_relaxed) & kBlockBit;
    const std::uint32_t previous = state.exchange(writeBlockBit ^ kBlockBit, std::memory_order_acq_rel);
    VstEvents* filled = blocks[(previous & kBlockBit) ? 1 : 0].get();
    filled->numEvents = static_cast<VstInt32>(previous & ~kBlockBit);
    return filled;
}
} // namespace Tolvane

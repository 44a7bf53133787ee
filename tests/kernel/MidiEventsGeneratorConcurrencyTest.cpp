#include "kernel/MidiEventsGenerator.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using namespace Tolvane;

// Writers add numbered events while the audio thread swaps and reads: every event must be read
// exactly once, intact, and in the order each writer added it.
TEST(MidiEventsGeneratorConcurrencyTest, NoEventIsLostDuplicatedOrTornAcrossSwaps)
{
    constexpr int kCapacity = 8;
    constexpr int kWriters = 2;
    constexpr int kPerWriter = 16000; // sequence numbers fit the two 7-bit data bytes
    MidiEventsGenerator generator(kCapacity);

    std::atomic<bool> writersDone{false};
    std::atomic<int> writersGivenUp{0};
    // Events the audio thread has read. A reader that stops swapping leaves the writers' buffer
    // full: they give up once this has not moved for the wait limit (a slow run goes on).
    std::atomic<int> delivered{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            V3Test::StallClock stall;
            for (int i = 0; i < kPerWriter;)
            {
                if (stall.stalled(delivered.load()))
                {
                    writersGivenUp.fetch_add(1);
                    break;
                }
                // The payload encodes writer and sequence so a torn record is detectable.
                const auto lo = static_cast<std::uint8_t>(i & 0x7F);
                const auto hi = static_cast<std::uint8_t>((i >> 7) & 0x7F);
                const auto check = static_cast<std::uint8_t>((lo ^ hi ^ w) & 0x7F);
                if (generator.addMidiEvent(static_cast<std::uint8_t>(0x90 | w), lo, hi, check, i))
                    ++i;
                else
                    std::this_thread::yield();
            }
        });

    std::vector<int> nextExpected(kWriters, 0);
    int received = 0;
    bool ok = true;
    auto readBlock = [&] {
        VstEvents* block = generator.swapBuffers();
        if (block->numEvents < 0 || block->numEvents > kCapacity)
        {
            ok = false;
            return;
        }
        for (int i = 0; i < block->numEvents; ++i)
        {
            const auto* e = reinterpret_cast<const VstMidiEvent*>(block->events[i]);
            const int w = static_cast<std::uint8_t>(e->midiData[0]) & 0x0F;
            const int lo = e->midiData[1];
            const int hi = e->midiData[2];
            const int seq = lo | (hi << 7);
            if (w >= kWriters || e->type != kVstMidiType || e->deltaFrames != seq
                || e->midiData[3] != ((lo ^ hi ^ w) & 0x7F) || seq != nextExpected[static_cast<std::size_t>(w)])
            {
                ok = false;
                return;
            }
            ++nextExpected[static_cast<std::size_t>(w)];
            ++received;
        }
        delivered.store(received);
    };

    std::thread audio([&] {
        while (!writersDone.load())
        {
            readBlock();
            V3Test::pauseBetweenBlocks();
        }
        readBlock(); // the events added since the last swap
        readBlock();
    });
    for (auto& t : writers)
        t.join();
    writersDone = true;
    audio.join();

    EXPECT_EQ(writersGivenUp.load(), 0) << "writers found the buffer full while no event was read for the wait limit";
    EXPECT_TRUE(ok);
    EXPECT_EQ(received, kWriters * kPerWriter);
}

#include "engine/oscillators/WavetableLoader.h"

#include "WavetableTestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Znt::Osc;

// The audio side asks for octaves and reads whatever table each note plays while the main side
// builds what was asked: every table a reader reaches must be complete (finite, peak within 1),
// and every octave asked for gets built. The thread sanitizer checks the publication.
TEST(WavetableTablesOnDemandConcurrency, ReadersOnlySeeCompleteTablesWhileOctavesAreBuilt)
{
    WavetableCutSettings s;
    s.numWavetables = 16;
    s.wavetableLength = 512;
    const auto list = WavetableLoader::buildWavetableFrames(V3Test::makeMorphWavetable(16, 512), s,
                                                            WavetableDefinition::processTuning(), WavetableLoader::TableBuild::onDemand);
    ASSERT_NE(list, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<long> passes{0};
    std::atomic<long> badSamples{0};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_relaxed))
        {
            for (unsigned note = 0; note < 128; note += 5)
            {
                list->requestNote(note);
                for (int f = 0; f < list->size(); f += 3)
                {
                    const auto* table = list->frameAt(f)->getTableForNote(note);
                    if (table == nullptr)
                    {
                        badSamples.fetch_add(1, std::memory_order_relaxed);
                        continue;
                    }
                    for (std::size_t i = 0; i < table->length; ++i)
                        if (!(std::fabs(table->samples[i]) <= 1.0f))
                            badSamples.fetch_add(1, std::memory_order_relaxed);
                }
            }
            passes.fetch_add(1, std::memory_order_relaxed);
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool allBuilt = false;
    while (!allBuilt && std::chrono::steady_clock::now() < deadline)
    {
        list->buildRequestedTables();
        allBuilt = true;
        for (unsigned note = 0; note < 128; ++note)
            allBuilt = allBuilt && list->frameAt(15)->isTableBuiltForNote(note);
        std::this_thread::yield();
    }
    while (passes.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_TRUE(allBuilt) << "octaves asked for were still missing after 20 s";
    EXPECT_GE(passes.load(), 3) << "the reader made too few passes to prove anything";
    EXPECT_EQ(badSamples.load(), 0) << "a reader saw a missing or incomplete table";
}

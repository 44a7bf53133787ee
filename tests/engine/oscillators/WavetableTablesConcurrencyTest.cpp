#include "engine/oscillators/WavetableLoader.h"

#include "WavetableTestSignals.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Znt::Osc;

// A list large enough to be built with helper threads beside the loading one: every table of
// every frame holds, bit for bit, what the frame built alone on this thread holds. The thread
// sanitizer checks that the tables are handed back complete.
TEST(WavetableTablesConcurrency, HelperThreadsBuildEveryFrameAsItIsBuiltAlone)
{
    WavetableCutSettings settings;
    settings.numWavetables = 32;
    settings.wavetableLength = 1024;
    settings.numHarmonics = 512;
    const auto data = V3Test::makeMorphWavetable(settings.numWavetables, settings.wavetableLength);
    const auto tuning = WavetableDefinition::processTuning();
    const auto list = WavetableLoader::buildWavetableFrames(data, settings, tuning);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->getTotalTableSamples() * sizeof(float), 2 * WavetableFrameList::bytesPerBuildHelper)
        << "the list is too small for helpers to build it";

    for (int f = 0; f < list->size(); ++f)
    {
        const WavetableDefinition& frame = *list->frameAt(f);
        WavetableDefinition alone(static_cast<std::size_t>(settings.wavetableLength), static_cast<std::size_t>(settings.numHarmonics));
        alone.setUseNoteTables(true, false);
        alone.setOptions(settings.tablesPerOctave, settings.fixedTableSize, settings.removeRipples, true);
        alone.setWaveform(data.channel(0) + static_cast<std::size_t>(f * settings.wavetableLength),
                          static_cast<std::size_t>(settings.wavetableLength));
        alone.rebuildTables(tuning);
        ASSERT_EQ(frame.getNumTables(), alone.getNumTables());
        for (std::size_t i = 0; i < frame.getNumTables(); ++i)
        {
            const auto* table = frame.getTable(i);
            ASSERT_NE(table, nullptr) << "frame " << f << " table " << i;
            ASSERT_EQ(table->length, alone.getTable(i)->length);
            ASSERT_EQ(std::memcmp(table->samples.get(), alone.getTable(i)->samples.get(), table->length * sizeof(float)), 0)
                << "frame " << f << " table " << i;
        }
    }
}

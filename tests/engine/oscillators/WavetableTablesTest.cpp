#include "engine/oscillators/WavetableLoader.h"
#include "engine/oscillators/WavetableOscVoice.h"

#include "WavetableOscTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

using namespace Znt::Osc;

namespace
{
constexpr std::size_t N = 512;
constexpr std::size_t H = 256;
constexpr double twoPi = 6.283185307179586476925;

/** A spectrum with every harmonic present at a falling level and a scattered phase. */
std::unique_ptr<WavetableDefinition> scatteredDefinition(bool removeRipples, bool removeDC)
{
    auto d = std::make_unique<WavetableDefinition>(N, H);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t k = 0; k < H; ++k)
    {
        d->setLevel(k, u(rng) / (1.0f + 0.02f * static_cast<float>(k)));
        d->setPhase(k, u(rng));
    }
    d->setUseNoteTables(true, false);
    d->setOptions(12, true, removeRipples, removeDC);
    return d;
}

/** What a table of c harmonics holds, summed directly in double precision and scaled to a
    peak of 1: the form the fast transform must reproduce. */
std::vector<double> exactTable(const WavetableDefinition& d, std::size_t c, bool removeRipples, bool removeDC)
{
    std::vector<double> level(d.getLevels().begin(), d.getLevels().begin() + static_cast<std::ptrdiff_t>(c));
    if (removeRipples && c > 4)
    {
        const std::size_t h = c / 2;
        for (std::size_t i = h; i < c; ++i)
            level[i] *= 0.54 + 0.46 * std::cos(static_cast<double>(i - h) * 3.14159265358979 / static_cast<double>(c - h - 1));
    }
    if (removeDC && c > 0)
        level[0] = 0.0;
    std::vector<double> x(N, 0.0);
    for (std::size_t k = 0; k < c; ++k)
    {
        const double angle = (static_cast<double>(d.getPhases()[k]) - 0.5) * twoPi;
        for (std::size_t i = 0; i < N; ++i)
            x[i] += level[k] * std::cos(twoPi * static_cast<double>((k * i) % N) / static_cast<double>(N) + angle);
    }
    double peak = 0.0;
    for (const double v : x)
        peak = std::max(peak, std::fabs(v));
    for (double& v : x)
        v /= peak;
    return x;
}

double largestDifference(const WavetableDefinition::Table& a, const WavetableDefinition::Table& b)
{
    double most = 0.0;
    for (std::size_t i = 0; i < a.length; ++i)
        most = std::max(most, std::fabs(static_cast<double>(a.samples[i]) - static_cast<double>(b.samples[i])));
    return most;
}
} // namespace

// Two tables share one inverse transform; each must still be its own spectrum, exact to
// -100 dB of its peak (1e-5), with and without the ripple taper and the DC removal.
TEST(WavetableTables, PackedTablesMatchAnExactSynthesisWithin100dB)
{
    for (const bool options : {false, true})
    {
        SCOPED_TRACE(options ? "ripples and DC removed" : "plain");
        auto d = scatteredDefinition(options, options);
        d->rebuildTables();
        ASSERT_GT(d->getNumTables(), 40u);
        for (std::size_t t = 0; t < d->getNumTables(); ++t)
        {
            const auto exact = exactTable(*d, d->getTableHarmonics(t), options, options);
            const auto* table = d->getTable(t);
            ASSERT_NE(table, nullptr) << t;
            double most = 0.0;
            for (std::size_t i = 0; i < N; ++i)
                most = std::max(most, std::fabs(static_cast<double>(table->samples[i]) - exact[i]));
            EXPECT_LT(most, 1e-5) << "table " << t << " of " << d->getTableHarmonics(t) << " harmonics";
        }
    }
}

// A list is complete when it is made: in every frame, every note plays its own table, for
// tables of one length and for tables that shrink by octave.
TEST(WavetableTables, AListArrivesWithEveryNotesOwnTableBuilt)
{
    for (const bool fixedSize : {true, false})
    {
        SCOPED_TRACE(fixedSize ? "fixed size" : "shrinking by octave");
        WavetableCutSettings settings;
        settings.numWavetables = 16;
        settings.wavetableLength = 512;
        settings.numHarmonics = 256;
        settings.fixedTableSize = fixedSize;
        const auto list = WavetableLoader::buildWavetableFrames(V3Test::makeMorphWavetable(16, 512), settings);
        ASSERT_NE(list, nullptr);
        std::size_t samples = 0;
        for (int f = 0; f < list->size(); ++f)
        {
            const WavetableDefinition& frame = *list->frameAt(f);
            ASSERT_GT(frame.getNumTables(), 40u);
            for (std::size_t i = 0; i < frame.getNumTables(); ++i)
            {
                ASSERT_NE(frame.getTable(i), nullptr) << "frame " << f << " table " << i;
                samples += frame.getTable(i)->length;
            }
            for (unsigned n = 0; n < 128; ++n)
                ASSERT_EQ(frame.getTableForNote(n), frame.getTable(frame.getTableIndexForNote(n))) << "frame " << f << " note " << n;
            EXPECT_EQ(frame.getTableForNote(300), frame.getTableForNote(127));
        }
        EXPECT_EQ(list->getTotalTableSamples(), samples);
    }
}

// A list keeps its frames' tables in one region: every table holds what a frame built alone
// holds, no two overlap, and the memory goes with the list.
TEST(WavetableTables, TablesInTheListRegionMatchFramesBuiltAloneAndGoWithTheList)
{
    WavetableCutSettings settings;
    settings.numWavetables = 16;
    settings.wavetableLength = 512;
    settings.numHarmonics = 256;
    settings.removeRipples = true;
    const auto data = V3Test::makeMorphWavetable(settings.numWavetables, settings.wavetableLength);
    const auto tuning = WavetableDefinition::processTuning();
    auto list = WavetableLoader::buildWavetableFrames(data, settings, tuning);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->keepsTablesInRegion());

    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> spans;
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
            ASSERT_NE(table, nullptr) << f << " " << i;
            ASSERT_EQ(table->length, alone.getTable(i)->length);
            EXPECT_EQ(largestDifference(*table, *alone.getTable(i)), 0.0) << "frame " << f << " table " << i;
            const auto first = reinterpret_cast<std::uintptr_t>(table->samples.get());
            EXPECT_EQ(first % 16, 0u);
            spans.emplace_back(first, first + table->length * sizeof(float));
        }
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t j = 1; j < spans.size(); ++j)
        ASSERT_LE(spans[j - 1].second, spans[j].first) << "two tables share memory";

    // Dropping the list returns the region: its pages are no longer mapped.
    auto* const firstTable = reinterpret_cast<void*>(spans.front().first & ~std::uintptr_t{4095});
    list.reset();
    unsigned char resident = 0;
    EXPECT_NE(::mincore(firstTable, 4096, &resident), 0) << "the tables' memory outlived the list";
}

// A note far from the middle octave plays its own table from its note-on, which allocates
// nothing and waits for nothing.
TEST(WavetableTables, ANoteFarFromTheMiddlePlaysItsOwnTableFromItsNoteOn)
{
    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
    pack.install();
    V3Test::WavetableOscPtr osc = V3Test::makeOsc();
    const auto cut = osc->getSamplePlayerSettings().getCutSettings();
    osc->swapWavetables(WavetableLoader::buildWavetableFrames(V3Test::makeMorphWavetable(cut.numWavetables, cut.wavetableLength), cut));
    ASSERT_NE(osc->getWavetables(), nullptr);
    V3Test::renderLeft(*static_cast<WavetableOsc::Voice*>(osc->noteOn(60, 100, 0, nullptr)), 64); // warm-up
    osc->killAllVoices(false);

    for (const std::uint8_t key : {10, 30, 90, 120})
    {
        SCOPED_TRACE(testing::Message() << "key " << int{key});
        WavetableOsc::Voice* voice = nullptr;
        {
            V3Test::AllocationCounter counter;
            voice = static_cast<WavetableOsc::Voice*>(osc->noteOn(key, 100, 0, nullptr));
            ASSERT_NE(voice, nullptr);
            EXPECT_EQ(counter.count(), 0u) << "the note-on allocated";
        }
        const WavetableDefinition* frame = voice->getCurrentPlayer().frame;
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(voice->getCurrentPlayer().getTable(), frame->getTable(frame->getTableIndexForNote(key)));
        float peak = 0.0f;
        for (const float v : V3Test::renderLeft(*voice, 512))
        {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(peak, 0.01f);
        osc->killAllVoices(false);
    }
    EXPECT_EQ(alerts.count(), 0u);
}

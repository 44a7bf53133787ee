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

std::size_t indexOf(const WavetableDefinition& d, const WavetableDefinition::Table* table)
{
    for (std::size_t i = 0; i < d.getNumTables(); ++i)
        if (d.getTable(i) == table)
            return i;
    return d.getNumTables();
}
} // namespace

// Two tables share one inverse transform; each must still be its own spectrum, exact to
// -100 dB of its peak (1e-5), with and without the ripple taper and the DC removal.
TEST(WavetableTablesOnDemand, PackedTablesMatchAnExactSynthesisWithin100dB)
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

// Tables built an octave at a time are the tables a whole build gives; until its own is built,
// a note plays the nearest built table with no more harmonics than its own.
TEST(WavetableTablesOnDemand, PartialBuildsPlayStandInsThatNeverAliasThenTheirOwnTables)
{
    auto eager = scatteredDefinition(true, true);
    eager->rebuildTables();
    auto lazy = scatteredDefinition(true, true);
    lazy->planTables(WavetableDefinition::processTuning());
    ASSERT_EQ(lazy->getNumTables(), eager->getNumTables());
    EXPECT_EQ(lazy->getTotalTableSamples(), 0u);
    EXPECT_EQ(lazy->getTableForNote(60), nullptr) << "nothing built, nothing to play";

    EXPECT_GT(lazy->buildTables(60, 71), 0u);
    EXPECT_GT(lazy->buildTables(120, 127), 0u);
    EXPECT_EQ(lazy->buildTables(60, 71), 0u) << "a built table is not built again";
    EXPECT_LT(lazy->getTotalTableSamples(), eager->getTotalTableSamples() / 4);
    for (unsigned n = 0; n < 128; ++n)
    {
        const auto* table = lazy->getTableForNote(n);
        ASSERT_NE(table, nullptr) << n;
        const std::size_t own = lazy->getTableIndexForNote(n);
        const std::size_t playing = indexOf(*lazy, table);
        if (lazy->isTableBuiltForNote(n))
        {
            EXPECT_EQ(playing, own) << n;
            EXPECT_LT(largestDifference(*table, *eager->getTable(own)), 1e-6) << n;
        }
        else
        {
            EXPECT_LE(lazy->getTableHarmonics(playing), lazy->getTableHarmonics(own)) << "note " << n << " would alias";
        }
    }

    lazy->buildTables(0, 127);
    EXPECT_EQ(lazy->getTotalTableSamples(), eager->getTotalTableSamples());
    for (unsigned n = 0; n < 128; ++n)
    {
        ASSERT_EQ(indexOf(*lazy, lazy->getTableForNote(n)), lazy->getTableIndexForNote(n)) << n;
        EXPECT_LT(largestDifference(*lazy->getTableForNote(n), *eager->getTableForNote(n)), 1e-6) << n;
    }
}

// The default wavetable (128 frames of 2048) loads in at most 16 MiB; a note outside the load
// set asks for its octave, which the main thread then builds in every frame.
TEST(WavetableTablesOnDemand, DefaultLoadHoldsAtMost16MiBAndBuildsAskedOctaves)
{
    const WavetableCutSettings settings;
    const auto data = V3Test::makeMorphWavetable(settings.numWavetables, settings.wavetableLength);
    const auto list = WavetableLoader::buildWavetableFrames(data, settings, WavetableDefinition::processTuning(),
                                                            WavetableLoader::TableBuild::onDemand);
    ASSERT_NE(list, nullptr);
    const std::size_t loadBytes = list->getTotalTableSamples() * sizeof(float);
    std::cout << "[ note ] default wavetable at load: " << static_cast<double>(loadBytes) / (1024.0 * 1024.0) << " MiB\n";
    EXPECT_LE(loadBytes, 16u << 20);
    EXPECT_FALSE(list->hasRequests());

    list->requestNote(65);
    EXPECT_FALSE(list->hasRequests()) << "the load octave is built";
    list->requestNote(30);
    list->requestNote(300); // beyond the keys: note 127's octave
    EXPECT_TRUE(list->hasRequests());
    EXPECT_GT(list->buildRequestedTables(), 0u);
    EXPECT_FALSE(list->hasRequests());
    for (int f : {0, 64, 127})
    {
        const auto* frame = list->frameAt(f);
        for (unsigned n = 24; n < 36; ++n)
            EXPECT_TRUE(frame->isTableBuiltForNote(n)) << f << " " << n;
        EXPECT_TRUE(frame->isTableBuiltForNote(125));
        EXPECT_FALSE(frame->isTableBuiltForNote(40));
    }
    EXPECT_EQ(list->buildRequestedTables(), 0u);

    // Lists whose tables shrink by octave are built whole: a stand-in would set a wrong step.
    WavetableCutSettings shrinking;
    shrinking.numWavetables = 16;
    shrinking.wavetableLength = 512;
    shrinking.fixedTableSize = false;
    const auto whole = WavetableLoader::buildWavetableFrames(V3Test::makeMorphWavetable(16, 512), shrinking,
                                                             WavetableDefinition::processTuning(), WavetableLoader::TableBuild::onDemand);
    for (unsigned n = 0; n < 128; ++n)
        ASSERT_TRUE(whole->frameAt(0)->isTableBuiltForNote(n)) << n;
}

// A list keeps its frames' tables in one region filled octave by octave, in any order: every table
// holds what a frame built alone holds (within float rounding: the order of building pairs tables
// differently in the transforms), no two overlap, and the memory goes with the list.
TEST(WavetableTablesOnDemand, TablesInTheListRegionMatchFramesBuiltAloneAndGoWithTheList)
{
    WavetableCutSettings settings;
    settings.numWavetables = 16;
    settings.wavetableLength = 512;
    settings.numHarmonics = 256;
    settings.removeRipples = true;
    const auto data = V3Test::makeMorphWavetable(settings.numWavetables, settings.wavetableLength);
    const auto tuning = WavetableDefinition::processTuning();
    auto list = WavetableLoader::buildWavetableFrames(data, settings, tuning, WavetableLoader::TableBuild::onDemand);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->keepsTablesInRegion());
    for (const unsigned note : {100u, 30u, 0u, 127u, 45u})
    {
        list->requestNote(note);
        list->buildRequestedTables();
    }
    list->buildAllTables();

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
            EXPECT_LT(largestDifference(*table, *alone.getTable(i)), 1e-5) << "frame " << f << " table " << i;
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

// A voice on a note whose table is missing plays the stand-in without allocating or waiting,
// asks for the octave, and plays its own table once the main thread built it.
TEST(WavetableTablesOnDemand, VoiceAsksForItsOctaveAndMovesToItsOwnTable)
{
    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
    pack.install();
    V3Test::WavetableOscPtr osc = V3Test::makeOsc();
    const auto cut = osc->getSamplePlayerSettings().getCutSettings();
    osc->swapWavetables(WavetableLoader::buildWavetableFrames(V3Test::makeMorphWavetable(cut.numWavetables, cut.wavetableLength), cut,
                                                              WavetableDefinition::processTuning(),
                                                              WavetableLoader::TableBuild::onDemand));
    const WavetableFrames list = osc->getWavetables();
    ASSERT_NE(list, nullptr);
    V3Test::renderLeft(*static_cast<WavetableOsc::Voice*>(osc->noteOn(60, 100, 0, nullptr)), 64); // warm-up
    osc->killAllVoices(false);

    WavetableOsc::Voice* voice = nullptr;
    std::vector<float> first;
    {
        V3Test::AllocationCounter counter;
        voice = static_cast<WavetableOsc::Voice*>(osc->noteOn(90, 100, 0, nullptr));
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(counter.count(), 0u) << "a note-on whose table is missing allocated";
    }
    EXPECT_TRUE(list->hasRequests());
    const WavetableDefinition* frame = voice->getCurrentPlayer().frame;
    ASSERT_NE(frame, nullptr);
    const auto own = [&] { return frame->getTable(frame->getTableIndexForNote(90)); };
    EXPECT_EQ(own(), nullptr);
    first = V3Test::renderLeft(*voice, 512);
    float peak = 0.0f;
    for (const float v : first)
    {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.01f) << "the stand-in table plays";

    osc->buildRequestedTables();
    EXPECT_FALSE(list->hasRequests());
    ASSERT_NE(own(), nullptr);
    V3Test::renderLeft(*voice, 64);
    EXPECT_EQ(voice->getCurrentPlayer().getTable(), own());
    EXPECT_EQ(alerts.count(), 0u);
}

#include "engine/oscillators/Fft.h"
#include "engine/oscillators/WavetableDefinition.h"

#include "WavetableTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Znt::Osc::WavetableDefinition;

namespace
{
constexpr std::size_t N = 2048;
constexpr std::size_t H = 1024;

std::vector<float> oneCycle(std::size_t n, double (*f)(double))
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(f(2.0 * V3Test::testPi * static_cast<double>(i) / static_cast<double>(n)));
    return x;
}

/** Magnitudes of bins 0 .. M/2 of a table. */
std::vector<float> spectrumOf(const WavetableDefinition::Table& t)
{
    const auto m = static_cast<std::uint32_t>(t.length);
    std::vector<float> re(m), im(m);
    Tolvane::Dsp::FFT(m).transform(t.samples.get(), nullptr, re.data(), im.data(), false);
    std::vector<float> mag(m / 2 + 1);
    for (std::uint32_t k = 0; k <= m / 2; ++k)
        mag[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
    return mag;
}

/** Highest bin holding more than 1e-4 of the strongest bin. */
std::size_t highestPartial(const WavetableDefinition::Table& t)
{
    const auto mag = spectrumOf(t);
    const float peak = *std::max_element(mag.begin(), mag.end());
    std::size_t highest = 0;
    for (std::size_t k = 0; k < mag.size(); ++k)
        if (mag[k] > 1e-4f * peak)
            highest = k;
    return highest;
}

/** A definition whose every harmonic has level 1: band limits show in full. */
std::unique_ptr<WavetableDefinition> impulseDefinition(std::size_t n, std::size_t h)
{
    auto d = std::make_unique<WavetableDefinition>(n, h);
    std::vector<float> impulse(n, 0.0f);
    impulse[0] = 1.0f;
    d->setWaveform(impulse.data(), n);
    return d;
}
} // namespace

TEST(WavetableDefinition, CosineAnalysesToHarmonicOneAtPhaseHalfAndRendersBack)
{
    WavetableDefinition d(N, H);
    const auto x = oneCycle(N, [](double t) { return std::cos(t); });
    d.setWaveform(x.data(), N);
    EXPECT_NEAR(d.getLevels()[1], 1.0f, 1e-6f);
    EXPECT_NEAR(d.getPhases()[1], 0.5f, 1e-6f);
    for (std::size_t k = 2; k < H; ++k)
        ASSERT_LT(d.getLevels()[k], 1e-5f) << k;
    EXPECT_LT(d.getLevels()[0], 1e-5f);

    d.rebuildTables();
    ASSERT_EQ(d.getNumTables(), 1u);
    const auto* t = d.getTableForNote(60);
    ASSERT_EQ(t->length, N);
    float peak = 0.0f;
    for (std::size_t i = 0; i < N; ++i)
    {
        ASSERT_NEAR(t->samples[i], x[i], 1e-4f) << i;
        peak = std::max(peak, std::fabs(t->samples[i]));
    }
    EXPECT_EQ(peak, 1.0f);
}

TEST(WavetableDefinition, SineAnalysesToQuarterPhaseAndRendersBack)
{
    WavetableDefinition d(256, 128);
    const auto x = oneCycle(256, [](double t) { return std::sin(t); });
    d.setWaveform(x.data(), 256);
    // A phase is a fraction of a period: 0.25 and 1.25 are the same.
    EXPECT_NEAR(std::fmod(d.getPhases()[1], 1.0f), 0.25f, 1e-6f);
    d.rebuildTables();
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_NEAR(d.getTable(0)->samples[i], x[i], 1e-4f) << i;
}

TEST(WavetableDefinition, ImpulseGivesEqualLevels)
{
    const auto d = impulseDefinition(N, H);
    for (std::size_t k = 0; k < H; ++k)
        ASSERT_NEAR(d->getLevels()[k], 1.0f, 1e-5f) << k;
}

TEST(WavetableDefinition, DefaultNoteTablesFollowTheHarmonicLimit)
{
    auto d = impulseDefinition(N, H);
    d->setUseNoteTables(true, false);
    d->setOptions(12, true, false, false);
    d->rebuildTables();

    for (unsigned n = 0; n <= 16; ++n)
        EXPECT_EQ(d->getTableIndexForNote(n), 0u) << n;
    EXPECT_NE(d->getTableIndexForNote(17), 0u);
    EXPECT_EQ(highestPartial(*d->getTableForNote(0)), H - 1);
    // 22050 / 440 + 0.05 truncates to 50 harmonics: bins 0..49.
    EXPECT_EQ(highestPartial(*d->getTableForNote(69)), 49u);
    // One table per distinct harmonic count; 88 with the defaults.
    EXPECT_EQ(d->getNumTables(), 88u);
    EXPECT_EQ(d->getTotalTableSamples(), 88u * N);
}

struct TableOptions
{
    int tablesPerOctave;
    bool fixedSize;
    bool removeRipples;
    std::size_t length;
};

class WavetableBandLimit : public ::testing::TestWithParam<TableOptions>
{
};

TEST_P(WavetableBandLimit, NoNoteTableHoldsAPartialAboveNyquist)
{
    const auto o = GetParam();
    auto d = impulseDefinition(o.length, 1024);
    d->setUseNoteTables(true, false);
    d->setOptions(o.tablesPerOctave, o.fixedSize, o.removeRipples, false);
    d->rebuildTables();
    const auto f = WavetableDefinition::processTuning();

    std::vector<std::size_t> highest(d->getNumTables());
    for (std::size_t t = 0; t < d->getNumTables(); ++t)
        highest[t] = highestPartial(*d->getTable(t));
    // With fewer than 12 tables per octave a table is cut for the note that starts it and the
    // notes above it in its group share it; with 12 every note plays a table cut for itself.
    std::vector<unsigned> firstNote(d->getNumTables(), 128);
    for (unsigned n = 128; n-- > 0;)
        firstNote[d->getTableIndexForNote(n)] = n;
    for (unsigned n = 0; n < 128; ++n)
    {
        const auto* t = d->getTableForNote(n);
        ASSERT_NE(t, nullptr);
        const std::size_t index = d->getTableIndexForNote(n);
        const std::size_t k = highest[index];
        const unsigned cutFor = o.tablesPerOctave == 12 ? n : firstNote[index];
        EXPECT_LE(static_cast<double>(k) * f[cutFor], 22050.0) << "note " << n;
        EXPECT_LT(k, t->length / 2) << "note " << n; // never a mirrored partial
    }
}

INSTANTIATE_TEST_SUITE_P(Options, WavetableBandLimit,
                         ::testing::Values(TableOptions{12, true, false, 2048}, TableOptions{12, false, true, 2048},
                                           TableOptions{1, true, true, 2048}, TableOptions{1, false, false, 2048},
                                           TableOptions{4, false, false, 512}, TableOptions{6, true, true, 4096}));

TEST(WavetableDefinition, OneTablePerOctaveStartsTablesAtMostOnceAnOctave)
{
    auto d = impulseDefinition(N, H);
    d->setUseNoteTables(true, false);
    d->setOptions(1, true, false, false);
    d->rebuildTables();
    int last = -100;
    for (unsigned n = 1; n < 128; ++n)
        if (d->getTableIndexForNote(n) != d->getTableIndexForNote(n - 1))
        {
            EXPECT_GE(static_cast<int>(n) - last, 12) << n;
            last = static_cast<int>(n);
        }
    EXPECT_LE(d->getNumTables(), 11u);
}

TEST(WavetableDefinition, ShrinkingTablesGiveNote127AnEighthOfASixteenth)
{
    auto d = impulseDefinition(N, H);
    d->setUseNoteTables(true, false);
    d->setOptions(12, false, false, false);
    d->rebuildTables();
    EXPECT_EQ(d->getTableForNote(127)->length, N / 128);
    EXPECT_EQ(d->getTableForNote(47)->length, N);
    for (unsigned n = 1; n < 128; ++n)
        EXPECT_LE(d->getTableForNote(n)->length, d->getTableForNote(n - 1)->length) << n;
}

TEST(WavetableDefinition, RippleTaperNeedsMoreThanFourHarmonics)
{
    auto render = [](std::size_t harmonics, bool ripples) {
        auto d = impulseDefinition(64, harmonics);
        d->setOptions(12, true, ripples, false);
        d->rebuildTables();
        return std::vector<float>(d->getTable(0)->samples.get(), d->getTable(0)->samples.get() + 64);
    };
    EXPECT_EQ(render(4, true), render(4, false));
    EXPECT_NE(render(5, true), render(5, false));
}

TEST(WavetableDefinition, RemoveDcZeroesHarmonicZero)
{
    WavetableDefinition d(256, 128);
    const auto x = oneCycle(256, [](double t) { return 0.5 + 0.3 * std::cos(t); });
    d.setWaveform(x.data(), 256);
    d.setOptions(12, true, false, true);
    d.rebuildTables();
    double sum = 0.0;
    for (std::size_t i = 0; i < 256; ++i)
        sum += d.getTable(0)->samples[i];
    EXPECT_NEAR(sum / 256.0, 0.0, 1e-5);
}

TEST(WavetableDefinition, HarmonicCountIsLimitedToHalfTheWaveform)
{
    // 512-sample waveforms with the oscillator's 1024 harmonics: the analysis and the table
    // renderer would run past their arrays without the limit (the sanitizer pass checks).
    auto d = impulseDefinition(512, 1024);
    EXPECT_EQ(d->getNumHarmonics(), 256u);
    d->setUseNoteTables(true, false);
    d->setOptions(12, false, true, true);
    d->rebuildTables();
    EXPECT_LT(highestPartial(*d->getTableForNote(0)), 256u);
    d->setLevel(5000, 1.0f); // out of range: ignored
    d->setPhase(5000, 1.0f);
}

TEST(WavetableDefinition, SpectralEditsByName)
{
    struct Case
    {
        const char* name;
        std::size_t first, end;
        std::vector<float> expectedLevels; // harmonics 0..7 after the edit
    };
    const float c1 = std::cos(0.25f * 3.14159265f / 2.0f), c2 = std::cos(0.5f * 3.14159265f / 2.0f), c3 = std::cos(0.75f * 3.14159265f / 2.0f);
    const std::vector<Case> cases = {
        {"Clear odds", 0, 4, {1, 0, 1, 0, 1, 1, 1, 1}},
        {"Clear evens", 1, 4, {1, 1, 0, 1, 1, 1, 1, 1}},
        {"Clear all", 2, 5, {1, 1, 0, 0, 0, 1, 1, 1}},
        {"Remove ripples", 4, 8, {1, 1, 1, 1, 1, c1 * c1, c2 * c2, c3 * c3}},
        {"Clear all", 6, 100, {1, 1, 1, 1, 1, 1, 0, 0}}, // the range is limited to the harmonics held
    };
    for (const auto& c : cases)
    {
        auto d = impulseDefinition(16, 8);
        const auto edit = WavetableDefinition::SpectralProcessors::find(c.name);
        ASSERT_NE(edit, nullptr) << c.name;
        ((*d).*edit)(c.first, c.end);
        for (std::size_t k = 0; k < 8; ++k)
        {
            EXPECT_NEAR(d->getLevels()[k], c.expectedLevels[k], 1e-5f) << c.name << " harmonic " << k;
            if (c.expectedLevels[k] == 0.0f)
            {
                EXPECT_EQ(d->getPhases()[k], 0.5f) << c.name << " harmonic " << k;
            }
        }
    }
    EXPECT_EQ(WavetableDefinition::SpectralProcessors::find("Clear thirds"), nullptr);
    EXPECT_EQ(WavetableDefinition::SpectralProcessors::names().size(), 4u);
    EXPECT_NE(WavetableDefinition::WaveformProcessors::find("WarpX"), nullptr);
    EXPECT_NE(WavetableDefinition::WaveformProcessors::find("WarpY"), nullptr);
}

TEST(WavetableDefinition, StateRoundTripsAndReadsDefensively)
{
    auto d = impulseDefinition(64, 8);
    d->setLevel(3, 0.25f);
    d->setPhase(3, 0.75f);
    picojson::value state;
    d->getState(state);

    WavetableDefinition copy(64, 8);
    copy.setState(state, true);
    EXPECT_EQ(copy.getLevels(), d->getLevels());
    EXPECT_EQ(copy.getPhases(), d->getPhases());
    EXPECT_EQ(copy.getNumTables(), 1u);

    // Longer arrays are cut, non-numbers keep their value, integers read by value.
    picojson::value odd;
    ASSERT_TRUE(picojson::parse(odd, R"({"levels":[2,"x",0.5,1,1,1,1,1,1,1,1,1],"phases":"no"})").empty());
    copy.setState(odd, false);
    EXPECT_EQ(copy.getLevels()[0], 2.0f);
    EXPECT_EQ(copy.getLevels()[1], d->getLevels()[1]);
    EXPECT_EQ(copy.getLevels()[2], 0.5f);
    EXPECT_EQ(copy.getPhases(), d->getPhases());
    picojson::value notObject(3.0);
    copy.setState(notObject, false); // no throw, no change
    EXPECT_EQ(copy.getLevels()[0], 2.0f);
}

TEST(WavetableDefinition, AssignmentCopiesSpectrumAndOptionsAndRebuilds)
{
    auto source = impulseDefinition(256, 128);
    source->setUseNoteTables(true, false);
    source->setOptions(3, false, true, true);
    WavetableDefinition d(256, 128);
    d = *source;
    EXPECT_EQ(d.getLevels(), source->getLevels());
    EXPECT_EQ(d.getTablesPerOctave(), 3);
    EXPECT_TRUE(d.usesNoteTables());
    EXPECT_GT(d.getNumTables(), 1u);
}

TEST(WavetableDefinition, WavImportResamplesTheFirstChannel)
{
    // 100 frames of one cosine period in the left channel, noise-free silence in the right.
    Znt::Osc::WavetableSampleData data;
    data.channels = 2;
    data.frames = 100;
    data.samples.assign(200, 0.0f);
    for (int i = 0; i < 100; ++i)
        data.samples[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(2.0 * V3Test::testPi * i / 100.0));
    const auto wav = Znt::Osc::WavetableAudioFile::writeWav(data, Znt::Osc::WavetableAudioFile::WavEncoding::float32);

    WavetableDefinition d(256, 128);
    ASSERT_TRUE(d.loadFromWav(wav));
    EXPECT_NEAR(d.getLevels()[1], 1.0f, 1e-6f);
    EXPECT_LT(d.getLevels()[2], 0.01f);
    EXPECT_EQ(d.getNumTables(), 1u);

    std::string error;
    std::vector<std::uint8_t> garbage(64, 0x41);
    EXPECT_FALSE(d.loadFromWav(garbage, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(d.getLevels()[1], 0.0f); // cleared
    EXPECT_EQ(d.getNumTables(), 1u);   // old tables kept
}

TEST(WavetableDefinition, DisplayProvidersMapTheFirstTableOntoTheirWidthAndReadZeroOutside)
{
    WavetableDefinition def(64, 32);
    std::vector<float> ramp(64);
    for (int i = 0; i < 64; ++i)
        ramp[static_cast<std::size_t>(i)] = std::sin(2.0f * 3.14159265f * static_cast<float>(i) / 64.0f);
    def.setWaveform(ramp.data(), ramp.size());
    auto early = def.getWaveformProvider(0, 16, 1);
    EXPECT_EQ(early->getNumSamples(), 16u);
    EXPECT_EQ(early->getSample(4), 0.0f) << "no table before the first rebuild";
    def.rebuildTables();
    const WavetableDefinition::Table* first = def.getTable(0);
    ASSERT_NE(first, nullptr);

    Tolvane::ISampleDataProviderInterface& source = def;
    EXPECT_EQ(source.getNumWaveforms(), 1);
    EXPECT_EQ(source.getWaveformName(0), "");
    struct Row
    {
        std::unique_ptr<Tolvane::SampleProvider> provider;
        const char* what;
    };
    Row rows[] = {{def.getWaveformProvider(0, 16, 1), "own"},
                  {WavetableDefinition::getWaveformIndirectProvider(&def, 16, 1), "indirect"},
                  {WavetableDefinition::getWavetableWaveformProvider(first, 16, 1), "table"}};
    for (auto& row : rows)
    {
        auto& p = *row.provider;
        EXPECT_EQ(p.getNumSamples(), 16u) << row.what;
        // Point 4 covers samples 16..19 (4 per point): its peak is the crest near sample 16.
        float crest = 0.0f;
        for (int i = 16; i < 20; ++i)
            crest = std::fabs(first->samples[i]) > std::fabs(crest) ? first->samples[i] : crest;
        EXPECT_EQ(p.getSample(4), crest) << row.what;
        EXPECT_EQ(p.getSample(16), 0.0f) << row.what << ": past the points";
        EXPECT_EQ(p.getSample(1ull << 40), 0.0f) << row.what;
    }
    EXPECT_NE(early->getSample(4), 0.0f) << "read live: the rebuilt table shows";
    EXPECT_EQ(WavetableDefinition::getWavetableWaveformProvider(nullptr, 16, 1)->getSample(3), 0.0f);
    EXPECT_EQ(WavetableDefinition::getWaveformIndirectProvider(nullptr, 16, 1)->getSample(3), 0.0f);
    auto none = def.getWaveformProvider(0, 0, 1);
    EXPECT_EQ(none->getNumSamples(), 0u) << "no points: nothing to read";
}


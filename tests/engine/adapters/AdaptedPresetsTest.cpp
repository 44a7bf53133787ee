// The shipped presets that run their sound through adapted effects in the instrument's rack:
// each renders finite and below full scale, and each effect is heard the way it should be,
// measured against the same preset rendered with its rack emptied (or cut short).

#include "kernel/Executionner.h"
#include "tests/engine/adapters/AdaptedRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace V3Test::Adapters
{
namespace
{
std::filesystem::path presetsFolder()
{
    const std::filesystem::path root = std::getenv("V3_SOURCE_DIR") != nullptr
                                           ? std::filesystem::path(std::getenv("V3_SOURCE_DIR"))
                                           : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
    return root / "content" / "presets";
}

picojson::value readPreset(const std::string& name)
{
    std::ifstream in(presetsFolder() / (name + ".json"), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return parseDocument(text.str());
}

/** The document with only the first keep entries of its instrument rack. */
picojson::value withRackCutTo(picojson::value document, std::size_t keep)
{
    auto& rack = document.get<picojson::object>()["fxs"].get<picojson::object>()["a"].get<picojson::array>();
    EXPECT_GE(rack.size(), keep);
    rack.resize(std::min(keep, rack.size()));
    return document;
}

std::size_t rackSize(const picojson::value& document)
{
    return document.get("fxs").get("a").get<picojson::array>().size();
}

/** Key 60 held for holdSeconds, totalSeconds in all, at 44100 Hz and 120 BPM. */
Stereo play(const picojson::value& document, double holdSeconds = 1.0, double totalSeconds = 2.0)
{
    AdaptedRig rig;
    EXPECT_TRUE(rig.load(document));
    return rig.playNote(60, holdSeconds, totalSeconds);
}

double toDb(double energyRatio)
{
    return 10.0 * std::log10(energyRatio);
}

double crestFactor(const Stereo& s, std::size_t from, std::size_t to)
{
    return s.peak(from, to) / std::sqrt(s.energy(from, to));
}

/** Mean square of the side signal (L - R) / 2 over the mid signal (L + R) / 2. */
double sideOverMid(const Stereo& s)
{
    double side = 0.0, mid = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        side += 0.25 * double(s.left[i] - s.right[i]) * (s.left[i] - s.right[i]);
        mid += 0.25 * double(s.left[i] + s.right[i]) * (s.left[i] + s.right[i]);
    }
    return mid > 0.0 ? side / mid : 0.0;
}

/** Energy of the signal above cutoff: four cascaded second-order Butterworth high-passes
    (48 dB per octave), so the band a high shelf raises is measured without its transition. */
double energyAbove(const Stereo& s, double cutoff, double rate = 44100.0)
{
    const double w = 2.0 * M_PI * cutoff / rate;
    const double alpha = std::sin(w) / (2.0 * M_SQRT1_2);
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 + std::cos(w)) / 2.0 / a0, b1 = -(1.0 + std::cos(w)) / a0, b2 = b0;
    const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    double energy = 0.0;
    for (const std::vector<float>* channel : {&s.left, &s.right})
    {
        double x1[4] = {}, x2[4] = {}, y1[4] = {}, y2[4] = {};
        for (float sample : *channel)
        {
            double x = sample;
            for (int k = 0; k < 4; ++k)
            {
                const double y = b0 * x + b1 * x1[k] + b2 * x2[k] - a1 * y1[k] - a2 * y2[k];
                x2[k] = x1[k];
                x1[k] = x;
                y2[k] = y1[k];
                y1[k] = y;
                x = y;
            }
            energy += x * x;
        }
    }
    return energy;
}

struct AdaptedPresets : ::testing::Test
{
    void SetUp() override { Tolvane::IExecutionner::releaseAll(); }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
};
} // namespace

TEST_F(AdaptedPresets, EachRendersFiniteBelowFullScaleAndItsEffectsChangeTheSound)
{
    for (const char* name : {"pad-chorus-phaser", "bell-eq-compressor", "lead-tube-drive", "pad-stereo-reverb", "lead-synced-delay"})
    {
        SCOPED_TRACE(name);
        const picojson::value document = readPreset(name);
        ASSERT_GE(rackSize(document), 1u);
        const Stereo wet = play(document);
        const Stereo dry = play(withRackCutTo(document, 0));
        ASSERT_TRUE(wet.finite());
        EXPECT_LT(wet.peak(), 1.0f);
        EXPECT_GT(wet.energy(0, 44100), 1e-5) << "silent";
        double difference = 0.0;
        for (std::size_t i = 0; i < wet.size(); ++i)
            difference += std::fabs(wet.left[i] - dry.left[i]);
        EXPECT_GT(difference / double(wet.size()), 1e-3) << "the rack leaves the sound as it was";
    }
}

TEST_F(AdaptedPresets, TheChorusSpreadsTheMonoPadAcrossTheStereoField)
{
    const picojson::value document = readPreset("pad-chorus-phaser");
    const Stereo dry = play(withRackCutTo(document, 0));
    const Stereo chorus = play(withRackCutTo(document, 1));
    EXPECT_LT(sideOverMid(dry), 1e-6) << "the pad alone is not centred";
    EXPECT_GT(sideOverMid(chorus), 0.01) << "the chorus left the pad in the centre";
}

TEST_F(AdaptedPresets, TheBellsEqRaisesItsHighBandByTheSetGain)
{
    // "@J5ParametricEQ" raises everything above its high shelf by +9 dB; the band well above the
    // corner moves by that much (within 1 dB), the compressor out of the way.
    const picojson::value document = readPreset("bell-eq-compressor");
    const Stereo dry = play(withRackCutTo(document, 0));
    const Stereo eq = play(withRackCutTo(document, 1));
    const double moved = toDb(energyAbove(eq, 9000.0) / energyAbove(dry, 9000.0));
    EXPECT_NEAR(moved, 9.0, 1.0);
}

TEST_F(AdaptedPresets, TheReverbRingsOnAfterTheNote)
{
    // The pad's own release ends 1.25 s after the note-off; 0.5 s later the room still sounds.
    const picojson::value document = readPreset("pad-stereo-reverb");
    const Stereo dry = play(withRackCutTo(document, 0), 1.0, 3.0);
    const Stereo wet = play(document, 1.0, 3.0);
    const double held = wet.energy(22050, 44100);
    EXPECT_EQ(dry.energy(101430, 123480), 0.0) << "the pad alone still sounds";
    EXPECT_GT(wet.energy(101430, 123480), 1e-4 * held) << "no reverb left after the pad ended";
}

TEST_F(AdaptedPresets, TheSyncedDelayEchoesOnTheEighthNoteOfTheTempo)
{
    // A 50 ms note: the sound with the delay correlates best with the lead alone shifted by about
    // an eighth note (0.25 s at 120 BPM), where its first echo is; the saw's own periods (3.8 ms)
    // and its fade blur the peak by a few periods, and the neighbouring divisions (0.1875 s,
    // 0.333 s) lie well outside.
    const picojson::value document = readPreset("lead-synced-delay");
    const Stereo wet = play(document, 0.05, 2.0);
    const Stereo dry = play(withRackCutTo(document, 0), 0.05, 2.0);
    const std::size_t source = 13230; // the lead's 0.3 s, fade-out included
    std::size_t bestLag = 0;
    double best = -1e300;
    for (std::size_t lag = 6615; lag <= 15435; ++lag) // 0.15 .. 0.35 s
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < source; ++i)
            sum += double(dry.left[i]) * wet.left[i + lag];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_NEAR(double(bestLag) / 44100.0, 0.25, 0.015) << "the first echo is not an eighth note after the note";
    EXPECT_EQ(dry.energy(22050, 88200), 0.0) << "the lead alone still sounds";
    EXPECT_GT(wet.energy(22050, 88200), 1e-8) << "no echo after the lead ended";
}

TEST_F(AdaptedPresets, CompressionAndDriveLowerTheCrestFactor)
{
    struct Case
    {
        const char* preset;
        std::size_t before, after; ///< rack entries without and with the effect under test
        std::size_t from, to;      ///< frames measured
        double atMost;             ///< crest factor with over without
        const char* what;
    };
    const Case cases[] = {
        // The compressor leaves a steady tone's waveform alone but evens out note and release.
        // Its attack lets the note's first 10 ms through at full level, as in an instance that
        // has run for a while: the evening out is measured after them.
        {"bell-eq-compressor", 1, 2, 441, 88200, 0.95, "the compressor after the EQ, note and release"},
        // The drive flattens the saw's peaks while the note is held.
        {"lead-tube-drive", 0, 1, 4410, 44100, 0.85, "the tube drive on the held saw"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const picojson::value document = readPreset(c.preset);
        const Stereo without = play(withRackCutTo(document, c.before));
        const Stereo with = play(withRackCutTo(document, c.after));
        const double crestWithout = crestFactor(without, c.from, c.to);
        const double crestWith = crestFactor(with, c.from, c.to);
        EXPECT_LT(crestWith, c.atMost * crestWithout) << crestWith << " vs " << crestWithout;
    }
}
} // namespace V3Test::Adapters

// j5fx on the chorus family, the rotary speaker and the synced flanger and phaser: what the
// rendered files show of their modulation.

#include "tests/support/ToolRun.h"

#ifdef V3_J5FX_PATH
#include "engine/oscillators/WavetableAudioFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

using V3Test::TempFolder;

namespace J5fxModulationSupport
{
constexpr double rate = 48000.0;

/** The left channel of a j5fx render of arguments (the class first), or empty on failure. */
std::vector<float> renderLeft(const TempFolder& tmp, std::vector<std::string> arguments)
{
    const std::string out = tmp / (arguments.front() + ".wav");
    arguments.push_back("-o");
    arguments.push_back(out);
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, arguments);
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string bytes = V3Test::readFile(out);
    Znt::Osc::WavetableSampleData data;
    std::string error;
    if (!Znt::Osc::WavetableAudioFile::readWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), data, error))
    {
        ADD_FAILURE() << error;
        return {};
    }
    return std::vector<float>(data.channel(0), data.channel(0) + data.frames);
}

/** Frequencies between successive rising zero crossings (interpolated), from frame first on. */
std::vector<double> crossingFrequencies(const std::vector<float>& x, std::size_t first)
{
    std::vector<double> f;
    double last = -1.0;
    for (std::size_t i = first + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (last >= 0.0)
                f.push_back(rate / (at - last));
            last = at;
        }
    return f;
}

/** RMS per window of window frames from frame first on. */
std::vector<double> envelope(const std::vector<float>& x, std::size_t first, std::size_t window)
{
    std::vector<double> e;
    for (std::size_t at = first; at + window <= x.size(); at += window)
    {
        double sum = 0.0;
        for (std::size_t i = at; i < at + window; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        e.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return e;
}

/** Magnitude of an envelope's component at hz, mean removed. */
double componentAt(const std::vector<double>& e, double hz, double windowsPerSecond)
{
    double mean = 0.0;
    for (double v : e)
        mean += v;
    mean /= static_cast<double>(e.size());
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < e.size(); ++n)
        sum += (e[n] - mean) * std::polar(1.0, -6.283185307179586 * hz * static_cast<double>(n) / windowsPerSecond);
    return std::abs(sum) / static_cast<double>(e.size());
}
} // namespace J5fxModulationSupport

using namespace J5fxModulationSupport;

TEST(J5fxModulation, ChorusSweepsThePitchByWhatItsRateAndDepthImply)
{
    TempFolder tmp;
    const auto left = renderLeft(tmp, {"Chorus", "Mix=1", "--signal", "sine:440", "--seconds", "4"});
    ASSERT_EQ(left.size(), 4u * 48000u);
    // The read position moves by depth x 1.5 x 2 x rate / fs samples per sample at the steepest
    // point of the smoothed triangle: 1.5 ms (72 samples) at 1 Hz.
    const double deviation = 440.0 * 72.0 * 1.5 * 2.0 * 1.0 / rate;
    const auto f = crossingFrequencies(left, 48000);
    const auto [lo, hi] = std::minmax_element(f.begin(), f.end());
    EXPECT_NEAR(*hi - 440.0, deviation, 0.15 * deviation);
    EXPECT_NEAR(440.0 - *lo, deviation, 0.15 * deviation);
}

TEST(J5fxModulation, RotarySpeakerHoldsItsLevelParkedAndModulatesAtTheHornRateWhenFast)
{
    TempFolder tmp;
    const auto parked = renderLeft(tmp, {"RotarySpeaker", "Speed=0.5", "--signal", "sine:440", "--seconds", "3"});
    ASSERT_EQ(parked.size(), 3u * 48000u);
    const auto still = envelope(parked, 48000, 4800); // 100 ms: 44 whole periods
    const auto [lo, hi] = std::minmax_element(still.begin(), still.end());
    EXPECT_LT(*hi - *lo, 0.005 * *hi) << "level moves while parked";

    const auto fast = renderLeft(tmp, {"RotarySpeaker", "--signal", "sine:440", "--seconds", "6"});
    const double hornHz = 1669.12 / 256.0; // "Fast" at the row's centre
    const auto e = envelope(fast, 48000, 480);
    const double atHorn = componentAt(e, hornHz, 100.0);
    for (double other : {2.0, 3.5, 9.0, 11.0})
        EXPECT_GT(atHorn, 3.0 * componentAt(e, other, 100.0)) << other << " Hz";
}

TEST(J5fxModulation, SyncedFlangerAndPhaserSweepAtTheNoteValueOfTheTempo)
{
    // Rate 0.52 with Sync is "2T": 0.75 cycles per beat, 1.5 Hz at 120 bpm. The phase is locked
    // to the song position that j5fx advances block by block, so the sweep shows in the level.
    TempFolder tmp;
    for (const char* name : {"Flanger", "Phaser"})
    {
        SCOPED_TRACE(name);
        const auto left = renderLeft(tmp, {name, "Sync=1", "Rate=0.52", "--signal", "sine:1000", "--tempo", "120", "--seconds", "8"});
        ASSERT_EQ(left.size(), 8u * 48000u);
        const auto e = envelope(left, 48000, 480);
        const double atRate = std::max(componentAt(e, 1.5, 100.0), componentAt(e, 3.0, 100.0));
        for (double other : {0.6, 1.1, 2.2, 4.1})
            EXPECT_GT(atRate, 3.0 * componentAt(e, other, 100.0)) << other << " Hz";
        EXPECT_GT(atRate, 0.01 * *std::max_element(e.begin(), e.end()));
    }
}
#endif

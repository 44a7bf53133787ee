// Every filter module stays bounded at every setting: full-scale noise, a full-scale sine sweep
// and a full-scale square, at host rates from 22.05 to 192 kHz, never drive an output beyond
// +12 dBFS or to a non-finite value, and a filter left ringing on noise or a square does not
// keep growing. The soak runs the full grid, and the edges of it for ten seconds; the short form
// runs the edges briefly.

#include "tests/engine/filters/FilterModuleRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** One parameter of a module and the values the grid gives it (normalised): every value in the
    soak, the quick ones in the short form. */
struct Axis
{
    int index;
    std::vector<float> values;
    std::vector<float> quick;
};

/** A filter module: its id, the settings objects it is built with (the quick form uses the
    first quickSettings of them), and its parameter axes. */
struct FilterRow
{
    const char* id;
    std::vector<const char*> settings;
    std::size_t quickSettings;
    std::vector<Axis> axes;
};

const std::vector<float> cutoffs = {0.0f, 0.5f, 0.8f, 0.9f, 0.95f, 1.0f};
const std::vector<float> resonances = {0.0f, 0.5f, 0.9f, 1.0f};
const std::vector<float> onOff = {0.0f, 1.0f};

/** n values from 0 to 1: the settings of a stepped parameter. */
std::vector<float> steps(int n)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<float>(i) / static_cast<float>(n - 1));
    return v;
}

const char* const oversampledSettings[] = {R"({"oversample":0})", R"({"oversample":0,"cutoffApproximation":false})",
                                           R"({"oversample":2})", R"({"oversample":1})",
                                           R"({"oversample":1,"cutoffApproximation":false})",
                                           R"({"oversample":2,"cutoffApproximation":false})"};

// The quick values hold what has gone wrong before: the OTA filter without oversampling near the
// top of its cutoff range in every mode, the Korg35 and allpass loops at full feedback, the SH101
// and bass-compensated diode filters at full resonance.
const FilterRow rows[] = {
    {"@OTAF", {std::begin(oversampledSettings), std::end(oversampledSettings)}, 2,
     {{5, cutoffs, {0.9f, 1.0f}}, {6, resonances, {1.0f}}, {7, onOff, onOff}, {8, steps(3), steps(3)}}},
    {"@SH101F", {std::begin(oversampledSettings), std::end(oversampledSettings)}, 3,
     {{5, cutoffs, {0.5f, 1.0f}}, {6, resonances, {1.0f}}, {7, steps(3), onOff}}},
    {"@DRXFVA1", {"{}"}, 1, {{5, cutoffs, {1.0f}}, {6, steps(4), steps(4)}}},
    {"@DRXFSVF", {"{}"}, 1, {{5, cutoffs, {0.5f, 1.0f}}, {6, resonances, {1.0f}}, {7, onOff, onOff}, {8, steps(5), steps(5)}}},
    {"@DRXFKorg35", {"{}"}, 1, {{5, cutoffs, {0.5f, 1.0f}}, {6, resonances, {1.0f}}, {7, steps(3), steps(3)}}},
    {"@DRXFMoog", {"{}"}, 1, {{5, cutoffs, {0.5f, 1.0f}}, {6, resonances, {1.0f}}, {7, onOff, onOff}, {8, steps(8), {0.0f, 3.0f / 7.0f, 1.0f}}}},
    {"@DRXFDiode", {"{}"}, 1, {{5, cutoffs, {0.5f, 1.0f}}, {6, resonances, {1.0f}}, {7, onOff, onOff}, {8, steps(8), {0.0f, 3.0f / 7.0f, 1.0f}}}},
    {"@Allpass", {"{}"}, 1, {{5, cutoffs, {0.5f, 1.0f}}, {6, {0.0f, 0.05f, 0.5f, 0.95f, 1.0f}, {0.0f, 1.0f}}, {7, onOff, {1.0f}}}},
    {"@XPANDF",
     {R"({"oversample":1,"cutoffApproximationMode":0,"distortionModel":0})",
      R"({"oversample":1,"cutoffApproximationMode":1,"distortionModel":1})",
      R"({"oversample":1,"cutoffApproximationMode":2,"distortionModel":2})",
      R"({"oversample":2,"cutoffApproximationMode":0,"distortionModel":2})",
      R"({"oversample":2,"cutoffApproximationMode":1,"distortionModel":0})",
      R"({"oversample":2,"cutoffApproximationMode":2,"distortionModel":1})"},
     3,
     {{5, {0.0f, 0.9f, 1.0f}, {1.0f}},
      {6, {0.0f, 0.75f, 1.0f}, {1.0f}},
      {7, steps(12), {3.0f / 11.0f, 9.0f / 11.0f, 10.0f / 11.0f, 1.0f}},
      {8, {1.0f}, {1.0f}},
      {9, {0.0f, 0.5f}, {0.0f}}}},
    {"@RCSMPL", {"{}"}, 1, {{5, cutoffs, {1.0f}}, {6, steps(3), steps(3)}}},
    {"@2PLP", {"{}"}, 1, {{5, cutoffs, {0.5f, 1.0f}}, {6, resonances, {1.0f}}}},
    {"@2ZHP", {"{}"}, 1, {{5, cutoffs, {0.5f, 1.0f}}, {6, resonances, {1.0f}}}},
};

enum class Signal
{
    noise,
    sweep,
    square
};

const char* nameOf(Signal s) { return s == Signal::noise ? "noise" : s == Signal::sweep ? "sweep" : "square"; }

/** Full-scale input: uniform white noise, a logarithmic sweep from 20 Hz to 0.45 of the rate
    repeated every sweepSeconds, or a 110 Hz square. */
class Source
{
public:
    Source(Signal s, double rate, double sweepSeconds) : signal(s), fs(rate), sweepLength(sweepSeconds) {}
    float next() noexcept
    {
        const double t = static_cast<double>(n++) / fs;
        switch (signal)
        {
        case Signal::noise:
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<float>(static_cast<double>(state >> 11) * (2.0 / 9007199254740992.0) - 1.0);
        case Signal::sweep:
        {
            const double f0 = 20.0, k = std::log(0.45 * fs / f0), u = t / sweepLength - std::floor(t / sweepLength);
            return static_cast<float>(std::sin(6.283185307179586 * f0 * sweepLength / k * (std::exp(u * k) - 1.0)));
        }
        case Signal::square: return std::fmod(t * 110.0, 1.0) < 0.5 ? 1.0f : -1.0f;
        }
        return 0.0f;
    }

private:
    Signal signal;
    double fs;
    double sweepLength;
    std::uint64_t n = 0;
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
};

/** What one run saw: the peak of both outputs (infinite once a sample is not finite), and the
    RMS of two windows of equal length, early and late, for the growth check. */
struct RunResult
{
    double peak = 0.0;
    double earlyRms = 0.0;
    double lateRms = 0.0;
};

/** Sets the module's parameters, starts the voice afresh and runs it over seconds of the signal. */
RunResult run(V3Test::FilterModuleRig& rig, V3Test::FilterModuleRig::Built& b, const std::vector<std::pair<int, float>>& params,
              Signal signal, double seconds)
{
    if (b.voice == nullptr)
        return {};
    V3Test::FilterModuleRig::start(b, params);
    Znt::ZntPlugin::ZntVoice* voice = b.voice;

    const double fs = rig.rate();
    const auto frames = static_cast<std::int64_t>(seconds * fs);
    // Growth windows: [1 s, 3 s) against the last two seconds, on runs of ten seconds.
    const auto window = static_cast<std::int64_t>(2.0 * fs);
    const std::int64_t earlyStart = static_cast<std::int64_t>(fs), lateStart = frames - window;
    Source source(signal, fs, std::min(seconds, 1.0));
    constexpr int block = 128;
    float inL[block], inR[block], outL[block], outR[block];
    RunResult r;
    double early = 0.0, late = 0.0;
    for (std::int64_t done = 0; done < frames; done += block)
    {
        const int n = static_cast<int>(std::min<std::int64_t>(block, frames - done));
        for (int i = 0; i < n; ++i)
            inL[i] = inR[i] = source.next();
        float* ins[2] = {inL, inR};
        float* outs[2] = {outL, outR};
        voice->render(ins, outs, 0, n);
        for (int i = 0; i < n; ++i)
        {
            const double l = outL[i], rr = outR[i];
            if (!std::isfinite(l) || !std::isfinite(rr))
            {
                r.peak = INFINITY;
                return r;
            }
            r.peak = std::max({r.peak, std::fabs(l), std::fabs(rr)});
            const std::int64_t at = done + i;
            if (at >= earlyStart && at < earlyStart + window)
                early += l * l + rr * rr;
            if (at >= lateStart)
                late += l * l + rr * rr;
        }
    }
    r.earlyRms = std::sqrt(early / static_cast<double>(2 * window));
    r.lateRms = std::sqrt(late / static_cast<double>(2 * window));
    return r;
}

std::string describe(const FilterRow& row, const char* settings, const std::vector<std::pair<int, float>>& params, Signal signal,
                     float rate)
{
    std::string text = std::string(row.id) + " " + settings + " params";
    for (const auto& [index, value] : params)
        text += " " + std::to_string(index) + "=" + std::to_string(value);
    return text + ", " + nameOf(signal) + " at " + std::to_string(static_cast<int>(rate)) + " Hz";
}

/** Every combination of the row's axes, at their quick values or at all of them. */
std::vector<std::vector<std::pair<int, float>>> combinations(const FilterRow& row, bool quick)
{
    std::vector<std::vector<std::pair<int, float>>> all{{}};
    for (const Axis& axis : row.axes)
    {
        std::vector<std::vector<std::pair<int, float>>> next;
        for (const auto& partial : all)
            for (float v : quick ? axis.quick : axis.values)
            {
                auto grown = partial;
                grown.emplace_back(axis.index, v);
                next.push_back(std::move(grown));
            }
        all = std::move(next);
    }
    return all;
}

constexpr double peakLimit = 4.0; // +12 dBFS

struct Grid
{
    std::vector<float> rates;
    std::vector<Signal> signals;
    double seconds;
    bool quick;
};

/** Runs every case of the grid: the peak stays within the limit; on runs of five seconds and
    more, noise and the square (steady inputs, unlike the sweep) leave no growth. */
void runGrid(const Grid& grid)
{
    for (float rate : grid.rates)
    {
        V3Test::FilterModuleRig rig(rate);
        for (const FilterRow& row : rows)
        {
            const std::size_t settingsCount = grid.quick ? std::min(row.quickSettings, row.settings.size()) : row.settings.size();
            for (std::size_t k = 0; k < settingsCount; ++k)
            {
                const char* settings = row.settings[k];
                V3Test::FilterModuleRig::Built built = rig.build(row.id, settings);
                for (const auto& params : combinations(row, grid.quick))
                    for (Signal signal : grid.signals)
                    {
                        const RunResult r = run(rig, built, params, signal, grid.seconds);
                        EXPECT_LE(r.peak, peakLimit) << describe(row, settings, params, signal, rate);
                        if (grid.seconds >= 5.0 && signal != Signal::sweep && std::isfinite(r.peak))
                        {
                            EXPECT_LE(r.lateRms, 1.2 * r.earlyRms + 1e-3)
                                << describe(row, settings, params, signal, rate) << ": grows from RMS " << r.earlyRms << " to "
                                << r.lateRms;
                        }
                    }
            }
        }
    }
}
} // namespace

TEST(FilterModulesBounded, LoudInputAtTheEdgesOfEverySettingStaysWithinTwelveDecibels)
{
    runGrid({{44100.0f}, {Signal::noise, Signal::sweep}, 0.1, true});
    // below 44.1 kHz the loops' feedback timing differs: the OTA filter's top cutoffs blew up there
    runGrid({{22050.0f, 32000.0f}, {Signal::noise}, 0.1, true});
    runGrid({{192000.0f}, {Signal::noise}, 0.04, true});
}

TEST(FilterModulesBounded, SoakEverySettingAtEveryRate)
{
    runGrid({{22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}, {Signal::noise, Signal::sweep, Signal::square}, 0.2, false});
}

TEST(FilterModulesBounded, SoakTheEdgesRingWithoutGrowingForTenSeconds)
{
    runGrid({{22050.0f, 44100.0f, 192000.0f}, {Signal::noise}, 10.0, true});
}

// What a listener hears of an effect stays put when the host's rate moves: each row of the table
// names an effect, a setting and a figure (the times an impulse response takes to fall, its first
// echo, the level of a held tone), measured at the rates against the figure at 44.1 kHz. A
// constant left in samples or a per-sample coefficient left unscaled moves a figure with the rate.

#include "support/EffectFixture.h"

#include "dsp/blocks/Random.h"
#include "tests/support/ShortForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
enum class Figure
{
    fall20,  ///< seconds from the click until the energy left is 20 dB below the whole
    fall40,  ///< the same to 40 dB
    first,   ///< seconds from the click to the first millisecond holding a tenth of the loudest one's energy
    level440, ///< dB of a held 440 Hz tone's output against its input
    level6k,  ///< the same for a held 6 kHz tone
    depth     ///< dB between the largest and the smallest magnitude of a constant input's left output over its last second
};

struct Row
{
    const char* className;
    std::vector<std::pair<const char*, float>> setting;
    Figure figure;
    double tolerance; ///< relative for times, in dB for levels
    float lowestRate = 22050.0f;
    double seconds = 2.0;
    float highestRate = 192000.0f;
};

const Row rows[] = {
    // The gated shape's taps, gate and diffusers are the design of the rate made at most 48 kHz
    // and multiplied back: 44.1 and 48 kHz have their own designs (44.1 kHz's gate is 9 % longer).
    {"NonLinearReverb", {{"Mix", 1.0f}}, Figure::fall20, 0.08, 44100.0f},
    {"NonLinearReverb", {{"Mix", 1.0f}}, Figure::first, 0.08, 44100.0f},
    {"NonLinearReverb", {{"Mix", 1.0f}, {"RevTime", 1.0f}}, Figure::fall20, 0.08, 44100.0f},
    {"NonLinearReverb", {{"Mix", 1.0f}, {"RevTime", 1.0f}}, Figure::fall40, 0.08, 44100.0f},
    {"NonLinearReverb", {{"Mix", 1.0f}, {"Shape", 1.0f}}, Figure::fall20, 0.05, 44100.0f, 3.0},
    // Below 44.1 kHz the diffusers take 44.1 kHz's multiple (at 22.05 kHz the first echo came
    // at 21 ms, not 70 ms); the gate and its taps there are the rate's own design, whose shorter
    // row spaces the copies closer at the default time (57 ms).
    {"NonLinearReverb", {{"Mix", 1.0f}}, Figure::first, 0.2, 22050.0f, 2.0, 22050.0f},
    {"NonLinearReverb", {{"Mix", 1.0f}, {"RevTime", 1.0f}}, Figure::first, 0.08, 22050.0f, 2.0, 22050.0f},
    // Below 44.1 kHz the gate keeps 44.1 kHz's row, divided down, or its time with row 0's taps
    // (the rate's own design made the gate 40 % longer at 20 %, 16 % shorter at 42 %).
    {"NonLinearReverb", {{"Mix", 1.0f}, {"RevTime", 0.2f}}, Figure::fall20, 0.08},
    {"NonLinearReverb", {{"Mix", 1.0f}, {"RevTime", 0.42f}}, Figure::fall20, 0.08},
    // The tanks' damping bands split at fixed frequencies (a damping far from the middle gives
    // the high band its own decay).
    // Every tank's decay at 22.05 kHz keeps 32 kHz's lengths in samples.
    {"AnimatedReverb", {{"Mix", 1.0f}, {"SpaceDamp", 1.0f}}, Figure::fall20, 0.03, 44100.0f, 3.0},
    {"AnimatedReverb", {{"Mix", 1.0f}, {"SpaceDamp", 0.0f}}, Figure::fall20, 0.03, 44100.0f, 3.0},
    // Its pitch shifters (and the vocal doubler) splice by 44.1 kHz's 500 samples until they find
    // a period: as 500 samples at every rate the shifted copies of a click came 16-26 % sooner
    // from 88.2 kHz up, and the doubler's copies 40 % sooner at 176.4 and 192 kHz.
    {"AnimatedReverb", {{"Mix", 1.0f}}, Figure::first, 0.05, 44100.0f},
    {"VocalDoubler", {}, Figure::first, 0.05},
    {"VocalDoubler", {}, Figure::fall20, 0.05},
    {"RovudIdoreZ2", {{"RevOn", 1.0f}, {"RevOutMix", 1.0f}, {"SpaceDamp", 1.0f}}, Figure::fall20, 0.025, 44100.0f, 3.0},
    {"ZadezIrodu", {{"RevOn", 1.0f}, {"RevOutMix", 1.0f}, {"SpaceDamp", 0.0f}}, Figure::fall20, 0.025, 44100.0f, 3.0},
    // The sine shape's gain is rounded by a 21 Hz smoothing: at 13 Hz it takes 2 dB of the depth.
    {"VintageTremolo", {{"Shape", 0.0f}, {"Rate", 1.0f}}, Figure::depth, 0.2},
    {"VintageTremolo", {{"Shape", 0.0f}, {"Rate", 1.0f}, {"Mode", 1.0f}}, Figure::depth, 0.2},
    {"VintageTremolo", {}, Figure::depth, 0.2},
    // The drum's gains follow its rotation through a 14 Hz smoothing (fast and slow rotors).
    {"RotarySpeaker", {}, Figure::depth, 0.2},
    {"RotarySpeaker", {{"Balance", 0.0f}}, Figure::depth, 0.2},
    {"RotarySpeaker", {{"Speed", 0.0f}}, Figure::depth, 0.2},
    // Model A's pre-filter keeps 44.1 kHz's response, fitted per rate (as 20000 / fs a held
    // 6 kHz tone came out 2.2 dB quieter at 88.2 kHz, 3.2 dB at 192, 6.5 dB louder at 22.05), its
    // crossover and horn filter 44.1 kHz's poles in Hz (as 1 / fs 0.6 dB quieter at 192 kHz at
    // the defaults, 2.3 dB at the highest crossover, 4.4 dB louder at 22.05 kHz there). What
    // stays is the taps' linear interpolation, which takes 0.5 dB of 6 kHz at 44.1 kHz, 1.9 dB
    // at 22.05 and next to none from 88.2 up.
    {"RotarySpeaker", {}, Figure::level6k, 0.1, 48000.0f},
    {"RotarySpeaker", {{"Xover", 1.0f}, {"FlaDepth", 0.0f}}, Figure::level6k, 0.3, 48000.0f},
    {"RotarySpeaker", {}, Figure::level6k, 1.0, 22050.0f, 2.0, 22050.0f},
    {"RotarySpeaker", {{"Xover", 1.0f}, {"FlaDepth", 0.0f}}, Figure::level6k, 1.0, 22050.0f, 2.0, 22050.0f},
    // Model B's lattice runs at 14.7 kHz or more below 44.1 kHz (read at 7.35 kHz at 22.05 kHz
    // it passed 440 Hz 4.6 dB quieter, 6 kHz 5.7 dB louder). At a lattice rate other than
    // 14.7 kHz it takes 32 poles fitted to 44.1 kHz's response: a 6 kHz tone lies on the flank
    // of a narrow peak that 20 poles miss (the set made for 16 kHz passed it 1.9 to 2.2 dB
    // quieter at 48, 96 and 192 kHz, the 20-pole fit 2.3 dB at 22.05 kHz). What stays at
    // 22.05 kHz is the taps' linear interpolation, as in model A.
    {"RotarySpeaker", {{"Model", 1.0f}}, Figure::level440, 0.5},
    {"RotarySpeaker", {{"Model", 1.0f}}, Figure::level6k, 0.35, 48000.0f},
    // Its one-pole before the lattice keeps 44.1 kHz's level at 6 kHz (as 1 / fs at the highest
    // crossover 6 kHz came out 0.7 dB quieter at 88.2 and 96 kHz, 1.1-1.2 dB at 176.4 and 192).
    {"RotarySpeaker", {{"Model", 1.0f}, {"Xover", 1.0f}, {"FlaDepth", 0.0f}}, Figure::level6k, 0.3, 48000.0f},
    {"RotarySpeaker", {{"Model", 1.0f}}, Figure::level6k, 1.6, 22050.0f, 2.0, 22050.0f},
    // Its gain's glide steps by a unit of the last place where a step rounds away (it landed on
    // the target at once, which at 192 kHz let the gain follow the detector's ripple: +1.45 dB).
    {"Compressor", {}, Figure::level440, 0.1},
    {"Compressor", {{"Release", 1.0f}}, Figure::level440, 0.1},
    // The biases' glide after the setting is taken in, the cutoff's smoothing and the analogue
    // core's loop energy follow 44.1 kHz's times (the glide's settling sounded through the
    // output high-pass: at 192 kHz the digital core's click took 22 ms to fall, not 0.4 ms).
    {"SaturationFilter", {}, Figure::fall20, 0.25},
    {"SaturationFilter", {{"FilterType", 1.0f}}, Figure::fall20, 0.05},
    // The digital core's loop keeps 44.1 kHz's distance to oscillation for a cutoff, and its
    // 10 Hz loop high-pass is no longer held at 0.0002 of the rate: at full resonance on 1 kHz
    // the ring took 0.047 s to fall by 20 dB at 22.05 kHz, 0.105 s at 44.1 kHz, 0.249 s at 96 kHz.
    {"SaturationFilter", {{"ResonanceFactor", 1.0f}, {"CutoffFrequency", 0.5f}}, Figure::fall20, 0.06},
    // The 48 kHz class's lattice (16 kHz) has its own rows built from the formants, not the
    // 44.1 kHz rows read at a stretched index (1.5 dB quieter); glide and envelope per update
    // are taken for the update's frames. At 22.05 kHz the lattice runs at 11.025 kHz on rows
    // built for it (with three state rows it ran at 7.35 kHz: +8.4 dB), whose gains pass the
    // band below 5.5 kHz as 44.1 kHz's rows do (normalised to their own band: -1.5 dB).
    {"TalkBox", {}, Figure::level440, 0.5},
    {"TalkBox", {}, Figure::fall20, 0.05, 44100.0f},
    // The 44.1 kHz bank carried over: its poles in seconds, its weights fitted (the rows for
    // 88.2 kHz and up retuned the 8 kHz band to 6.1 kHz: +1.4 dB at 6 kHz at 96 kHz).
    {"GraphicEQ", {}, Figure::level6k, 0.35},
    // The feedback filter keeps 44.1 kHz's poles and band gain (at 192 kHz the fall to -40 dB
    // took 69 % less time), and the loop carries 44.1 kHz's linear interpolation, the frame its
    // feedback waits and the band state's step past the headroom floor in one of its frames
    // (without them the first 20 dB came 33-41 % sooner from 88.2 kHz up). 22.05 kHz cuts the
    // loop's highs at its Nyquist frequency: its fall comes 20 % sooner (48 % before).
    {"VintageFlanger", {{"Feedback", 0.85f}, {"Mix", 1.0f}}, Figure::fall40, 0.05, 44100.0f},
    {"VintageFlanger", {{"Feedback", 0.85f}, {"Mix", 1.0f}}, Figure::fall20, 0.15, 44100.0f},
    // The Hilbert pairs keep their band in Hz (44.1 kHz's coefficients at 192 kHz moved the
    // band's low edge, where the loop's group delay is longest, up from 40 to 170 Hz: the
    // feedback fell 40 % sooner at half feedback and rang 24 times as long at full feedback).
    {"FrequencyShifter", {{"Feedback", 0.5f}}, Figure::fall40, 0.1},
    {"FrequencyShifter", {{"Feedback", 1.0f}}, Figure::fall40, 0.1},
    {"FrequencyShifter", {{"Feedback", 1.0f}}, Figure::fall20, 0.05, 44100.0f},
    // The pairs also keep 44.1 kHz's group delay in seconds, so the loop takes as long per pass
    // (the elliptic design for the rate made the fall at 85 % feedback 24 % longer at
    // 22.05 kHz, 18 % shorter at 88.2 and 96 kHz and 14-16 % longer at 176.4 and 192 kHz).
    {"FrequencyShifter", {{"Feedback", 0.85f}}, Figure::fall20, 0.05},
    {"FrequencyShifter", {{"Feedback", 0.85f}}, Figure::fall40, 0.05},
    // The stages keep 44.1 kHz's corners in Hz (their coefficient 1 - 2 pi f / fs sets a corner
    // that moves with the rate) and the loop keeps 44.1 kHz's frame in seconds (as one frame at
    // every rate its feedback added at 6 kHz where it took away: 1.4 dB quieter at 88.2 kHz and
    // 2.2 dB at 192 kHz at the defaults, 9.6 and 12.7 dB at full feedback).
    {"Phaser", {}, Figure::level6k, 0.3, 44100.0f},
    {"Phaser", {{"Feedback", 1.0f}}, Figure::level6k, 0.3, 44100.0f},
    // Below 44.1 kHz the loop takes the share of a frame 44.1 kHz's frame is, solved within the
    // frame (as one frame, twice 44.1 kHz's, full feedback at 22.05 kHz came out 2.3 dB quieter).
    // At the defaults the stages' phase near the Nyquist frequency leaves 6 kHz 0.8 dB louder.
    {"Phaser", {{"Feedback", 1.0f}}, Figure::level6k, 0.4, 22050.0f, 2.0, 22050.0f},
    // Below 32 kHz the room reverbs pass their delays, size and reflections' spread to the
    // blocks (which size and place their lines at 32 kHz or more) as the share of 32 kHz's
    // samples the rate's take: as 32 kHz's samples at 22.05 kHz the tail fell 45 % later and
    // the first echo came at 15 ms, not 10.
    {"StereoReverb", {}, Figure::fall20, 0.05, 22050.0f, 2.0, 22050.0f},
    {"StereoReverb", {}, Figure::first, 0.1, 22050.0f, 2.0, 22050.0f},
    {"StereoReverbSimplified", {}, Figure::fall20, 0.05, 22050.0f, 2.0, 22050.0f},
    {"StereoReverbSimplified", {}, Figure::first, 0.1, 22050.0f, 2.0, 22050.0f},
    {"SurroundReverb", {}, Figure::fall20, 0.05, 22050.0f, 2.0, 22050.0f},
    {"SurroundReverb", {}, Figure::first, 0.1, 22050.0f, 2.0, 22050.0f},
    // The animated and DJ reverbs' tanks take their size likewise (as 32 kHz's samples the
    // animated reverb's tail fell 39 % later, the DJ reverb's 22 % later with its echo at 8 ms,
    // not 15). With "SpaceDamp" 0 the animated reverb's fall still comes 9 % sooner there.
    {"AnimatedReverb", {{"Mix", 1.0f}, {"SpaceDamp", 1.0f}}, Figure::fall20, 0.03, 22050.0f, 3.0, 22050.0f},
    {"DJReverb", {{"On", 1.0f}, {"Depth", 1.0f}}, Figure::fall20, 0.05, 22050.0f, 2.0, 22050.0f},
    {"DJReverb", {{"On", 1.0f}, {"Depth", 1.0f}}, Figure::first, 0.1, 22050.0f, 2.0, 22050.0f},
    // The algorithmic reverb's reflections likewise (their first echo came 44 % later).
    {"AlgorithmicReverb", {}, Figure::first, 0.1, 22050.0f, 2.0, 22050.0f},
    // The spring's response is 44.1 kHz's 14.7 kHz one carried to the filter's rate (the stored
    // 16 kHz response passed 440 Hz 2.4 dB louder at 48, 96 and 192 kHz; at 22.05 kHz the
    // 14.7 kHz one, read at 7.35 kHz, 8.5 dB louder).
    {"SpringReverb", {{"Mix", 1.0f}}, Figure::level440, 0.3},
    // The band envelopes' coefficients are taken per D / 2 frames (they step every D frames).
    {"Vocoder", {}, Figure::fall20, 0.05},
    {"Vocoder", {}, Figure::fall40, 0.05},
};

constexpr double clickAt = 0.01;

/** The output of the effect at a setting for an input rendered in blocks of 512: the mean of
    the two channels, or the left one alone. */
std::vector<float> render(const Row& row, float rate, Stereo& in, bool leftOnly = false)
{
    seedRandomForThisThread(5);
    EffectRig rig(row.className, rate, 512);
    EXPECT_TRUE(rig.valid()) << row.className;
    if (!rig.valid())
        return {};
    for (const auto& [id, value] : row.setting)
    {
        std::int64_t index = -1;
        for (std::int64_t i = 0; i < rig.fx().getCount(1); ++i)
            if (const xvParameterInfo* info = rig.fx().getParameterInfo(i); info && info->id && std::string(info->id) == id)
                index = i;
        EXPECT_GE(index, 0) << row.className << " has no row " << id;
        rig.fx().setParameter(index, value);
    }
    rig.fx().setStreamInfo(&rig.info);
    Stereo out(in.left.size());
    rig.render(in, out, 512);
    std::vector<float> y(out.left.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = leftOnly ? out.left[i] : 0.5f * (out.left[i] + out.right[i]);
    return y;
}

/** The input a figure is measured on: rows that share a class, a setting, an input and a length
    share one render at each rate (the three figures of a click among them). */
enum class Input
{
    click,
    tone440,
    tone6k,
    constant
};

Input inputOf(Figure f)
{
    switch (f)
    {
    case Figure::level440: return Input::tone440;
    case Figure::level6k: return Input::tone6k;
    case Figure::depth: return Input::constant;
    default: return Input::click;
    }
}

/** The figures of one render: a click's fall20, fall40 and first, else one level. */
using Figures = std::array<double, 3>;

Figures measureAll(const Row& row, float rate)
{
    const auto n = static_cast<std::size_t>(row.seconds * rate);
    Stereo in(n);
    const Input input = inputOf(row.figure);
    if (input == Input::constant)
    {
        for (std::size_t i = 0; i < n; ++i)
            in.left[i] = in.right[i] = 0.25f;
        const std::vector<float> y = render(row, rate, in, true); // a panning modulation leaves the mean alone
        float low = 1.0e9f, high = 0.0f;
        for (std::size_t i = n - static_cast<std::size_t>(rate); i < n; ++i)
        {
            low = std::min(low, std::fabs(y[i]));
            high = std::max(high, std::fabs(y[i]));
        }
        return {20.0 * std::log10(std::max(high, 1e-9f) / std::max(low, 1e-9f))};
    }
    if (input != Input::click)
    {
        fillSine(in, input == Input::tone440 ? 440.0f : 6000.0f, rate, 0.25f);
        const std::vector<float> y = render(row, rate, in);
        double e = 0.0;
        for (std::size_t i = n / 3; i < n; ++i)
            e += static_cast<double>(y[i]) * y[i];
        return {10.0 * std::log10(e / static_cast<double>(n - n / 3) + 1e-30) - 10.0 * std::log10(0.25 * 0.25 / 2.0)};
    }
    // A click of 0.5 ms (a raised cosine, most of its energy below 4 kHz): the same sound at every rate.
    const auto width = static_cast<std::size_t>(0.0005 * rate);
    const auto at = static_cast<std::size_t>(clickAt * rate);
    for (std::size_t i = 0; i < width; ++i)
        in.left[at + i] = in.right[at + i] = 0.25f - 0.25f * static_cast<float>(std::cos(6.283185307179586 * (static_cast<double>(i) + 0.5) / static_cast<double>(width)));
    const std::vector<float> y = render(row, rate, in);
    Figures figures{-1.0, -1.0, -1.0};
    {
        const auto window = static_cast<std::size_t>(0.001 * rate);
        const std::size_t start = at + static_cast<std::size_t>(0.003 * rate);
        std::vector<double> energy;
        for (std::size_t s = start; s + window <= n; s += window)
        {
            double e = 0.0;
            for (std::size_t i = s; i < s + window; ++i)
                e += static_cast<double>(y[i]) * y[i];
            energy.push_back(e);
        }
        const double loudest = energy.empty() ? 0.0 : *std::max_element(energy.begin(), energy.end());
        for (std::size_t k = 0; k < energy.size(); ++k)
            if (loudest > 0.0 && energy[k] > 0.1 * loudest)
            {
                figures[2] = 0.003 + 0.001 * static_cast<double>(k);
                break;
            }
    }
    double total = 0.0;
    for (float v : y)
        total += static_cast<double>(v) * v;
    double left = total;
    for (std::size_t i = 0; i < n && figures[1] < 0.0; ++i)
    {
        const double t = static_cast<double>(i) / rate - clickAt;
        if (figures[0] < 0.0 && left < 1e-2 * total)
            figures[0] = t;
        if (left < 1e-4 * total)
            figures[1] = t;
        left -= static_cast<double>(y[i]) * y[i];
    }
    return figures;
}

double measure(const Row& row, float rate)
{
    static std::map<std::string, Figures> renders;
    std::string key = std::string(row.className) + "|" + std::to_string(static_cast<int>(inputOf(row.figure))) + "|" +
                      std::to_string(row.seconds) + "|" + std::to_string(rate);
    for (const auto& [id, value] : row.setting)
        key += "|" + std::string(id) + "=" + std::to_string(value);
    auto found = renders.find(key);
    if (found == renders.end())
        found = renders.emplace(key, measureAll(row, rate)).first;
    switch (row.figure)
    {
    case Figure::fall40: return found->second[1];
    case Figure::first: return found->second[2];
    default: return found->second[0];
    }
}

bool isLevel(Figure f) { return f == Figure::level440 || f == Figure::level6k || f == Figure::depth; }

const char* nameOf(Figure f)
{
    switch (f)
    {
    case Figure::fall20: return "fall by 20 dB";
    case Figure::fall40: return "fall by 40 dB";
    case Figure::first: return "first echo";
    case Figure::level440: return "440 Hz level";
    case Figure::level6k: return "6 kHz level";
    case Figure::depth: return "modulation depth";
    }
    return "";
}

std::string settingText(const Row& row)
{
    std::string s;
    for (const auto& [id, value] : row.setting)
        s += std::string(s.empty() ? "" : ", ") + id + " " + std::to_string(value);
    return s.empty() ? "defaults" : s;
}
} // namespace

TEST(EffectRateFigures, EachFigureStaysAtItsValueAt44kHz)
{
    const std::vector<float> rates =
        V3Test::fullOrShort<float>({22050.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}, {192000.0f});
    for (const Row& row : rows)
    {
        // Rows of rates the short form leaves out render nothing there, not even at 44.1 kHz.
        if (std::none_of(rates.begin(), rates.end(), [&](float rate) { return rate >= row.lowestRate && rate <= row.highestRate; }))
            continue;
        const double reference = measure(row, 44100.0f);
        ASSERT_GE(isLevel(row.figure) ? 0.0 : reference, 0.0) << row.className << " (" << settingText(row) << "): no " << nameOf(row.figure) << " at 44.1 kHz";
        for (float rate : rates)
        {
            if (rate < row.lowestRate || rate > row.highestRate)
                continue;
            const double figure = measure(row, rate);
            const bool inDecibels = isLevel(row.figure);
            const double allowed = inDecibels ? row.tolerance : row.tolerance * reference;
            EXPECT_NEAR(figure, reference, allowed) << row.className << " (" << settingText(row) << "), " << nameOf(row.figure) << " at " << rate << " Hz";
        }
    }
}


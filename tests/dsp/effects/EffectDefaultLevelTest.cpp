// Every library effect at its defaults keeps the level of music-like input within 6 dB, and starts
// without a spike above the peaks that follow. The effects whose own design sets another
// level, or another start, are listed with the reason.

#include "support/EffectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace V3Test::Effects;

namespace
{
/** An effect whose own design sets a default level other than its input's, or starts louder
    than it goes on, and why. */
struct Exception
{
    const char* className;
    bool level;      ///< the level check does not apply
    bool start;      ///< the start check does not apply
    const char* reason;
};

const Exception exceptions[] = {
    {"Dyn3Compressor", true, false, "its make-up gain follows threshold and ratio, so input under the threshold comes out louder"},
    {"Maximizer", true, false, "it drives its input by 20 dB into a ceiling at -5 dBFS: quiet input comes out louder"},
    {"Pumper", true, true, "it ducks on every beat to (1 - Depth)^2, -28 dB at the default depth, from the first grid point on"},
    {"StereoSurroundPan", true, false, "it spreads the pair over the five main speakers; the front pair keeps a share"},
    {"VocalDoubler", false, true, "its copies start in unison (every read offset 0) and only then drift apart"},
};

const Exception* findException(const char* className)
{
    for (const Exception& e : exceptions)
        if (std::strcmp(e.className, className) == 0)
            return &e;
    return nullptr;
}

constexpr float rate = 48000.0f;

/** A band-limited saw (two-sample polynomial step correction) at hz, from phase. */
struct Saw
{
    double phase, increment;
    float next() noexcept
    {
        const double t = phase;
        double v = 2.0 * t - 1.0;
        if (t < increment)
        {
            const double x = t / increment;
            v -= x + x - x * x - 1.0;
        }
        else if (t > 1.0 - increment)
        {
            const double x = (t - 1.0) / increment;
            v -= x * x + x + x + 1.0;
        }
        phase += increment;
        if (phase >= 1.0)
            phase -= 1.0;
        return static_cast<float>(v);
    }
};

/** Music-like stereo input: a chord of band-limited saws, slightly detuned between the channels,
    re-struck every half second with a decaying envelope, a bass line an octave down and a little
    noise; about -16 dBFS RMS. The tones start at scattered phases, so the first strike is no
    louder than the later ones. */
Stereo musicLike(double seconds)
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    Stereo s(frames);
    const double chord[] = {220.0, 261.63, 329.63, 392.0};
    const double bass[] = {110.0, 87.31, 98.0, 130.81};
    Saw left[4], right[4], low[4];
    for (int k = 0; k < 4; ++k)
    {
        left[k] = {std::fmod(0.13 + 0.29 * k, 1.0), chord[k] / rate};
        right[k] = {std::fmod(0.71 + 0.17 * k, 1.0), chord[k] * 1.003 / rate};
        low[k] = {std::fmod(0.37 * k, 1.0), bass[k] / rate};
    }
    std::uint32_t noise = 12345u;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double envelope = 0.35 + 0.65 * std::exp(-std::fmod(t, 0.5) * 6.0);
        double l = 0.0, r = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            l += left[k].next() * 0.09;
            r += right[k].next() * 0.09;
        }
        double b = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            const double v = low[k].next(); // every bass saw runs; one sounds per half second
            if (k == static_cast<int>(t / 0.5) % 4)
                b = v * 0.18;
        }
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        s.left[i] = static_cast<float>(envelope * (l + b) + n);
        s.right[i] = static_cast<float>(envelope * (r + b) - n);
    }
    return s;
}

double rms(const Stereo& s, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(s.left[i]) * s.left[i] + static_cast<double>(s.right[i]) * s.right[i];
    return std::sqrt(sum / static_cast<double>(2 * (to - from)));
}

double peak(const Stereo& s, std::size_t from, std::size_t to)
{
    double p = 0.0;
    for (std::size_t i = from; i < to; ++i)
        p = std::max({p, std::fabs(static_cast<double>(s.left[i])), std::fabs(static_cast<double>(s.right[i]))});
    return p;
}
} // namespace

TEST(EffectDefaultLevel, EveryEffectKeepsMusicWithinSixDecibelsAndStartsWithoutASpike)
{
    const double seconds = 1.5;
    const Stereo input = musicLike(seconds);
    const std::size_t settled = static_cast<std::size_t>(rate), end = input.left.size();
    const std::size_t start = static_cast<std::size_t>(0.05 * rate);
    const double inputRms = rms(input, settled, end);
    for (const FixtureRow& row : fixtureRows)
    {
        SCOPED_TRACE(row.className);
        EffectRig rig(row.className, rate, 512);
        ASSERT_TRUE(rig.valid());
        // In place, so generators and taps that add to their output add to the input.
        Stereo out = input;
        rig.render(out, out, 512);
        ASSERT_TRUE(allFinite(out));
        const double gainDb = 20.0 * std::log10(std::max(rms(out, settled, end), 1e-9) / inputRms);
        const double steadyPeak = peak(out, start, end);
        const double startPeak = peak(out, 0, start);
        const Exception* e = findException(row.className);
        if (e == nullptr || !e->level)
        {
            EXPECT_NEAR(gainDb, 0.0, 6.0) << "level against the input, dB";
        }
        if (e == nullptr || !e->start)
        {
            // A modulated effect may start a little above its later peaks (a flanger's first
            // sweep); a spike is several times them.
            EXPECT_LE(startPeak, 1.5 * steadyPeak + 1e-6) << "peak of the first 50 ms against the peak after them";
        }
    }
}

// "@2PLP" at host rates other than 44.1 kHz: the radius of its poles and its input gain are
// carried over to the rate, so its resonance keeps its height over its neighbours, and a steady
// tone its level, as at 44.1 kHz.

#include "engine/filters/TwoPoleTwoZeroEffects.h"
#include "tests/engine/filters/FilterModuleRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

namespace
{
using V3Test::FilterModuleRig;

/** The level in dB of the left output of the voice of the two-pole module id (settings "{}") at cutoff value
    cutoff and radius value radius for a sine at hz Hz, the last 0.1 s of 0.4 s; and the
    frequency of the poles' angle at that rate (angleFrequencyOf). The sine is quiet enough for
    the clipper in the loop to act as a plain gain: at 0.01 its damping per sample, which adds
    up the more samples a second holds, already takes 4 dB off the peak at 44.1 kHz. */
struct Tone
{
    double db = 0.0;
    double angleHz = 0.0;
};

Tone toneAt(const char* id, float rate, float cutoff, float radius, double hz)
{
    FilterModuleRig rig(rate);
    auto built = rig.build(id, "{}");
    FilterModuleRig::start(built, {{Znt::ZntEffect::kDryWet, 1.0f}, {5, cutoff}, {6, radius}});
    const auto frames = static_cast<std::size_t>(0.4 * rate);
    std::vector<float> in(frames);
    for (std::size_t i = 0; i < frames; ++i)
        in[i] = 1.0e-4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    const std::vector<float> out = FilterModuleRig::render(built, in);
    double sum = 0.0;
    const std::size_t from = frames - static_cast<std::size_t>(0.1 * rate);
    for (std::size_t i = from; i < frames; ++i)
        sum += static_cast<double>(out[i]) * out[i];
    Tone t;
    t.db = 10.0 * std::log10(sum / static_cast<double>(frames - from) + 1e-30);
    t.angleHz = static_cast<Znt::RadiusCosineFilter<false>*>(built.module.get())->angleFrequencyOf(cutoff);
    return t;
}
} // namespace

TEST(RadiusCosineRates, TwoPolePeakStandsAsHighAtEveryRate)
{
    // A radius per sample alone put the poles farther from the unit circle per second the higher
    // the rate: the peak 5-6 dB lower over its neighbours at 96 kHz, 8-10 dB at 192 kHz, 5-6 dB
    // higher at 22.05 kHz.
    struct Case
    {
        const char* id;
        float cutoff;
        float radius;
    };
    const Case cases[] = {{"@2PLP", 0.45f, 0.9f}, {"@2PLP", 0.6f, 0.8f}};
    for (const Case& c : cases)
    {
        // The level an octave below the poles' angle, and the peak at it against the response an
        // octave to either side:
        // the angle's own frequency moves a little with the rate (its cosine is a cubic of the
        // frequency per sample), so each rate is measured at its own.
        const auto shape = [&](float rate) {
            const auto at = [&](double hz) { return toneAt(c.id, rate, c.cutoff, c.radius, hz); };
            const double angle = at(1000.0).angleHz;
            const double below = at(angle / 2.0).db;
            return std::tuple{at(angle).db - 0.5 * (below + at(angle * 2.0).db), below, angle};
        };
        const auto [reference, referenceBelow, referenceHz] = shape(44100.0f);
        EXPECT_GT(std::fabs(reference), 6.0) << c.id << " cutoff " << c.cutoff << " radius " << c.radius << " shows no resonance to compare";
        for (const float rate : {22050.0f, 48000.0f, 96000.0f, 192000.0f})
        {
            const auto [height, below, hz] = shape(rate);
            EXPECT_NEAR(below, referenceBelow, 0.5) << c.id << " cutoff " << c.cutoff << " radius " << c.radius << ": a steady tone an octave below at " << rate << " Hz";
            EXPECT_NEAR(height, reference, 1.0) << c.id << " cutoff " << c.cutoff << " radius " << c.radius << " at " << rate << " Hz (angle "
                                                << hz << " Hz, " << referenceHz << " Hz at 44.1 kHz)";
        }
    }
}


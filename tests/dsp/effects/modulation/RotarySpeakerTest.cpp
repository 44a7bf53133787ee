#include "ModulationRig.h"

#include "dsp/effects/modulation/RotarySpeaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace RotaryRow
{
enum : std::int64_t
{
    speed,
    slow,
    fast,
    xover,
    balance,
    drive,
    width,
    mix,
    model,
    chorus,
    flaDepth,
    choDepth
};
constexpr float slowSpeed = 0.0f, stop = 0.5f, fastSpeed = 1.0f;
} // namespace RotaryRow

namespace
{
using RotaryRig = ModRig<RotarySpeaker>;

/** RMS of the left channel over windows of window frames. */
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

/** Magnitude of the envelope's component at hz (window rate windowsPerSecond), mean removed. */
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
} // namespace

TEST(RotarySpeaker, InterleavePeriodAndCoefficientSetFollowTheRate)
{
    // 44.1 kHz's lattice rate (14.7 kHz) runs its own set; any other takes coefficients fitted
    // to that set's response (16 kHz at 32, 48, 96 and 192 kHz; 22.05 kHz on every frame).
    const struct
    {
        float rate;
        std::int64_t period;
        int set;
    } cases[] = {{44100.0f, 3, 2}, {88200.0f, 6, 2}, {176400.0f, 12, 2}, {48000.0f, 3, 0},
                 {96000.0f, 6, 0}, {192000.0f, 12, 0}, {32000.0f, 2, 0}, {22050.0f, 1, 0}};
    for (const auto& c : cases)
    {
        RotaryRig rig(c.rate);
        EXPECT_EQ(rig.fx.getInterleavePeriod(), c.period) << c.rate;
        EXPECT_EQ(rig.fx.getCoefficientSet(), c.set) << c.rate;
        if (c.set == 2)
            EXPECT_FLOAT_EQ(rig.fx.getLatticeGain(), 0.3556f) << c.rate;
        else
            EXPECT_GT(rig.fx.getLatticeGain(), 0.0f) << c.rate;
    }
}

TEST(RotarySpeaker, StopParksBothRotorsAndTheLevelSettles)
{
    RotaryRig rig;
    rig.prepareWith(std::pair{RotaryRow::speed, RotaryRow::stop});
    Stereo in(512), out(512);
    fillSine(in, 440.0f, 48000.0f);
    rig.run(in, out);
    EXPECT_NEAR(rig.fx.getHornPhase(), RotarySpeaker::hornPark, 1e-3f);
    EXPECT_NEAR(rig.fx.getDrumPhase(), RotarySpeaker::drumPark, 1e-3f);

    // From "Fast" the rotors brake (the drum takes about 5 s) and coast to the same places, the
    // horn within the drift of its speed alternating around 0; the level then holds.
    RotaryRig braking;
    Stereo sine(48000 * 14), result(sine.left.size());
    fillSine(sine, 440.0f, 48000.0f);
    Stereo first(48000), firstOut(48000);
    fillSine(first, 440.0f, 48000.0f);
    braking.run(first, firstOut);
    braking.fx.setParameter(RotaryRow::speed, RotaryRow::stop);
    braking.run(sine, result);
    EXPECT_NEAR(braking.fx.getHornPhase(), RotarySpeaker::hornPark, 0.03f);
    EXPECT_NEAR(braking.fx.getDrumPhase(), RotarySpeaker::drumPark, 0.002f);
    const auto e = envelope(result.left, result.left.size() - 48000, 2400);
    const auto [lo, hi] = std::minmax_element(e.begin(), e.end());
    EXPECT_LT(*hi - *lo, 0.01 * *hi) << "the parked level still moves";
}

TEST(RotarySpeaker, FastRotorModulatesTheLevelAtTheHornRate)
{
    RotaryRig rig;
    Stereo in(48000 * 6), out(in.left.size());
    fillSine(in, 440.0f, 48000.0f);
    rig.run(in, out);
    // Fast at the row's centre: 1669.12 / (16 x 16) turns per second.
    const double hornHz = 1669.12 / 256.0;
    const auto e = envelope(out.left, 48000, 480);
    const double atHorn = componentAt(e, hornHz, 100.0);
    for (double other : {2.0, 3.5, 9.0, 11.0})
        EXPECT_GT(atHorn, 3.0 * componentAt(e, other, 100.0)) << other << " Hz";
    EXPECT_GT(atHorn, 0.005 * *std::max_element(e.begin(), e.end()));
}

TEST(RotarySpeaker, SpeedChangesFollowTheFixedAcceleration)
{
    RotaryRig rig;
    rig.prepareWith(std::pair{RotaryRow::speed, RotaryRow::slowSpeed});
    Stereo in(512), out(512);
    fillSine(in, 440.0f, 48000.0f);
    rig.run(in, out);
    rig.run(in, out); // the first two blocks start the rotors at their targets
    const float slowTarget = rig.fx.getHornTarget();
    EXPECT_FLOAT_EQ(rig.fx.getHornSpeed(), slowTarget); // the first blocks start at the target
    EXPECT_FLOAT_EQ(slowTarget, 217.6f / 48000.0f);
    rig.fx.setParameter(RotaryRow::speed, RotaryRow::fastSpeed);
    EXPECT_FLOAT_EQ(rig.fx.getHornTarget(), 1669.12f / 48000.0f);
    const float before = rig.fx.getHornSpeed();
    rig.run(in, out); // 32 control updates
    EXPECT_NEAR(rig.fx.getHornSpeed() - before, 32.0f * 22000.0f / (48000.0f * 48000.0f), 1e-7f);
}

TEST(RotarySpeaker, MixWidthAndModelsShapeTheOutput)
{
    Stereo in(48000);
    fillNoise(in, 0.5f, 9);
    {
        RotaryRig rig;
        rig.prepareWith(std::pair{RotaryRow::mix, 0.0f});
        Stereo out(in.left.size());
        rig.run(in, out);
        EXPECT_EQ(out.left, in.left);
        EXPECT_EQ(out.right, in.right);
    }
    {
        RotaryRig rig;
        rig.prepareWith(std::pair{RotaryRow::width, 0.0f});
        EXPECT_FLOAT_EQ(rig.fx.getWidthFactor(), 0.5f);
        Stereo out(in.left.size());
        Stereo same = in;
        same.right = same.left; // equal inputs: the dry parts match too
        rig.run(same, out);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            ASSERT_NEAR(out.left[i], out.right[i], 1e-6f) << i;
    }
    Stereo a(in.left.size()), b(in.left.size());
    RotaryRig modelA, modelB;
    modelB.prepareWith(std::pair{RotaryRow::model, 1.0f});
    modelA.run(in, a);
    modelB.run(in, b);
    EXPECT_TRUE(allFinite(b));
    EXPECT_NE(a.left, b.left);
    EXPECT_LT(peakOf(b), 10.0f);
}

TEST(RotarySpeaker, BalanceRowReadsAsTwoShares)
{
    RotaryRig rig;
    const auto* type = rig.fx.getParameterInfo(RotaryRow::balance)->type;
    const struct
    {
        float n;
        const char* text;
    } cases[] = {{0.0f, "100:0"}, {0.5f, "50:50"}, {1.0f, "0:100"}, {0.25f, "75:25"}};
    for (const auto& c : cases)
    {
        char text[32] = {};
        type->getValueText(text, sizeof text, c.n);
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(type->getKind(), 1);
    EXPECT_EQ(rig.fx.getCount(0), 9);
    EXPECT_EQ(rig.fx.getCount(1), 12);
}

TEST(RotarySpeaker, LowRatesStayStable)
{
    // Below about 16 kHz the horn path's rate formulas would leave their filters' stable range.
    for (float rate : {8000.0f, 11025.0f, 16000.0f})
        for (float model : {0.0f, 1.0f})
        {
            RotaryRig rig(rate);
            rig.prepareWith(std::pair{RotaryRow::model, model}, std::pair{RotaryRow::xover, 1.0f}, std::pair{RotaryRow::drive, 1.0f});
            Stereo in(static_cast<std::size_t>(rate) * 2), out(in.left.size());
            fillNoise(in, 1.0f);
            rig.run(in, out);
            EXPECT_TRUE(allFinite(out)) << rate << " model " << model;
            EXPECT_LT(peakOf(out), 20.0f) << rate << " model " << model;
        }
}

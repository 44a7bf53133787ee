#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/stereo/FrequencyShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <utility>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
struct ShifterRig
{
    ShifterRig()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    void run(Stereo& in, Stereo& out)
    {
        std::uint64_t flags = 0;
        for (std::int64_t done = 0; done < static_cast<std::int64_t>(in.left.size()); done += 512)
            fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, in.left.size() - done), &flags, done);
    }
    xvStreamInfo info;
    FrequencyShifter fx{nullptr, nullptr};
};

/** Amplitude of hz in x from frame start on (a single-bin correlation). */
float levelAt(const std::vector<float>& x, float hz, std::size_t start = 12000)
{
    double re = 0.0, im = 0.0;
    for (std::size_t i = start; i < x.size(); ++i)
    {
        const double w = 6.283185307179586 * hz * static_cast<double>(i) / 48000.0;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return static_cast<float>(2.0 * std::sqrt(re * re + im * im) / static_cast<double>(x.size() - start));
}

/** Exp value 0.01 x 10^(6 n) = hz. */
float freqNormalised(float hz) { return std::log10(hz / 0.01f) / 6.0f; }
} // namespace

TEST(FrequencyShifter, ShiftsEachModeTheRightWay)
{
    const struct
    {
        const char* what;
        float mode;
        float leftHz, rightHz; // where 1000 Hz lands, shifted by 100 Hz
    } cases[] = {
        {"Up", 0.0f, 1100.0f, 1100.0f},
        {"Down", 1.0f / 3.0f, 900.0f, 900.0f},
        {"Stereo: left down, right up", 1.0f, 900.0f, 1100.0f},
    };
    for (const auto& c : cases)
    {
        ShifterRig rig;
        rig.fx.setParameter(0, c.mode);
        rig.fx.setParameter(1, freqNormalised(100.0f));
        rig.fx.setStreamInfo(&rig.info);
        Stereo in(48000), out(48000);
        V3Test::Effects::fillSine(in, 1000.0f, 48000.0f);
        rig.run(in, out);
        const float mirrorL = 2000.0f - c.leftHz, mirrorR = 2000.0f - c.rightHz;
        EXPECT_GT(levelAt(out.left, c.leftHz), 0.4f) << c.what;
        EXPECT_LT(levelAt(out.left, mirrorL), 0.02f) << c.what << ": the other sideband";
        EXPECT_GT(levelAt(out.right, c.rightHz), 0.4f) << c.what;
        EXPECT_LT(levelAt(out.right, mirrorR), 0.02f) << c.what;
        EXPECT_LT(levelAt(out.left, 1000.0f), 0.02f) << c.what << ": the carrier leaks";
    }

    ShifterRig ring;
    ring.fx.setParameter(0, 2.0f / 3.0f);
    ring.fx.setParameter(1, freqNormalised(100.0f));
    ring.fx.setStreamInfo(&ring.info);
    Stereo in(48000), out(48000);
    V3Test::Effects::fillSine(in, 1000.0f, 48000.0f);
    ring.run(in, out);
    EXPECT_NEAR(levelAt(out.left, 900.0f), 0.5f, 0.02f) << "Up & Down: both sidebands";
    EXPECT_NEAR(levelAt(out.left, 1100.0f), 0.5f, 0.02f);
}

TEST(FrequencyShifter, MixZeroAddsOnlyTheOffsetAndTinyShiftsStandStill)
{
    ShifterRig rig;
    rig.fx.setParameter(3, 0.0f);
    rig.fx.setStreamInfo(&rig.info);
    Stereo in(2048), out(2048);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    rig.run(in, out);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_EQ(out.left[i], in.left[i] + 1e-8f) << i;

    ShifterRig slow;
    slow.fx.setParameter(1, 0.0f); // 0.01 Hz: r = 4.2e-7, below 2e-6
    EXPECT_EQ(slow.fx.getIncrement(), 0);
    slow.run(in, out);
    EXPECT_EQ(slow.fx.getPhase(), 0);
    slow.fx.setParameter(1, 1.0f); // 10 kHz at 48 kHz: r = 0.4167
    EXPECT_NEAR(slow.fx.getIncrement(), 2.0 * 10000.0 / 48000.0 * 2147483648.0, 1000.0);
}

TEST(FrequencyShifter, ModeChangeWaitsForTheMixToFadeOut)
{
    ShifterRig rig;
    Stereo in(512), out(512);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    rig.run(in, out);
    rig.fx.setParameter(0, 1.0f / 3.0f); // "Down"
    rig.run(in, out);
    EXPECT_EQ(rig.fx.getActiveMode(), FrequencyShifter::up) << "switched before the fade";
    EXPECT_LT(rig.fx.getMix(), 1.0f);
    // Frame by frame, so the mix is read on the frame the mode changes (it rises from there).
    Stereo frameIn(1), frameOut(1);
    int frames = 0;
    while (rig.fx.getActiveMode() != FrequencyShifter::down && frames < 512000)
    {
        EXPECT_GE(rig.fx.getMix(), 0.0f);
        frameIn.left[0] = in.left[static_cast<std::size_t>(frames % 512)];
        frameIn.right[0] = in.right[static_cast<std::size_t>(frames % 512)];
        rig.run(frameIn, frameOut);
        ++frames;
    }
    EXPECT_EQ(rig.fx.getActiveMode(), FrequencyShifter::down);
    EXPECT_LT(rig.fx.getMix(), 0.02f);
    for (int b = 0; b < 400; ++b)
        rig.run(in, out);
    EXPECT_NEAR(rig.fx.getMix(), 1.0f, 1e-3f) << "the mix fades back in";
}

TEST(FrequencyShifter, FeedbackStaysBounded)
{
    ShifterRig rig;
    rig.fx.setParameter(2, 1.0f);
    rig.fx.setStreamInfo(&rig.info);
    Stereo in(48000, 1.5f), out(48000);
    rig.run(in, out);
    for (std::size_t i = 0; i < out.left.size(); ++i)
        ASSERT_LE(std::fabs(out.left[i]), 2.0f + 1e-6f) << i;
}

namespace
{
/** The two outputs' phasors (least squares over the second half) for a sine of hz through a pair. */
std::pair<std::complex<double>, std::complex<double>> pairPhasors(HilbertPair pair, double hz, double rate)
{
    const auto n = static_cast<std::size_t>(1.5 * rate);
    double cc = 0.0, ss = 0.0, cs = 0.0, ac = 0.0, as = 0.0, bc = 0.0, bs = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double w = 6.283185307179586 * hz * static_cast<double>(i) / rate;
        FrequencyShifter::stepHilbertPair(pair, static_cast<float>(std::sin(w)));
        if (i < n / 3)
            continue;
        const double c = std::cos(w), s = std::sin(w);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        ac += pair.outputA * c;
        as += pair.outputA * s;
        bc += pair.outputB * c;
        bs += pair.outputB * s;
    }
    const double det = cc * ss - cs * cs;
    const auto phasor = [&](double yc, double ys) { return std::complex<double>((ys * cc - yc * cs) / det, (yc * ss - ys * cs) / det); };
    return {phasor(ac, as), phasor(bc, bs)};
}
} // namespace

TEST(FrequencyShifter, HilbertPairKeepsItsBandInHzAtEveryRate)
{
    // 44.1 kHz keeps its coefficients, bit for bit.
    HilbertPair table, designed;
    table.reset();
    designed.design(44100.0);
    EXPECT_EQ(designed.sectionsA, 6);
    EXPECT_EQ(designed.sectionsB, 6);
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(designed.coefficientsA[k], table.coefficientsA[k]);
        EXPECT_EQ(designed.coefficientsB[k], table.coefficientsB[k]);
    }
    // At 44.1 kHz the outputs are 90 degrees apart within 0.12 degrees from about 40 Hz up;
    // the design for another rate holds them there within 0.1 degrees (the table itself at
    // 192 kHz is off by degrees below 300 Hz), at equal levels.
    const struct
    {
        double rate;
        int sections;
    } cases[] = {{22050.0, 5}, {48000.0, 6}, {88200.0, 7}, {96000.0, 7}, {176400.0, 8}, {192000.0, 8}};
    for (const auto& c : cases)
    {
        HilbertPair pair;
        pair.design(c.rate);
        EXPECT_EQ(pair.sectionsA, c.sections) << c.rate;
        EXPECT_EQ(pair.sectionsB, c.sections) << c.rate;
        for (double hz : {50.0, 100.0, 1000.0, 8000.0, 0.5 * c.rate - 100.0})
        {
            const auto [a, b] = pairPhasors(pair, hz, c.rate);
            const double degrees = std::arg(a / b) * 57.29577951308232;
            EXPECT_NEAR(degrees, -90.0, 0.1) << c.rate << " Hz, tone at " << hz;
            EXPECT_NEAR(std::abs(a), 1.0, 1e-3) << c.rate << " Hz, tone at " << hz;
            EXPECT_NEAR(std::abs(b), 1.0, 1e-3) << c.rate << " Hz, tone at " << hz;
        }
    }
}

TEST(FrequencyShifter, HilbertPairKeepsItsPhaseInSecondsAtEveryRate)
{
    // The shifter's feedback passes the pair and waits a sample, so where its loop comes round
    // (and how long it rings) follows chain A's phase with that sample. The elliptic design for
    // the rate kept the band but not this phase (at 100 Hz its delay was 12 % longer at
    // 22.05 kHz and 10 % shorter at 96 kHz), and a chain of an odd count turns it by 180 degrees.
    const auto loopPhase = [](double rate, double hz) {
        HilbertPair pair;
        pair.design(rate);
        const std::complex<double> a = pairPhasors(pair, hz, rate).first * std::polar(1.0, -6.283185307179586 * hz / rate);
        return a;
    };
    for (double rate : {22050.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        for (double hz : {20.0, 50.0, 100.0, 300.0, 1000.0, 3000.0})
        {
            const double degrees = std::arg(loopPhase(rate, hz) / loopPhase(44100.0, hz)) * 57.29577951308232;
            EXPECT_NEAR(degrees, 0.0, 5.0) << rate << " Hz, tone at " << hz;
        }
}

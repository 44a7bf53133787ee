#include "dsp/synths/modernanalog/ModernAnalogV2OscillatorUnit.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace modernAnalogV2OscillatorUnitTest
{
using Unit = Olvex::J5M::ModernAnalogV2OscillatorUnit;

Unit::StartSettings settings(int item, int oversampling, float fs = 48000.0f)
{
    Unit::StartSettings s;
    s.item = item;
    s.oversampling = oversampling;
    s.sampleRate = fs;
    return s;
}

void setDefaults(Unit& u, float p1 = 1.0f)
{
    u.setP1(p1);
    u.setP2(0.5f);
    u.setP3(0.0f);
    u.setP4(0.0f);
    u.setP5(0.0f);
    u.setP6(0.0f);
    u.setSubCutoff(2000.0f);
}

// Frequency from the mean distance of upward zero crossings (linearly interpolated).
double measureFrequency(const std::vector<float>& x, double fs)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    return crossings > 0 ? fs * crossings / (last - first) : 0.0;
}

// Period by autocorrelation within 0.8..1.25 of the expected one, refined by a parabola.
double measureByCorrelation(const std::vector<float>& x, double fs, double expected)
{
    const int lo = static_cast<int>(fs / expected * 0.8), hi = static_cast<int>(fs / expected * 1.25);
    std::vector<double> r(static_cast<std::size_t>(hi + 2), 0.0);
    const std::size_t n = x.size() - static_cast<std::size_t>(hi) - 2;
    int best = lo;
    for (int lag = lo - 1; lag <= hi + 1; ++lag)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            sum += static_cast<double>(x[i]) * x[i + static_cast<std::size_t>(lag)];
        r[static_cast<std::size_t>(lag)] = sum;
        if (lag >= lo && lag <= hi && sum > r[static_cast<std::size_t>(best)])
            best = lag;
    }
    const double a = r[static_cast<std::size_t>(best - 1)], b = r[static_cast<std::size_t>(best)],
                 c = r[static_cast<std::size_t>(best + 1)];
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return fs / (best + shift);
}

TEST(ModernAnalogV2OscillatorUnit, EveryBasicTypeAndFactorKeepsItsPitch)
{
    for (int item = 0; item <= 8; ++item)
        for (int n : {1, 2, 4})
        {
            Unit u;
            EXPECT_EQ(u.start(settings(item, n)), n);
            setDefaults(u, 0.5f);
            std::vector<float> mono;
            Unit::Outputs o;
            for (int i = 0; i < 14400; ++i)
            {
                u.render(220.0f, nullptr, nullptr, nullptr, nullptr, o);
                ASSERT_TRUE(std::isfinite(o.mono));
                ASSERT_LT(std::fabs(o.mono), 4.0f);
                if (i >= 4800)
                    mono.push_back(o.mono);
            }
            const double f = measureByCorrelation(mono, 48000.0, 220.0);
            EXPECT_LT(std::fabs(1200.0 * std::log2(f / 220.0)), 5.0) << "item " << item << " N " << n << " " << f;
        }
}

TEST(ModernAnalogV2OscillatorUnit, RendersSilenceBeforeItsFirstStart)
{
    Unit u;
    u.setSubCutoff(1000.0f);
    u.setRingCutoff(1000.0f);
    Unit::Outputs o;
    o.mono = o.sub = 5.0f;
    u.render(440.0f, nullptr, nullptr, nullptr, nullptr, o);
    EXPECT_EQ(o.mono, 0.0f);
    EXPECT_EQ(o.sub, 0.0f);
    u.start(settings(0, 2));
    setDefaults(u);
    for (int i = 0; i < 100; ++i)
    {
        u.render(440.0f, nullptr, nullptr, nullptr, nullptr, o);
        ASSERT_TRUE(std::isfinite(o.mono) && std::isfinite(o.sub));
    }
}

TEST(ModernAnalogV2OscillatorUnit, OversamplingByItem)
{
    const struct
    {
        int item, requested, effective;
    } cases[] = {{0, 4, 4}, {8, 2, 2}, {10, 4, 2}, {11, 2, 1}, {11, 1, 1}, {9, 4, 1}, {12, 4, 1}, {19, 4, 1}};
    for (const auto& c : cases)
    {
        Unit u;
        EXPECT_EQ(u.start(settings(c.item, c.requested)), c.effective) << "item " << c.item;
    }
}

TEST(ModernAnalogV2OscillatorUnit, FmDepthZeroAndLimits)
{
    const float source[4] = {0.9f, -0.9f, 0.5f, 1.0f};
    Unit::Outputs o;
    for (int mode : {1, 2})
    {
        Unit u;
        auto s = settings(0, 4);
        s.fmMode = mode;
        u.start(s);
        setDefaults(u);
        u.setFm(0.0f, 0.0f);
        u.render(330.0f, nullptr, nullptr, source, nullptr, o);
        EXPECT_NEAR(u.getLastFrequency(), 330.0f, 330.0f * 2e-4f) << "depth 0 leaves the frequency, mode " << mode;

        u.setFm(1.0f, 5.0f); // a large offset drives the frequency far up
        for (int i = 0; i < 48000; ++i)
            u.render(10000.0f, nullptr, nullptr, source, nullptr, o);
        EXPECT_EQ(u.getLastFrequency(), 20000.0f) << "mode " << mode;
        u.setFm(1.0f, -5.0f);
        for (int i = 0; i < 48000; ++i)
            u.render(10.0f, nullptr, nullptr, source, nullptr, o);
        EXPECT_EQ(u.getLastFrequency(), 1.0f) << "mode " << mode;
    }
    Unit plain;
    plain.start(settings(0, 1));
    setDefaults(plain);
    plain.render(30000.0f, nullptr, nullptr, source, nullptr, o);
    EXPECT_EQ(plain.getLastFrequency(), 30000.0f) << "without FM the frequency is used unchanged";
}

TEST(ModernAnalogV2OscillatorUnit, WideGivesOppositeChannels)
{
    Unit u;
    u.start(settings(1, 2));
    setDefaults(u, 0.6f);
    Unit::Outputs o;
    for (int i = 0; i < 2000; ++i)
    {
        u.render(440.0f, nullptr, nullptr, nullptr, nullptr, o);
        ASSERT_EQ(o.left, o.mono);
        ASSERT_EQ(o.right, -o.mono);
    }
}

TEST(ModernAnalogV2OscillatorUnit, SubSquaresDivideTheMainPeriod)
{
    const struct
    {
        int shape;
        double divisor;
    } cases[] = {{Unit::squr1, 2.0}, {Unit::squr2, 4.0}, {Unit::pulse1, 2.0}, {Unit::pulse2, 4.0},
                 {Unit::sine1, 2.0}, {Unit::sine2, 4.0}};
    for (const auto& c : cases)
        for (int item : {0, 1})
        {
            Unit u;
            auto s = settings(item, 4);
            s.subShape = c.shape;
            u.start(s);
            setDefaults(u);
            std::vector<float> sub;
            Unit::Outputs o;
            for (int i = 0; i < 96000; ++i)
            {
                u.render(400.0f, nullptr, nullptr, nullptr, nullptr, o);
                ASSERT_TRUE(std::isfinite(o.sub));
                if (i >= 9600)
                    sub.push_back(o.sub);
            }
            EXPECT_NEAR(measureFrequency(sub, 48000.0), 400.0 / c.divisor, 0.5) << "shape " << c.shape << " item " << item;
        }
}

TEST(ModernAnalogV2OscillatorUnit, HardSyncFollowsTheThreshold)
{
    // The master wraps once per 100 samples; the slave runs slower.
    for (const auto& [amount, expectJumps] : {std::pair{0.0f, true}, std::pair{1.0f, false}})
    {
        Unit master, slave;
        master.start(settings(0, 1));
        slave.start(settings(0, 1));
        setDefaults(master);
        setDefaults(slave);
        slave.setSoftSync(amount);
        Unit::Outputs o;
        Unit::SyncReport report;
        int jumps = 0;
        for (int i = 0; i < 1000; ++i)
        {
            master.render(480.0f, nullptr, &report, nullptr, nullptr, o);
            const float before = slave.getPhase();
            slave.render(300.0f, &report, nullptr, nullptr, nullptr, o);
            if (report.index >= 0)
            {
                EXPECT_NEAR(report.phase, master.getPhase(), 1e-6f);
                if (std::fabs(slave.getPhase() - report.phase) < 1e-6f && std::fabs(slave.getPhase() - before) > 0.01f)
                    ++jumps;
            }
        }
        if (expectJumps)
            EXPECT_GE(jumps, 9) << "threshold 0 syncs at every master wrap";
        else
            EXPECT_EQ(jumps, 0) << "a threshold of 0.995 is never reached by a slower slave here";
    }
}

TEST(ModernAnalogV2OscillatorUnit, RingNoiseAndPostSineStayBoundedWithoutAllocation)
{
    Unit a, b;
    auto s = settings(0, 4);
    s.noise = true;
    s.postSine = true;
    for (int colour = 0; colour < 4; ++colour)
    {
        s.noiseColour = colour;
        a.start(s);
        b.start(settings(7, 4));
        setDefaults(a, 0.5f);
        setDefaults(b);
        b.setRingCutoff(5000.0f);
        Unit::Outputs oa, ob;
        V3Test::AllocationCounter counter;
        float peakRing = 0.0f;
        for (int i = 0; i < 20000; ++i)
        {
            a.render(220.0f, nullptr, nullptr, nullptr, nullptr, oa);
            b.render(330.0f, nullptr, nullptr, a.internalSamples(), a.internalSamples(), ob);
            ASSERT_TRUE(std::isfinite(oa.noise) && std::fabs(oa.noise) < 4.0f) << "colour " << colour;
            ASSERT_LE(std::fabs(oa.postSine), 1.01f);
            peakRing = std::max(peakRing, std::fabs(ob.ring));
        }
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_GT(peakRing, 0.1f);
        EXPECT_LT(peakRing, 4.0f);
    }
}
} // namespace modernAnalogV2OscillatorUnitTest

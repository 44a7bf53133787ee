#include "dsp/blocks/filters/DjFilterBank.h"
#include "tests/dsp/blocks/BlockTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using Olvex::J5M::DjFilterBank;
using Olvex::J5M::TwoChannelBiquad;

namespace
{
constexpr float rate = 44100.0f;

/** Runs the bank over frames of a stereo signal (in place) and answers the output peak of the last quarter. */
float run(DjFilterBank& bank, std::vector<float>& left, std::vector<float>& right)
{
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    for (std::size_t start = 0; start < left.size(); start += 256)
    {
        const auto n = static_cast<std::int64_t>(std::min<std::size_t>(256, left.size() - start));
        const float* i2[2] = {in[0] + start, in[1] + start};
        float* o2[2] = {out[0] + start, out[1] + start};
        bank.process(i2, o2, n);
    }
    float peak = 0.0f;
    for (std::size_t i = left.size() * 3 / 4; i < left.size(); ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    return peak;
}

std::vector<float> sine(double f, std::size_t n, double amplitude = 0.5)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979 * f * static_cast<double>(i) / rate));
    return v;
}

bool sameCoefficients(const TwoChannelBiquad& a, const TwoChannelBiquad& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}
} // namespace

TEST(DjFilterBank, TablesAndLookup)
{
    EXPECT_EQ(DjFilterBank::cutoffTable[0], 60.0f);
    EXPECT_EQ(DjFilterBank::cutoffTable[64], 1094.0f);
    EXPECT_EQ(DjFilterBank::cutoffTable[127], 20000.0f);
    for (int i = 0; i < 127; ++i)
        EXPECT_NEAR(DjFilterBank::cutoffTable[i], std::round(60.0 * std::pow(1.04641, i)), 1.0) << i;
    EXPECT_NEAR(DjFilterBank::lookup(DjFilterBank::qualityTable, 16, 1.0f), 3.0f, 1e-4f);
    EXPECT_EQ(DjFilterBank::lookup(DjFilterBank::qualityTable, 16, 0.0f), 0.7f);
    EXPECT_EQ(DjFilterBank::lookup(DjFilterBank::cutoffTable, 128, 0.5f), 1094.0f);
    EXPECT_EQ(DjFilterBank::lookup(DjFilterBank::cutoffTable, 128, -3.0f), 60.0f) << "index kept inside the table";
    EXPECT_EQ(DjFilterBank::lookup(DjFilterBank::cutoffTable, 128, 7.0f), 20000.0f);
}

TEST(DjFilterBank, CentrePassesTheInputOnceWetHasSettled)
{
    DjFilterBank bank;
    bank.init();
    EXPECT_TRUE(bank.isBypassed());
    auto noise = V3Test::whiteNoise(1024);
    auto left = noise, right = noise;
    run(bank, left, right);
    EXPECT_EQ(left, noise);

    // Out to a low-pass and back to the centre: once wet has settled at 0 the signal is untouched again.
    bank.setPosition(0.2f);
    auto l2 = V3Test::whiteNoise(44100), r2 = l2;
    run(bank, l2, r2);
    bank.setPosition(0.5f);
    EXPECT_TRUE(bank.isBypassed());
    auto l3 = V3Test::whiteNoise(44100, 7), r3 = l3;
    const auto reference = l3;
    run(bank, l3, r3);
    EXPECT_TRUE(bank.getWet().isSettled());
    EXPECT_EQ(std::vector<float>(l3.end() - 1000, l3.end()), std::vector<float>(reference.end() - 1000, reference.end()));
}

TEST(DjFilterBank, BottomOfTheKnobMutesUnlessKeepGain)
{
    for (bool keep : {false, true})
    {
        DjFilterBank bank;
        bank.init();
        bank.setKeepGain(keep);
        bank.setPosition(0.0f);
        auto left = sine(40.0, 44100), right = left;
        const float peak = run(bank, left, right);
        EXPECT_EQ(bank.getLowPassCutoff(), 60.0f);
        EXPECT_EQ(bank.getRoutine(), DjFilterBank::Routine::lowPass);
        if (keep)
            EXPECT_GT(peak, 0.3f) << "a 40 Hz sine through a 60 Hz low-pass stays audible";
        else
            EXPECT_EQ(peak, 0.0f) << "muted";
    }
}

TEST(DjFilterBank, HighPassGlidesToTheTableEntryIn200Ms)
{
    DjFilterBank bank;
    bank.init();
    bank.setPosition(0.75f);
    EXPECT_EQ(bank.getRoutine(), DjFilterBank::Routine::bothFilters) << "the low/high mix still moves";
    std::vector<float> left(static_cast<std::size_t>(0.2f * rate) - 1, 0.0f), right = left;
    run(bank, left, right);
    EXPECT_LT(bank.getHighPassPosition(), 0.5f) << "one frame before the end of the glide";
    std::vector<float> one(1, 0.0f), two(1, 0.0f);
    run(bank, one, two);
    EXPECT_EQ(bank.getHighPassPosition(), 0.5f);
    EXPECT_EQ(bank.getHighPassCutoff(), 1094.0f) << "table entry 64";
    EXPECT_EQ(bank.getRoutine(), DjFilterBank::Routine::highPass);

    // The glide is on the table's scale: a 200 Hz sine is cut, a 5 kHz one passes.
    auto low = sine(200.0, 20000), lowR = low;
    EXPECT_LT(run(bank, low, lowR), 0.05f);
    auto high = sine(5000.0, 20000), highR = high;
    EXPECT_NEAR(run(bank, high, highR), 0.5f, 0.03f);
}

TEST(DjFilterBank, ResonanceOneSelectsQualityThree)
{
    DjFilterBank bank;
    bank.init();
    bank.setResonance(1.0f);
    EXPECT_NEAR(bank.getQ(), 3.0f, 1e-4f);
    TwoChannelBiquad expected;
    DjFilterBank::design(expected, true, bank.getHighPassCutoff(), bank.getQ(), rate);
    EXPECT_TRUE(sameCoefficients(expected, bank.getHighPassFilter()));
    bank.setResonance(0.0f);
    EXPECT_EQ(bank.getQ(), 0.7f);
}

// The top of the knob mutes the high-pass side, and keeps muting after the glide's updates;
// with keepGain it stays at 0.7.
TEST(DjFilterBank, TopOfTheKnobMutesOrHoldsSevenTenths)
{
    for (bool keep : {false, true})
    {
        DjFilterBank bank;
        bank.init();
        bank.setKeepGain(keep);
        bank.setPosition(1.0f);
        auto left = sine(15000.0, 44100), right = left;
        const float peak = run(bank, left, right);
        EXPECT_EQ(bank.getOutputGain().value(), keep ? 0.7f : 0.0f);
        if (!keep)
            EXPECT_EQ(peak, 0.0f);
        else
            EXPECT_GT(peak, 0.05f) << "a 15 kHz sine through the 17.4 kHz high-pass at 0.7";
        bank.setPosition(0.9f);
        auto l2 = sine(15000.0, 44100), r2 = l2;
        EXPECT_GT(run(bank, l2, r2), 0.3f) << "below the top the gain comes back";
    }
}

// A cutoff that changes while the bank is muted must be designed once the gain returns, also
// when the last step of the glide is the one that changed it.
TEST(DjFilterBank, CutoffChangedWhileMutedIsDesignedWhenTheGainReturns)
{
    DjFilterBank bank;
    bank.init();
    bank.setPosition(0.0f);
    std::vector<float> left(44100, 0.0f), right = left;
    run(bank, left, right);
    ASSERT_EQ(bank.getOutputGain().value(), 0.0f);

    bank.setPosition(0.002f); // the table index moves to 1 (63 Hz) only on the glide's last steps
    std::vector<float> l2(44100, 0.0f), r2 = l2;
    run(bank, l2, r2);
    EXPECT_EQ(bank.getLowPassCutoff(), 63.0f);
    TwoChannelBiquad expected;
    DjFilterBank::design(expected, false, 63.0f, bank.getQ(), rate);
    EXPECT_TRUE(sameCoefficients(expected, bank.getLowPassFilter())) << "designed for 63 Hz, not left at 60 Hz";
    EXPECT_EQ(bank.getOutputGain().value(), 1.0f);
}

TEST(DjFilterBank, SwitchingSidesCrossfadesWithoutAJump)
{
    DjFilterBank bank;
    bank.init();
    bank.setPosition(0.3f);
    auto left = sine(1000.0, 44100, 0.3), right = left;
    run(bank, left, right);
    bank.setPosition(0.7f);
    auto l2 = sine(1000.0, 8820, 0.3), r2 = l2;
    run(bank, l2, r2);
    float worst = 0.0f;
    for (std::size_t i = 1; i < l2.size(); ++i)
        worst = std::max(worst, std::fabs(l2[i] - l2[i - 1]));
    EXPECT_LT(worst, 0.3f * 2.0f * 3.14159265f * 1000.0f / rate * 2.5f) << "no step beyond a few times the sine's own slope";
}

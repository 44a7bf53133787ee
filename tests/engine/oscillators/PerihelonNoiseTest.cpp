#include "engine/oscillators/PerihelonNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace Znt::Osc::Perihelon;

namespace
{
/** The generator's sequence written out independently: 64-bit LCG from 568731, the upper 16 bits
    of the low 32 as a signed value over 32768. */
std::vector<float> referenceDraws(int count)
{
    std::uint64_t state = 568731;
    std::vector<float> draws;
    for (int i = 0; i < count; ++i)
    {
        state = state * 1664525ull + 1013904223ull;
        draws.push_back(static_cast<float>(static_cast<long>((state % 4294967296ull) / 65536) - 32768) / 32768.0f);
    }
    return draws;
}

double lagOneCorrelation(const std::vector<float>& x)
{
    double num = 0.0, den = 0.0;
    for (std::size_t i = 1; i < x.size(); ++i)
    {
        num += static_cast<double>(x[i]) * x[i - 1];
        den += static_cast<double>(x[i]) * x[i];
    }
    return num / den;
}

std::vector<float> draw(int color, int count)
{
    NoiseState state;
    std::vector<float> out;
    for (int i = 0; i < count; ++i)
        out.push_back(nextNoise(state, color));
    return out;
}
} // namespace

TEST(PerihelonNoise, WhiteFollowsTheGeneratorSequenceFromItsSeed)
{
    const std::vector<float> reference = referenceDraws(1000);
    NoiseState state;
    for (float expected : reference)
    {
        const float y = nextNoise(state, whiteNoise);
        ASSERT_EQ(y, expected * 0.999f);
        ASSERT_TRUE(y >= -1.0f && y < 1.0f);
    }
}

TEST(PerihelonNoise, UnknownColourGivesSilenceWithoutDrawing)
{
    NoiseState state;
    for (int color : {3, -1, 100})
        EXPECT_EQ(nextNoise(state, color), 0.0f) << color;
    EXPECT_EQ(nextNoise(state, whiteNoise), referenceDraws(1)[0] * 0.999f);
}

TEST(PerihelonNoise, PinkAndRedFollowTheirFormulas)
{
    const std::vector<float> d = referenceDraws(6);
    NoiseState state;
    // pink: three filtered draws plus a fourth
    const float p0 = 0.099046f * d[0], p1 = 0.2965164f * d[1], p2 = 1.0526913f * d[2];
    EXPECT_FLOAT_EQ(nextNoise(state, pinkNoise), p0 + p1 + p2 + 0.1848f * d[3]);
    // red: a step of a tenth of a draw
    EXPECT_FLOAT_EQ(nextNoise(state, redNoise), 0.1f * d[4]);
    EXPECT_FLOAT_EQ(nextNoise(state, redNoise), 0.1f * d[4] + 0.1f * d[5]);
}

TEST(PerihelonNoise, RedNeverLeavesUnitRange)
{
    NoiseState state;
    state.red = 0.98f;
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < 2000000; ++i)
    {
        const float y = nextNoise(state, redNoise);
        ASSERT_TRUE(y >= -1.0f && y <= 1.0f) << i;
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
    }
    // it wanders across the whole range rather than sticking at a bound
    EXPECT_LT(lowest, -0.9f);
    EXPECT_GT(highest, 0.9f);
}

TEST(PerihelonNoise, ColoursDifferInSpectrum)
{
    // white is uncorrelated from sample to sample; pink and red are dominated by low frequencies
    EXPECT_LT(std::abs(lagOneCorrelation(draw(whiteNoise, 100000))), 0.02);
    EXPECT_GT(lagOneCorrelation(draw(pinkNoise, 100000)), 0.5);
    EXPECT_GT(lagOneCorrelation(draw(redNoise, 100000)), 0.95);
}

TEST(PerihelonNoise, EachStateDrawsItsOwnSequence)
{
    // Drawing from one voice's state does not advance another's, on this thread or any other:
    // every new state starts at the seed.
    NoiseState mainState;
    for (int i = 0; i < 500; ++i)
        nextNoise(mainState, pinkNoise);
    std::vector<float> fromThread;
    std::thread worker([&] { fromThread = draw(whiteNoise, 100); });
    worker.join();
    const std::vector<float> here = draw(whiteNoise, 100);
    const std::vector<float> reference = referenceDraws(100);
    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        EXPECT_EQ(fromThread[i], reference[i] * 0.999f) << i;
        EXPECT_EQ(here[i], reference[i] * 0.999f) << i;
    }
}

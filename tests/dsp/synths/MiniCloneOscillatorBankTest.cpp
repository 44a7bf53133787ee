#include "dsp/synths/MiniCloneOscillatorBank.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

using Olvex::J5M::MiniCloneOscillatorBank;

namespace
{
using Lanes = std::array<float, 4>;

/** Runs the bank for count samples and returns each sample's selected lane outputs. */
std::vector<Lanes> run(MiniCloneOscillatorBank& bank, const Lanes& increment, int count, Lanes shift = {})
{
    std::vector<Lanes> out(static_cast<std::size_t>(count));
    alignas(16) float s[4] = {shift[0], shift[1], shift[2], shift[3]};
    bank.process(increment.data(), _mm_load_ps(s), count, [&](int n, __m128 v) { _mm_storeu_ps(out[static_cast<std::size_t>(n)].data(), v); });
    return out;
}

Lanes all(float x) { return {x, x, x, x}; }

/** The wave without band-limiting at phase w, for a lane of the given wave and edge. */
float naive(int wave, float w, float edge)
{
    const float tri = 4.0f * std::fabs(w - 0.5f) - 1.0f;
    const float fat = (w < 0.5f ? 0.3f : -0.2f) * (tri * tri - 1.0f) + tri;
    const float ramp = 2.0f * w - 1.0f;
    switch (wave)
    {
        case 0: return tri;
        case 1: return fat;
        case 2: return (fat - ramp) * edge + ramp;
        case 3: return ramp;
        case 4: return -ramp;
        default: return w < edge ? 1.0f : -1.0f;
    }
}

/** Distance in phase from w to the nearest of the points where the wave jumps or bends. */
float distanceToEdge(int wave, float w, float edge)
{
    std::vector<float> points = {0.0f, 1.0f};
    if (wave <= 2)
        points.push_back(0.5f);
    if (wave >= 5)
        points.push_back(edge);
    float d = 1.0f;
    for (float p : points)
        d = std::min(d, std::fabs(w - p));
    return d;
}

/** Power spectrum |X_k|² for k = 0 … n / 2 of a real signal (plain DFT). */
std::vector<double> powerSpectrum(const std::vector<float>& x)
{
    const std::size_t n = x.size();
    std::vector<double> p(n / 2 + 1);
    for (std::size_t k = 0; k < p.size(); ++k)
    {
        std::complex<double> sum;
        for (std::size_t i = 0; i < n; ++i)
            sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * i % n) / static_cast<double>(n));
        p[k] = std::norm(sum);
    }
    return p;
}
} // namespace

TEST(MiniCloneOscillatorBank, SetWaveStoresWaveEdgeAndPhaseOffset)
{
    struct Case
    {
        int wave;
        int stored;
        float edge;
        float phase;
    };
    // from a triangle lane at phase 0.1 with base edge 0.1 and edge 0.5
    const Case cases[] = {
        {0, 0, 0.5f, 0.1f},   {1, 1, 0.5f, 0.1f},   {2, 2, 0.85f, 0.1f},  {3, 3, 0.5f, 0.1f},
        {4, 4, 0.5f, 0.35f},  {5, 5, 0.585f, 0.1f}, {6, 5, 0.385f, 0.1f}, {7, 5, 0.265f, 0.1f},
        {8, 0, 0.5f, 0.1f},   {-1, 0, 0.5f, 0.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wave);
        MiniCloneOscillatorBank bank;
        for (int k = 0; k < 4; ++k)
        {
            bank.phase[k] = 0.1f;
            bank.baseEdge[k] = 0.1f;
        }
        bank.setWave(2, c.wave);
        EXPECT_EQ(bank.wave[2], c.stored);
        EXPECT_FLOAT_EQ(bank.edge[2], c.edge);
        EXPECT_FLOAT_EQ(bank.phase[2], c.phase);
        for (int k : {0, 1, 3})
        {
            EXPECT_EQ(bank.wave[k], 0);
            EXPECT_EQ(bank.edge[k], 0.5f);
            EXPECT_EQ(bank.phase[k], 0.1f);
        }
    }
}

TEST(MiniCloneOscillatorBank, SwitchingToAndFromSawMovesThePhaseByAQuarterWrapped)
{
    MiniCloneOscillatorBank bank;
    bank.phase[0] = 0.9f;
    bank.setWave(0, 4);
    EXPECT_NEAR(bank.phase[0], 0.15f, 1e-6f);
    bank.setWave(0, 4); // same offset: no move
    EXPECT_NEAR(bank.phase[0], 0.15f, 1e-6f);
    bank.setWave(0, 0);
    EXPECT_NEAR(bank.phase[0], 0.9f, 1e-6f);
    bank.setWave(0, 4);
    bank.setWave(0, 3); // saw to ramp also moves back
    EXPECT_NEAR(bank.phase[0], 0.9f, 1e-6f);
}

TEST(MiniCloneOscillatorBank, LanesOutsideTheBankChangeNothing)
{
    MiniCloneOscillatorBank bank;
    bank.setWave(-1, 4);
    bank.setWave(4, 4);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(bank.wave[k], 0);
        EXPECT_EQ(bank.phase[k], 0.0f);
    }
}

TEST(MiniCloneOscillatorBank, WaveNames)
{
    const std::pair<int, const char*> cases[] = {{0, "Tri"},    {1, "FatTri"},  {2, "HalfSaw"}, {3, "Ramp"}, {4, "Saw"},
                                                 {5, "Square"}, {6, "Pulse25"}, {7, "Pulse75"}, {8, ""},     {-1, ""}};
    for (const auto& [wave, name] : cases)
        EXPECT_EQ(MiniCloneOscillatorBank::getWaveName(wave), name) << wave;
}

// At a low pitch the corrections only touch the samples next to a jump or corner, so everywhere
// else each lane plays the plain wave at full level.
TEST(MiniCloneOscillatorBank, EveryWaveMatchesThePlainWaveAwayFromItsEdges)
{
    constexpr float c = 1.0f / 1000.0f;
    for (int first : {0, 4})
    {
        MiniCloneOscillatorBank bank;
        for (int k = 0; k < 4; ++k)
            bank.setWave(k, first + k);
        Lanes edge, phase;
        for (int k = 0; k < 4; ++k)
        {
            edge[static_cast<std::size_t>(k)] = bank.edge[k];
            phase[static_cast<std::size_t>(k)] = bank.phase[k];
        }
        const auto out = run(bank, all(c), 3000);
        for (int k = 0; k < 4; ++k)
        {
            const int wave = first + k;
            SCOPED_TRACE(MiniCloneOscillatorBank::getWaveName(wave));
            const auto lane = static_cast<std::size_t>(k);
            float w = phase[lane], lo = 10.0f, hi = -10.0f;
            int high = 0, checked = 0;
            for (const Lanes& o : out)
            {
                if (distanceToEdge(wave, w, edge[lane]) > 2.0f * c)
                {
                    ASSERT_NEAR(o[lane], naive(wave, w, edge[lane]), 1e-5f) << "phase " << w;
                    ++checked;
                }
                lo = std::min(lo, o[lane]);
                hi = std::max(hi, o[lane]);
                high += o[lane] > 0.0f ? 1 : 0;
                w += c;
                if (w >= 1.0f)
                    w -= 1.0f;
            }
            EXPECT_GT(checked, 2800);
            // the peaks are the plain wave's: the corrections neither lose level nor overshoot
            float plainLo = 10.0f, plainHi = -10.0f;
            for (int i = 0; i < 10000; ++i)
            {
                const float v = naive(wave, static_cast<float>(i) / 10000.0f, edge[lane]);
                plainLo = std::min(plainLo, v);
                plainHi = std::max(plainHi, v);
            }
            EXPECT_NEAR(hi, plainHi, 0.01f);
            EXPECT_NEAR(lo, plainLo, 0.01f);
            if (wave >= 5)
            {
                // pulse duty follows the edge
                EXPECT_NEAR(static_cast<float>(high) / 3000.0f, edge[lane], 0.003f);
            }
        }
    }
}

// Steps land at half height on the step itself and the triangle's corner is rounded by a third
// of its slope times the increment.
TEST(MiniCloneOscillatorBank, CorrectionsAtTheDiscontinuities)
{
    const auto at = [](float w, float c, float edge) {
        return MiniCloneOscillatorBank::computeWaves(_mm_set1_ps(w), _mm_set1_ps(c), _mm_set1_ps(edge));
    };
    const auto lane0 = [](__m128 v) { return _mm_cvtss_f32(v); };
    auto waves = at(0.0f, 0.1f, 0.5f);
    EXPECT_EQ(lane0(waves.pulse), 0.0f);
    EXPECT_EQ(lane0(waves.ramp), 0.0f);
    EXPECT_EQ(lane0(waves.saw), 0.0f);
    EXPECT_NEAR(lane0(waves.tri), 1.0f - 0.4f / 3.0f, 1e-6f);
    waves = at(0.5f, 0.1f, 0.5f); // the pulse's falling edge and the triangle's trough
    EXPECT_NEAR(lane0(waves.pulse), 0.0f, 1e-6f);
    EXPECT_NEAR(lane0(waves.tri), -1.0f + 0.4f / 3.0f, 1e-6f);
    // the fat triangle's falling half bends by one float step more than 0.2
    waves = at(0.75f, 0.01f, 0.5f);
    EXPECT_EQ(lane0(waves.fatTri), std::nextafter(0.2f, 1.0f));
    waves = at(0.25f, 0.01f, 0.5f);
    EXPECT_EQ(lane0(waves.fatTri), -0.3f);
    // a zero increment gives the plain waves
    waves = at(0.0f, 0.0f, 0.5f);
    EXPECT_EQ(lane0(waves.ramp), -1.0f);
    EXPECT_EQ(lane0(waves.tri), 1.0f);
}

TEST(MiniCloneOscillatorBank, OutputFieldsHoldTheLastSample)
{
    MiniCloneOscillatorBank bank;
    bank.setWave(0, 0);
    bank.setWave(1, 1);
    bank.setWave(2, 2);
    bank.setWave(3, 3);
    auto out = run(bank, all(0.013f), 77);
    EXPECT_EQ(bank.tri[0], out.back()[0]);
    EXPECT_EQ(bank.fatTri[1], out.back()[1]);
    EXPECT_EQ(bank.halfTriSaw[2], out.back()[2]);
    EXPECT_EQ(bank.ramp[3], out.back()[3]);
    EXPECT_EQ(bank.saw[3], -bank.ramp[3]);
    bank.setWave(0, 5);
    out = run(bank, all(0.013f), 5);
    EXPECT_EQ(bank.pulse[0], out.back()[0]);
}

// A 5 kHz tone at 44.1 kHz: 441 samples hold exactly 50 periods, so the true harmonics fall on
// bins 50, 100, 150 and 200 and every other bin holds folded (aliased) partials.
TEST(MiniCloneOscillatorBank, HighNotesAliasFarLessThanThePlainWaves)
{
    struct Case
    {
        int wave;
        double minAliasReductionDb; // band-limited alias energy below the plain wave's
        double maxAliasPartialDb;   // strongest alias partial against the fundamental
    };
    const Case cases[] = {{4, 12.0, -20.0}, {3, 12.0, -20.0}, {5, 12.0, -20.0}, {0, 8.0, -34.0}};
    constexpr int n = 441;
    const float c = 5000.0f / 44100.0f;
    for (const Case& tc : cases)
    {
        SCOPED_TRACE(MiniCloneOscillatorBank::getWaveName(tc.wave));
        MiniCloneOscillatorBank bank;
        bank.setWave(0, tc.wave);
        bank.phase[0] = 0.123f; // away from the sample grid
        const float edge = bank.edge[0];
        float w = bank.phase[0];
        std::vector<float> limited(n), plain(n);
        const auto out = run(bank, all(c), n);
        for (int i = 0; i < n; ++i)
        {
            limited[static_cast<std::size_t>(i)] = out[static_cast<std::size_t>(i)][0];
            plain[static_cast<std::size_t>(i)] = naive(tc.wave, w, edge);
            w += c;
            if (w >= 1.0f)
                w -= 1.0f;
        }
        const auto aliasOf = [](const std::vector<double>& p, double& strongest) {
            double sum = 0.0;
            strongest = 0.0;
            for (std::size_t k = 1; k < p.size(); ++k)
                if (k % 50 != 0 || k > 200)
                {
                    sum += p[k];
                    strongest = std::max(strongest, p[k]);
                }
            return sum;
        };
        const auto pl = powerSpectrum(limited), pp = powerSpectrum(plain);
        double strongestLimited = 0.0, strongestPlain = 0.0;
        const double aliasLimited = aliasOf(pl, strongestLimited);
        const double aliasPlain = aliasOf(pp, strongestPlain);
        EXPECT_GT(10.0 * std::log10(aliasPlain / aliasLimited), tc.minAliasReductionDb);
        EXPECT_LT(10.0 * std::log10(strongestLimited / pl[50]), tc.maxAliasPartialDb);
        // the fundamental keeps its level (within 1.5 dB of the plain wave's)
        EXPECT_NEAR(10.0 * std::log10(pl[50] / pp[50]), 0.0, 1.5);
    }
}

TEST(MiniCloneOscillatorBank, IncrementIsLimitedToHalfASampleRateAndNeverGivesNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Lanes cases[] = {{0.0f, 0.9f, nan, inf}, {1e-30f, 1e-12f, 0.5f, -0.01f}};
    for (const Lanes& increment : cases)
    {
        for (int wave = 0; wave < 8; ++wave)
        {
            MiniCloneOscillatorBank bank;
            for (int k = 0; k < 4; ++k)
                bank.setWave(k, wave);
            for (const Lanes& o : run(bank, increment, 200))
                for (float v : o)
                    ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.5f) << "wave " << wave << " value " << v;
            for (float p : bank.phase)
                ASSERT_TRUE(p >= 0.0f && p <= 1.0f);
        }
    }
    // above the limit a lane advances by exactly half a period per sample
    MiniCloneOscillatorBank bank;
    run(bank, {0.9f, inf, nan, 0.5f}, 1);
    for (float p : bank.phase)
        EXPECT_EQ(p, 0.5f);
}

TEST(MiniCloneOscillatorBank, PhaseShiftAppliesBeforeTheFirstSample)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MiniCloneOscillatorBank bank;
    for (int k = 0; k < 4; ++k)
        bank.phase[k] = 0.6f;
    run(bank, all(0.0f), 1, {0.2f, 0.5f, -0.7f, nan});
    EXPECT_NEAR(bank.phase[0], 0.8f, 1e-6f);
    EXPECT_NEAR(bank.phase[1], 0.1f, 1e-6f);
    EXPECT_NEAR(bank.phase[2], 0.9f, 1e-6f);
    EXPECT_EQ(bank.phase[3], 0.0f); // a broken shift restarts the lane instead of poisoning it
    run(bank, all(0.0f), 0, all(0.3f));
    EXPECT_NEAR(bank.phase[0], 0.8f, 1e-6f) << "an empty run changes nothing";
}

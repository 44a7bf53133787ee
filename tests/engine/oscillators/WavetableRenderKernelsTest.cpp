#include "engine/oscillators/WavetableRenderKernels.h"

#include "WavetableTestSignals.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using Znt::Osc::LaneDezipper;
using Znt::Osc::WavetableDefinition;
using Znt::Osc::WavetablePlayer;
using Znt::Osc::WavetableRenderKernels;

namespace
{
constexpr int modes[] = {0, 1, 2};
constexpr int factors[] = {1, 2, 4};

/** A frame with one full-band table of random samples: every interpolation form differs. */
std::unique_ptr<WavetableDefinition> noiseFrame(std::size_t length, unsigned seed = 1)
{
    auto d = std::make_unique<WavetableDefinition>(length, length / 2);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(length);
    for (auto& v : x)
        v = u(rng);
    d->setWaveform(x.data(), length);
    d->rebuildTables();
    return d;
}

std::unique_ptr<WavetableDefinition> cosineFrame(std::size_t length, bool noteTables)
{
    auto d = std::make_unique<WavetableDefinition>(length, 1024);
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = static_cast<float>(std::cos(2.0 * V3Test::testPi * static_cast<double>(i) / static_cast<double>(length)));
    d->setWaveform(x.data(), length);
    d->setUseNoteTables(noteTables, true);
    return d;
}

LaneDezipper settledAt(std::initializer_list<float> values)
{
    LaneDezipper d;
    std::copy(values.begin(), values.end(), d.target);
    std::copy(values.begin(), values.end(), d.current);
    d.settled = true;
    return d;
}

LaneDezipper movingTowards(std::initializer_list<float> from, std::initializer_list<float> to, float coefficient)
{
    LaneDezipper d;
    std::copy(from.begin(), from.end(), d.current);
    d.coefficient = coefficient;
    d.setTargets(std::vector<float>(to).data());
    return d;
}

/** Everything a kernel reads and writes, so one state can be replayed through several kernels. */
struct KernelState
{
    std::unique_ptr<WavetablePlayer> player = std::make_unique<WavetablePlayer>(44100.0f);
    LaneDezipper levelLeft = settledAt({0.25f, 0.5f, 0.125f, 0.0f});
    LaneDezipper levelRight = settledAt({0.5f, 0.0f, 0.25f, 0.3f});
    LaneDezipper phaseShift = settledAt({0.0f, 0.25f, 0.5f, 1.0f});
    WavetablePlayer::LaneValues detune = {1.0f, 0.9753125f, 1.0253125f, 1.01f};

    KernelState copy() const
    {
        KernelState s;
        *s.player = *player;
        s.levelLeft = levelLeft;
        s.levelRight = levelRight;
        s.phaseShift = phaseShift;
        s.detune = detune;
        return s;
    }

    struct Output
    {
        std::vector<float> left, right;
        bool result;
    };
    Output run(WavetablePlayer::RenderKernel kernel, int count)
    {
        Output o{std::vector<float>(static_cast<std::size_t>(std::max(count, 0))), std::vector<float>(static_cast<std::size_t>(std::max(count, 0))), false};
        o.result = kernel(*player, o.left.data(), o.right.data(), levelLeft, levelRight, phaseShift, detune, count);
        return o;
    }
};

//==============================================================================
// A scalar reference of the kernel family, written from the description of the sample loop.

void referenceStep(LaneDezipper& d, float* value)
{
    if (d.settled)
    {
        std::copy_n(d.target, 4, value);
        return;
    }
    bool all = true;
    for (int i = 0; i < 4; ++i)
    {
        float c = (d.target[i] - d.current[i]) * d.coefficient + d.current[i];
        c = (c + 1e-18f) - 1e-18f;
        d.current[i] = c;
        const bool settledLane = std::fabs(d.target[i] - c) <= d.threshold[i];
        d.settledMask[i] = settledLane ? 1.0f : 0.0f;
        all = all && settledLane;
        value[i] = settledLane ? d.target[i] : c;
    }
    d.settled = all;
}

float referenceInterpolate(int mode, const float* s, std::uint32_t mask, float p)
{
    const auto i = static_cast<std::uint32_t>(static_cast<std::int32_t>(p));
    const float x = p - static_cast<float>(static_cast<std::int32_t>(p));
    auto y = [&](int k) { return static_cast<double>(s[(i + static_cast<std::uint32_t>(k)) & mask]); };
    const double xd = x;
    if (mode == 0)
        return static_cast<float>(y(0) + (y(1) - y(0)) * xd);
    if (mode == 1)
        return static_cast<float>(y(0) + 0.5 * xd * ((y(1) - y(-1)) + xd * ((2 * y(-1) - 5 * y(0) + 4 * y(1) - y(2)) + xd * (3 * (y(0) - y(1)) + y(2) - y(-1)))));
    const double z = xd - 0.5, e = y(-1) + y(2), sum = y(0) + y(1);
    return static_cast<float>((0.5 * (e - sum) * z + (y(1) - y(0))) * z + (0.625 * sum - 0.125 * e));
}

struct ReferenceDecimator
{
    double r[9][4] = {};
    double process(int lane, double a, double b)
    {
        static constexpr double c0 = 0.5, c1 = 5042.0 / 16384, c3 = -1277.0 / 16384, c5 = 429.0 / 16384, c7 = -116.0 / 16384, c9 = 18.0 / 16384;
        auto* R = r;
        const double out = R[8][lane] + c9 * a;
        R[8][lane] = R[7][lane] + c7 * a;
        R[7][lane] = R[6][lane] + c5 * a;
        R[6][lane] = R[5][lane] + c3 * a;
        R[5][lane] = R[4][lane] + c1 * a;
        R[4][lane] = R[3][lane] + c1 * a + c0 * b;
        R[3][lane] = R[2][lane] + c3 * a;
        R[2][lane] = R[1][lane] + c5 * a;
        R[1][lane] = R[0][lane] + c7 * a;
        R[0][lane] = c9 * a;
        return out;
    }
};

KernelState::Output referenceRun(KernelState& s, int mode, int factor, int count)
{
    KernelState::Output o{std::vector<float>(static_cast<std::size_t>(count)), std::vector<float>(static_cast<std::size_t>(count)), true};
    auto& p = *s.player;
    const auto* table = p.getTable();
    const float L = static_cast<float>(table->length);
    ReferenceDecimator high, low; // players start cleared in these tests
    for (int n = 0; n < count; ++n)
    {
        p.smoothedIncrement = p.increment + (p.smoothedIncrement - p.increment) * p.incrementSmoothing;
        double y[4];
        double steps[4][4];
        for (int step = 0; step < factor; ++step)
        {
            float shift[4];
            referenceStep(s.phaseShift, shift);
            for (int lane = 0; lane < 4; ++lane)
            {
                steps[step][lane] = referenceInterpolate(mode, table->samples.get(), static_cast<std::uint32_t>(table->mask), shift[lane] * L + p.phase[lane]);
                p.phase[lane] += p.smoothedIncrement * s.detune[static_cast<std::size_t>(lane)];
                if (p.phase[lane] >= L)
                    p.phase[lane] -= L;
            }
        }
        for (int lane = 0; lane < 4; ++lane)
        {
            if (factor == 1)
                y[lane] = steps[0][lane];
            else if (factor == 2)
                y[lane] = high.process(lane, steps[0][lane], steps[1][lane]);
            else
            {
                const double y1 = high.process(lane, steps[0][lane], steps[1][lane]);
                const double y2 = high.process(lane, steps[2][lane], steps[3][lane]);
                y[lane] = low.process(lane, y1, y2);
            }
        }
        float gl[4], gr[4];
        referenceStep(s.levelLeft, gl);
        referenceStep(s.levelRight, gr);
        for (int lane = 0; lane < 4; ++lane)
        {
            o.left[static_cast<std::size_t>(n)] += static_cast<float>(gl[lane] * y[lane]);
            o.right[static_cast<std::size_t>(n)] += static_cast<float>(gr[lane] * y[lane]);
        }
    }
    return o;
}

KernelState playingState(const WavetableDefinition& frame, float normalizedIncrement)
{
    KernelState s;
    s.player->load(&frame, 60, normalizedIncrement);
    s.player->smoothedIncrement = 0.0f; // glide up from silence: the smoothing shows too
    return s;
}
} // namespace

TEST(WavetableRenderKernels, EveryDispatcherMatchesTheReferenceLoop)
{
    const auto frame = noiseFrame(256);
    for (int mode : modes)
        for (int factor : factors)
            for (bool movingLevels : {false, true})
                for (bool movingPhase : {false, true})
                {
                    auto s = playingState(*frame, 0.013f / static_cast<float>(factor));
                    if (movingLevels)
                        s.levelLeft = movingTowards({0, 0, 0, 0}, {0.25f, 0.5f, 0.125f, 0.0f}, 0.05f);
                    if (movingPhase)
                        s.phaseShift = movingTowards({0, 0, 0, 0}, {0.0f, 0.25f, 0.5f, 1.0f}, 0.02f);
                    auto r = s.copy();
                    const auto got = s.run(WavetableRenderKernels::select(mode, factor), 300);
                    const auto expected = referenceRun(r, mode, factor, 300);
                    ASSERT_TRUE(got.result);
                    for (std::size_t n = 0; n < 300; ++n)
                    {
                        ASSERT_NEAR(got.left[n], expected.left[n], 2e-5f) << mode << "/" << factor << " sample " << n;
                        ASSERT_NEAR(got.right[n], expected.right[n], 2e-5f) << mode << "/" << factor << " sample " << n;
                    }
                    for (int lane = 0; lane < 4; ++lane)
                        ASSERT_NEAR(s.player->phase[lane], r.player->phase[lane], 1e-3f);
                    EXPECT_EQ(s.phaseShift.settled, r.phaseShift.settled);
                    EXPECT_EQ(s.levelLeft.settled, r.levelLeft.settled);
                }
}

TEST(WavetableRenderKernels, VariantsOfOnePairAreBitIdenticalForTheStatesTheyAccept)
{
    struct Case
    {
        const char* state;
        bool levelsMoving, phaseMoving;
        std::vector<std::pair<bool, bool>> variants; // (levels settled, phase settled) that accept it
    };
    const std::vector<Case> cases = {
        {"all settled", false, false, {{false, false}, {false, true}, {true, false}, {true, true}}},
        {"phase moving", false, true, {{false, false}, {true, false}}},
        {"levels moving", true, false, {{false, false}, {false, true}}},
    };
    const auto frame = noiseFrame(512, 9);
    for (const auto& c : cases)
        for (int mode : modes)
            for (int factor : factors)
            {
                auto base = playingState(*frame, 0.021f);
                // Settled lanes sit within their threshold of the target, not on it: every
                // variant must read the target there.
                for (auto* d : {&base.levelLeft, &base.levelRight, &base.phaseShift})
                    for (int i = 0; i < 4; ++i)
                    {
                        d->threshold[i] = 1e-3f;
                        d->current[i] = d->target[i] + 5e-4f;
                    }
                if (c.levelsMoving)
                    base.levelRight = movingTowards({1, 1, 1, 1}, {0.5f, 0.0f, 0.25f, 0.3f}, 0.1f);
                if (c.phaseMoving)
                    base.phaseShift = movingTowards({0.5f, 0.5f, 0.5f, 0.5f}, {0.0f, 0.25f, 0.5f, 1.0f}, 0.1f);
                std::vector<KernelState::Output> outputs;
                for (auto [levels, phase] : c.variants)
                {
                    auto s = base.copy();
                    outputs.push_back(s.run(WavetableRenderKernels::variant(mode, factor, levels, phase), 200));
                }
                for (std::size_t v = 1; v < outputs.size(); ++v)
                {
                    EXPECT_EQ(outputs[v].left, outputs[0].left) << c.state << " " << mode << "/" << factor;
                    EXPECT_EQ(outputs[v].right, outputs[0].right) << c.state << " " << mode << "/" << factor;
                }
            }
}

TEST(WavetableRenderKernels, InterpolationPassesThroughTheTableSamples)
{
    const auto frame = noiseFrame(64, 4);
    const auto* t = frame->getTable(0);
    for (int mode : modes)
    {
        KernelState s;
        s.player->load(frame.get(), 60, 1.0f / 64.0f); // one table sample per step
        s.player->smoothedIncrement = s.player->increment;
        s.player->phase[0] = 5.0f;
        s.levelLeft = settledAt({1, 0, 0, 0});
        s.phaseShift = settledAt({0, 0, 0, 0});
        s.detune = {1, 1, 1, 1};
        const auto out = s.run(WavetableRenderKernels::select(mode, 1), 70);
        for (std::size_t n = 0; n < 70; ++n)
            ASSERT_NEAR(out.left[n], t->samples[(5 + n) & 63], 2e-6f) << "mode " << mode << " sample " << n;
    }
}

TEST(WavetableRenderKernels, ReadingAcrossTheSeamWrapsTheIndices)
{
    const auto frame = noiseFrame(32, 5);
    const float* t = frame->getTable(0)->samples.get();
    struct Case
    {
        int mode;
        float expected;
    };
    // At L - 0.5: y(-1) = s[L-2], y(0) = s[L-1], y(1) = s[0], y(2) = s[1].
    const double ym1 = t[30], y0 = t[31], y1 = t[0], y2 = t[1];
    const Case cases[] = {
        {0, static_cast<float>(0.5 * (y0 + y1))},
        {1, static_cast<float>(y0 + 0.25 * ((y1 - ym1) + 0.5 * ((2 * ym1 - 5 * y0 + 4 * y1 - y2) + 0.5 * (3 * (y0 - y1) + y2 - ym1))))},
        {2, static_cast<float>(0.625 * (y0 + y1) - 0.125 * (ym1 + y2))},
    };
    for (const auto& c : cases)
    {
        KernelState s;
        s.player->load(frame.get(), 60, 0.0f);
        s.player->phase[0] = 31.5f;
        s.levelLeft = settledAt({1, 0, 0, 0});
        s.phaseShift = settledAt({0, 0, 0, 0});
        const auto out = s.run(WavetableRenderKernels::select(c.mode, 1), 1);
        EXPECT_NEAR(out.left[0], c.expected, 1e-6f) << "mode " << c.mode;
    }
}

TEST(WavetableRenderKernels, DecimatorsPassAConstantAtUnityGain)
{
    WavetableDefinition constant(64, 32);
    std::vector<float> dc(64, 1.0f);
    constant.setWaveform(dc.data(), 64);
    constant.rebuildTables(); // a DC-only table normalised to 1
    for (int factor : {2, 4})
    {
        KernelState s;
        s.player->load(&constant, 60, 0.01f);
        s.levelLeft = settledAt({0.7f, 0, 0, 0});
        const auto out = s.run(WavetableRenderKernels::select(0, factor), 40);
        const std::size_t settledFrom = factor == 2 ? 9 : 14;
        EXPECT_LT(out.left[0], 0.7f * 0.5f);
        for (std::size_t n = settledFrom; n < 40; ++n)
            ASSERT_NEAR(out.left[n], 0.7f, 1e-6f) << "factor " << factor << " sample " << n;
    }
}

TEST(WavetableRenderKernels, IncrementGlideReachesTheTargetInAbout22Milliseconds)
{
    const auto frame = noiseFrame(256);
    KernelState s;
    s.player->load(frame.get(), 60, 0.01f);
    s.player->smoothedIncrement = 0.0f;
    const float target = s.player->increment;
    s.run(WavetableRenderKernels::select(0, 1), 950); // 21.5 ms at 44.1 kHz
    EXPECT_LT(s.player->smoothedIncrement, 0.999f * target);
    s.run(WavetableRenderKernels::select(0, 1), 30); // 22.2 ms
    EXPECT_GE(s.player->smoothedIncrement, 0.999f * target);
}

TEST(WavetableRenderKernels, PlayerWithoutATableRendersNothingAndChangesNothing)
{
    WavetableDefinition unbuilt(64, 32); // no tables until a rebuild
    for (const WavetableDefinition* frame : {static_cast<const WavetableDefinition*>(nullptr), static_cast<const WavetableDefinition*>(&unbuilt)})
    {
        KernelState s;
        s.player->load(frame, 60, 0.1f);
        s.player->phase[1] = 3.0f;
        s.levelLeft = movingTowards({0, 0, 0, 0}, {1, 1, 1, 1}, 0.5f);
        const auto before = s.copy();
        std::vector<float> left(16, 0.5f), right(16, 0.5f);
        for (int mode : modes)
            for (int factor : factors)
                EXPECT_FALSE(WavetableRenderKernels::select(mode, factor)(*s.player, left.data(), right.data(), s.levelLeft, s.levelRight,
                                                                          s.phaseShift, s.detune, 16));
        EXPECT_EQ(left, std::vector<float>(16, 0.5f));
        EXPECT_EQ(s.player->phase[1], 3.0f);
        EXPECT_EQ(s.player->smoothedIncrement, before.player->smoothedIncrement);
        EXPECT_EQ(s.levelLeft.current[0], 0.0f);
    }
}

TEST(WavetableRenderKernels, ANewPlayerHasASilentKernelAndUnknownPairsHaveNone)
{
    const auto frame = noiseFrame(64);
    WavetablePlayer player;
    player.load(frame.get(), 60, 0.1f);
    LaneDezipper a, b, c;
    std::vector<float> left(8, 0.0f), right(8, 0.0f);
    EXPECT_FALSE(player.render(left.data(), right.data(), a, b, c, {1, 1, 1, 1}, 8));
    EXPECT_EQ(left, std::vector<float>(8, 0.0f));

    for (auto [mode, factor] : {std::pair{3, 1}, {-1, 1}, {0, 3}, {0, 0}, {2, 8}})
    {
        EXPECT_EQ(WavetableRenderKernels::select(mode, factor), nullptr) << mode << "/" << factor;
        EXPECT_EQ(WavetableRenderKernels::variant(mode, factor, true, true), nullptr);
    }
}

TEST(WavetableRenderKernels, KeysAbove127PlayNote127sTable)
{
    auto frame = cosineFrame(2048, true);
    WavetablePlayer player;
    player.load(frame.get(), 255, 0.01f); // the global voice's key
    EXPECT_EQ(player.key, 127);
    EXPECT_EQ(player.getTable(), frame->getTableForNote(127));
}

TEST(WavetableRenderKernels, ZeroCountOnlyWrapsThePhase)
{
    const auto frame = noiseFrame(64);
    KernelState s;
    s.player->load(frame.get(), 60, 0.1f);
    s.player->phase[2] = 64.0f + 3.0f;
    const auto out = s.run(WavetableRenderKernels::select(1, 2), 0);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(s.player->phase[2], 3.0f);
}

TEST(WavetableRenderKernels, OutputIsAddedAndSilentLanesKeepTheirPhase)
{
    const auto frame = noiseFrame(128);
    KernelState s = playingState(*frame, 0.02f);
    s.levelLeft = settledAt({1, 0, 0, 0});
    s.levelRight = settledAt({1, 0, 0, 0});
    auto reference = s.copy();
    const auto alone = reference.run(WavetableRenderKernels::select(0, 1), 64);

    std::vector<float> left(64, 1.0f), right(64, -1.0f);
    ASSERT_TRUE(WavetableRenderKernels::select(0, 1)(*s.player, left.data(), right.data(), s.levelLeft, s.levelRight, s.phaseShift,
                                                     s.detune, 64));
    for (std::size_t n = 0; n < 64; ++n)
    {
        EXPECT_FLOAT_EQ(left[n], 1.0f + alone.left[n]);
        EXPECT_FLOAT_EQ(right[n], -1.0f + alone.right[n]);
    }
    // Lanes 1..3 are silent but moved on with their own detune.
    for (int lane = 1; lane < 4; ++lane)
        EXPECT_GT(s.player->phase[lane], 0.0f) << lane;
}

TEST(WavetableRenderKernels, EqualLanesSumToOneWaveformTimesTheirGains)
{
    const auto frame = noiseFrame(256, 2);
    for (int mode : modes)
    {
        KernelState one = playingState(*frame, 0.017f);
        one.detune = {1, 1, 1, 1};
        one.phaseShift = settledAt({0.1f, 0.1f, 0.1f, 0.1f});
        KernelState four = one.copy();
        one.levelLeft = settledAt({1.0f, 0, 0, 0});
        four.levelLeft = settledAt({0.25f, 0.25f, 0.25f, 0.25f});
        const auto a = one.run(WavetableRenderKernels::select(mode, 2), 128);
        const auto b = four.run(WavetableRenderKernels::select(mode, 2), 128);
        for (std::size_t n = 0; n < 128; ++n)
            ASSERT_NEAR(a.left[n], b.left[n], 1e-6f) << mode << " " << n;
    }
}

TEST(WavetableRenderKernels, Key69PlaysAt440HzAtEveryOversamplingFactor)
{
    const auto frame = cosineFrame(2048, true);
    const float sampleRate = 44100.0f;
    for (int factor : factors)
    {
        KernelState s;
        const float normalized = 440.0f / sampleRate / static_cast<float>(factor);
        s.player->load(frame.get(), 69, normalized);
        s.player->smoothedIncrement = s.player->increment;
        s.levelLeft = settledAt({1, 0, 0, 0});
        s.phaseShift = settledAt({0, 0, 0, 0});
        const auto out = s.run(WavetableRenderKernels::select(1, factor), 44100 + 100);
        // Rising zero crossings over one second, after the decimators' delay.
        int crossings = 0;
        for (std::size_t n = 100; n < out.left.size(); ++n)
            if (out.left[n - 1] < 0.0f && out.left[n] >= 0.0f)
                ++crossings;
        EXPECT_NEAR(crossings, 440, 1) << "factor " << factor;
    }
}

TEST(WavetableRenderKernels, RenderingAllocatesNothing)
{
    const auto frame = noiseFrame(2048);
    std::vector<float> left(512), right(512);
    for (int mode : modes)
        for (int factor : factors)
        {
            KernelState s = playingState(*frame, 0.01f);
            s.levelLeft = movingTowards({0, 0, 0, 0}, {1, 1, 1, 1}, 0.01f);
            const auto kernel = WavetableRenderKernels::select(mode, factor);
            V3Test::AllocationCounter counter;
            for (int block = 0; block < 20; ++block)
                kernel(*s.player, left.data(), right.data(), s.levelLeft, s.levelRight, s.phaseShift, s.detune, 512);
            EXPECT_EQ(counter.count(), 0u) << mode << "/" << factor;
        }
}

TEST(LaneDezipper, TargetsSetThresholdsAndSettleWithinTheirTime)
{
    LaneDezipper d;
    d.coefficient = LaneDezipper::coefficientFor(20.0f, 44100.0f);
    const float targets[4] = {1.0f, 0.0f, -0.5f, 0.25f};
    d.setTargets(targets);
    EXPECT_FALSE(d.settled);
    EXPECT_EQ(d.settledMask[1], 1.0f); // no jump in lane 1
    EXPECT_FLOAT_EQ(d.threshold[0], 0.001f);
    EXPECT_FLOAT_EQ(d.threshold[2], 0.0005f);

    // Settles after about 1.1 x T: 20 ms -> about 970 steps at 44.1 kHz.
    const auto frame = noiseFrame(64);
    KernelState s;
    s.player->load(frame.get(), 60, 0.01f);
    s.levelLeft = d;
    s.run(WavetableRenderKernels::select(0, 1), 940);
    EXPECT_FALSE(s.levelLeft.settled);
    s.run(WavetableRenderKernels::select(0, 1), 60);
    EXPECT_TRUE(s.levelLeft.settled);

    EXPECT_EQ(LaneDezipper::coefficientFor(0.0f, 44100.0f), 1.0f);
    d.snapToTarget();
    EXPECT_EQ(d.current[2], -0.5f);
}

TEST(WavetableRenderKernels, HeldSpanKernelsRenderAsTheSettledVariantSpanBySpan)
{
    // Three voices side by side, each a step from the seam at another pitch, over spans of one
    // frame (a host's one-frame calls) and longer ones: samples and players as the settled
    // variant leaves them in cleared buffers.
    const auto frame = noiseFrame(256, 11);
    const int spans[] = {1, 1, 3, 16, 1, 7, 64, 1};
    constexpr int frames = 1 + 1 + 3 + 16 + 1 + 7 + 64 + 1;
    for (int mode : modes)
        for (int factor : factors)
        {
            std::vector<KernelState> reference;
            for (int v = 0; v < 3; ++v)
            {
                auto s = playingState(*frame, 0.013f + 0.011f * static_cast<float>(v));
                s.player->phase[0] = 255.5f - static_cast<float>(v);
                s.detune[1] = 0.98f + 0.01f * static_cast<float>(v);
                for (auto* d : {&s.levelLeft, &s.levelRight, &s.phaseShift})
                    for (int i = 0; i < 4; ++i)
                    {
                        d->threshold[i] = 1e-3f;
                        d->current[i] = d->target[i] + 5e-4f; // settled within the threshold
                    }
                reference.push_back(std::move(s));
            }
            std::vector<KernelState> held;
            for (const auto& s : reference)
                held.push_back(s.copy());

            const auto kernel = WavetableRenderKernels::heldSpan(mode, factor);
            ASSERT_NE(kernel, nullptr) << mode << "/" << factor;
            std::vector<std::vector<float>> pairs(3, std::vector<float>(2 * frames));
            std::vector<WavetableRenderKernels::HeldSpanState> states(3);
            std::vector<const WavetableRenderKernels::HeldSpanState*> pointers;
            std::vector<std::vector<float>> expected(3, std::vector<float>(2 * frames));
            int at = 0;
            for (int span : spans)
            {
                for (std::size_t v = 0; v < 3; ++v)
                {
                    auto& s = held[v];
                    ASSERT_TRUE(WavetableRenderKernels::prepareHeldSpan(states[v], *s.player, s.levelLeft, s.levelRight, s.phaseShift,
                                                                        s.detune, pairs[v].data() + at, pairs[v].data() + frames + at));
                    if (pointers.size() < 3)
                        pointers.push_back(&states[v]);
                    const auto out = reference[v].run(WavetableRenderKernels::variant(mode, factor, true, true), span);
                    std::copy(out.left.begin(), out.left.end(), expected[v].begin() + at);
                    std::copy(out.right.begin(), out.right.end(), expected[v].begin() + frames + at);
                }
                kernel(pointers.data(), 3, span);
                at += span;
            }
            for (std::size_t v = 0; v < 3; ++v)
            {
                EXPECT_EQ(pairs[v], expected[v]) << "mode " << mode << " factor " << factor << " voice " << v;
                const auto& a = *held[v].player;
                const auto& b = *reference[v].player;
                EXPECT_EQ(std::vector<float>(a.phase, a.phase + 4), std::vector<float>(b.phase, b.phase + 4)) << mode << "/" << factor;
                EXPECT_EQ(a.smoothedIncrement, b.smoothedIncrement) << mode << "/" << factor;
                for (int r = 0; r < 9; ++r)
                    for (int lane = 0; lane < 4; ++lane)
                    {
                        ASSERT_EQ(a.highRateDecimator.registers[r][lane], b.highRateDecimator.registers[r][lane]) << mode << "/" << factor;
                        ASSERT_EQ(a.lowRateDecimator.registers[r][lane], b.lowRateDecimator.registers[r][lane]) << mode << "/" << factor;
                    }
            }
        }
}

TEST(WavetableRenderKernels, HeldSpanStateNeedsATable)
{
    WavetablePlayer player;
    const LaneDezipper d;
    WavetableRenderKernels::HeldSpanState state{};
    float pair[2] = {};
    EXPECT_FALSE(WavetableRenderKernels::prepareHeldSpan(state, player, d, d, d, {1, 1, 1, 1}, pair, pair + 1));
    EXPECT_EQ(WavetableRenderKernels::heldSpan(3, 1), nullptr);
    EXPECT_EQ(WavetableRenderKernels::heldSpan(0, 3), nullptr);
}

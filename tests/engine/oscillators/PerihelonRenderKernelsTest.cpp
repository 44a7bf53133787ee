#include "engine/oscillators/PerihelonRenderKernels.h"
#include "tests/engine/darnex/DarnexTestSignals.h"
#include "kernel/Json.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Znt::Osc::Perihelon;
namespace P = Parameter;

namespace
{
double noteToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

/** The module's parameter defaults (indices 0..53; the base's 0..10 play no part here). */
std::array<float, P::numParameters> defaults()
{
    std::array<float, P::numParameters> v{};
    for (int i : {11, 12, 13, 19, 20, 21})
        v[static_cast<std::size_t>(i)] = 0.5f;
    for (int i : {P::sqrLevel1, P::sawLevel2, P::linearFmSwitch, P::osc1Out, P::cutoff1, P::cutoff2, P::lowpass1Out,
                  P::lowpass2Out, P::filter2PreMixIn})
        v[static_cast<std::size_t>(i)] = 1.0f;
    return v;
}

/** What the voice does around its render state: apply parameters, set the pitch, start a note. */
struct TestVoice
{
    RenderState state;
    std::array<float, P::numParameters> values = defaults();

    TestVoice(float fs, bool hq = false, std::int64_t oversampleAmount = 0, float levelMs = 20.0f,
              std::array<float, P::numParameters> initial = defaults(), float hz = 440.0f)
        : state(fs)
    {
        state.start(hq, oversampleAmount);
        for (int i = 11; i < P::numParameters; ++i)
            apply(i, initial[static_cast<std::size_t>(i)]);
        state.setIncrementTarget(0, hz / fs);
        state.setIncrementTarget(1, hz / fs);
        state.noteOn(0.0f, levelMs);
    }

    void apply(int index, float v)
    {
        values[static_cast<std::size_t>(index)] = v;
        state.setParameter(index, v);
        if (index == P::cutoff1 || index == P::cutoff2)
            state.setFilterCutoff(index == P::cutoff1 ? 0 : 1, noteToHz(127.0 * v));
    }

    std::vector<float> render(int frames, int block = 64)
    {
        std::vector<float> left(static_cast<std::size_t>(frames), 0.0f);
        std::vector<float> right(left.size(), 0.0f);
        const MixLevels levels = MixLevels::fromParameters(values.data());
        for (int done = 0; done < frames; done += block)
        {
            const int n = std::min(block, frames - done);
            state.render(levels, left.data() + done, right.data() + done, 1.0f, 0.5f, n);
        }
        for (std::size_t i = 0; i < left.size(); ++i)
            EXPECT_EQ(right[i], 0.5f * left[i]);
        return left;
    }
};

std::array<float, P::numParameters> with(std::initializer_list<std::pair<int, float>> changes)
{
    auto v = defaults();
    for (auto [i, x] : changes)
        v[static_cast<std::size_t>(i)] = x;
    return v;
}
} // namespace

TEST(PerihelonRender, DefaultsPlayTheFirstSquareThroughBothLowPasses)
{
    const float fs = 48000.0f;
    TestVoice voice(fs);
    const std::vector<float> y = voice.render(4800);

    // the same path built by hand from the pieces
    OscState osc;
    osc.noteOn();
    float triangle = 0.0f, sine = 0.0f;
    Darnex::VASVFilter f1;
    Darnex::VAMoogFilter f2;
    f1.reset(fs);
    f2.reset(fs);
    Darnex::FilterParameters p1, p2;
    p1.cutoff = p2.cutoff = noteToHz(127.0);
    p1.q = p2.q = 1.0;
    p1.saturate = true;
    p2.gainCompensation = 0.5;
    f1.setParameters(p1);
    f2.setParameters(p2);
    DcBlocker dc;
    dc.prepare(fs);
    dc.restart();
    const float c = feedbackCoefficient(fs, voiceFeedbackConstant);
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        setOscillatorIncrement(osc, 2.0f * 440.0f / fs);
        const float x = stepOscillator(osc, triangle, sine, 0.0f, 0.0f, c, 1.0f, -0.0f, 0.0f, 0.0f);
        const float hl = static_cast<float>(f1.processSample(0.5 * x)[Darnex::matchedLowpass2]);
        const float lp = static_cast<float>(f2.processSample(x)[Darnex::matchedLowpass2]);
        ASSERT_FLOAT_EQ(y[i], static_cast<float>(dc.process(hl + lp))) << i;
    }
    EXPECT_NEAR(V3Test::zeroCrossingFrequency(y, fs), 440.0, 0.5);
}

TEST(PerihelonRender, PitchIsTheSameAtEveryOversamplingFactor)
{
    for (bool hq : {false, true})
        for (std::int64_t amount : {0, 1, 2})
            for (float fs : {44100.0f, 96000.0f})
            {
                TestVoice voice(fs, hq, amount);
                EXPECT_EQ(voice.state.oversampling, 1 << amount);
                const std::vector<float> y = voice.render(static_cast<int>(fs));
                EXPECT_NEAR(V3Test::zeroCrossingFrequency(y, fs, 0.1f), 440.0, 0.5) << "hq " << hq << " factor " << (1 << amount) << " at " << fs;
            }
}

TEST(PerihelonRender, OversamplingKeepsTheWaveAndReducesAliasing)
{
    // a 3 kHz note at 44.1 kHz: every factor plays the same fundamental at about the same level,
    // and the share of power outside the harmonics (folded partials) falls with the factor
    const float fs = 44100.0f;
    float levels[3];
    double aliased[3];
    for (std::int64_t amount : {0, 1, 2})
    {
        TestVoice voice(fs, false, amount, 20.0f, with({{P::sqrLevel1, 0.0f}, {P::sawLevel1, 1.0f}}), 3000.0f);
        voice.render(4410);
        const std::vector<float> y = voice.render(44100);
        EXPECT_NEAR(V3Test::zeroCrossingFrequency(y, fs, 0.1f), 3000.0, 1.0) << amount;
        levels[amount] = V3Test::peakOf(y, 0, y.size());
        double total = 0.0;
        for (float x : y)
            total += static_cast<double>(x) * x;
        double harmonics = 0.0;
        for (int k = 0; 3000 * k < 22050; ++k) // DC included: the feedback saw carries an offset
        {
            double re = 0.0, im = 0.0;
            for (std::size_t n = 0; n < y.size(); ++n)
            {
                const double phase = 2.0 * V3Test::testPi * 3000.0 * k * static_cast<double>(n) / fs;
                re += y[n] * std::cos(phase);
                im += y[n] * std::sin(phase);
            }
            harmonics += (k == 0 ? 1.0 : 2.0) * (re * re + im * im) / static_cast<double>(y.size());
        }
        aliased[amount] = 1.0 - harmonics / total;
    }
    EXPECT_NEAR(levels[1], levels[0], 0.25f * levels[0]);
    EXPECT_NEAR(levels[2], levels[1], 0.1f * levels[1]);
    EXPECT_GT(aliased[0], 1e-3); // a feedback saw at 3 kHz folds audibly without oversampling
    EXPECT_LT(aliased[1], 0.1 * aliased[0]);
    EXPECT_LT(aliased[2], 0.1 * aliased[0]);
}

TEST(PerihelonRender, LevelChangeGlidesWithTheSmoothingTimeAndSnapsAtABlockEnd)
{
    const float fs = 48000.0f;
    const float c = smoothingCoefficient(20.0f, fs);
    EXPECT_FLOAT_EQ(c, static_cast<float>(std::exp(-2.0 * V3Test::testPi / 960.0)));

    TestVoice voice(fs, false, 0, 20.0f, with({{P::sqrLevel1, 0.0f}}));
    voice.apply(P::sqrLevel1, 1.0f);
    const LevelSmoother& s = voice.state.smoothers[square1];
    EXPECT_FALSE(s.settled);
    EXPECT_FLOAT_EQ(s.threshold, 0.002f);
    // the remaining distance c^n falls below 0.002 at sample 950; the check runs at block ends
    for (int n = 64; n <= 1024; n += 64)
    {
        voice.render(64);
        if (n < 960)
        {
            EXPECT_FALSE(s.settled) << n;
            EXPECT_NEAR(s.current, 1.0 - std::pow(static_cast<double>(c), n), 1e-5) << n;
        }
        else
        {
            EXPECT_TRUE(s.settled) << n;
            EXPECT_EQ(s.current, 1.0f) << n;
        }
    }
}

TEST(PerihelonRender, AGlideSettlesAtTheEndOfItsControlBlockHoweverTheSpansAreCut)
{
    // A level and a pitch glide, rendered in spans that end at every 128-frame control block and,
    // cut by a host's blocks, in shorter spans of which only the block's last asks for the settle
    // check: the same samples, and each glide settles on the same frame.
    const auto render = [](int span) {
        TestVoice voice(48000.0f, false, 0, 20.0f, with({{P::sqrLevel1, 0.0f}}));
        voice.state.noteOn(3.0f, 20.0f);
        voice.apply(P::sqrLevel1, 1.0f);
        voice.state.setIncrementTarget(0, 660.0f / 48000.0f);
        std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
        const MixLevels levels = MixLevels::fromParameters(voice.values.data());
        int settledAt = -1;
        for (int done = 0; done < 4096;)
        {
            const int toTick = 128 - done % 128;
            const int n = std::min(span, toTick);
            voice.state.renderEndsBlock = n == toTick;
            voice.state.render(levels, left.data() + done, right.data() + done, 1.0f, 0.0f, n);
            done += n;
            if (settledAt < 0 && voice.state.smoothers[square1].settled && voice.state.smoothers[increment1].settled)
                settledAt = done;
        }
        EXPECT_EQ(settledAt % 128, 0) << "settled at the end of a control block";
        left.push_back(static_cast<float>(settledAt));
        return left;
    };
    const std::vector<float> blocks = render(128);
    for (const int span : {1, 37, 100})
        EXPECT_EQ(render(span), blocks) << "spans of " << span;
}

TEST(PerihelonRender, ZeroSmoothingTimeChangesLevelsAtOnce)
{
    TestVoice voice(44100.0f, false, 0, 0.0f, with({{P::sqrLevel1, 0.0f}}));
    EXPECT_EQ(voice.state.smoothers[square1].coefficient, 0.0f);
    voice.apply(P::sqrLevel1, 1.0f);
    voice.render(1, 1);
    EXPECT_TRUE(voice.state.smoothers[square1].settled);
    EXPECT_EQ(voice.state.smoothers[square1].current, 1.0f);
}

TEST(PerihelonRender, SmoothingTimeIsTheSameAtEveryOversamplingFactor)
{
    // 10 ms into a 20 ms glide, whatever the factor: 1 − e^(−π) of the way
    for (std::int64_t amount : {0, 1, 2})
    {
        TestVoice voice(48000.0f, false, amount, 20.0f, with({{P::sqrLevel1, 0.0f}}));
        voice.apply(P::sqrLevel1, 1.0f);
        voice.render(480, 480);
        EXPECT_NEAR(voice.state.smoothers[square1].current, 1.0 - std::exp(-V3Test::testPi), 2e-4) << amount;
    }
}

TEST(PerihelonRender, BlockLevelsFromParameters)
{
    auto v = defaults();
    v[P::osc2ToOsc1Fm] = 0.5f;
    const MixLevels linear = MixLevels::fromParameters(v.data());
    EXPECT_FLOAT_EQ(linear.phaseModulation, 0.5f * 3.1415927f);
    EXPECT_EQ(linear.frequencyModulation, 0.0f);
    v[P::linearFmSwitch] = 0.5f; // exactly 0.5 is off
    const MixLevels exponential = MixLevels::fromParameters(v.data());
    EXPECT_EQ(exponential.phaseModulation, 0.0f);
    EXPECT_FLOAT_EQ(exponential.frequencyModulation, 0.5f * 3.1415927f);

    v[P::bandpass1Out] = 0.3f;
    EXPECT_EQ(MixLevels::fromParameters(v.data()).bandpass1Out, 0.3f);
    v[P::bandpassInvert] = 0.6f;
    EXPECT_EQ(MixLevels::fromParameters(v.data()).bandpass1Out, -0.3f);
}

TEST(PerihelonRender, ParametersThatNeedNoTuning)
{
    RenderState s;
    struct Case
    {
        int index;
        float value;
        double q1, q2;
        int noise;
        float sign1, sign2;
    };
    const Case cases[] = {
        {P::res1, 1.0f, 10.0, 1.0, 0, -1.0f, -1.0f},
        {P::res2, 0.5f, 10.0, 5.5, 0, -1.0f, -1.0f},
        {P::noiseColor, 0.25f, 10.0, 5.5, 0, -1.0f, -1.0f}, // 0.5 rounds to even
        {P::noiseColor, 0.3f, 10.0, 5.5, 1, -1.0f, -1.0f},
        {P::noiseColor, 0.75f, 10.0, 5.5, 2, -1.0f, -1.0f}, // 1.5 rounds to even
        {P::negSaw1, 0.51f, 10.0, 5.5, 2, 1.0f, -1.0f},
        {P::negSaw2, 1.0f, 10.0, 5.5, 2, 1.0f, 1.0f},
        {P::negSaw1, 0.5f, 10.0, 5.5, 2, -1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        s.setParameter(c.index, c.value);
        EXPECT_DOUBLE_EQ(s.filter1Parameters.q, c.q1) << c.index;
        EXPECT_DOUBLE_EQ(s.filter2Parameters.q, c.q2) << c.index;
        EXPECT_EQ(s.noiseColor, c.noise) << c.index << " " << c.value;
        EXPECT_EQ(s.sawSign[0], c.sign1) << c.index;
        EXPECT_EQ(s.sawSign[1], c.sign2) << c.index;
    }
    // fixed filter settings
    EXPECT_TRUE(s.filter1Parameters.saturate);
    EXPECT_EQ(s.filter2Parameters.gainCompensation, 0.5);
    EXPECT_TRUE(s.filter2Parameters.matchedOutputs);
}

TEST(PerihelonRender, NegSawFlipsTheSaw)
{
    // the path is odd (tanh and linear filters), so the flipped saw gives exactly the negated output
    const auto base = with({{P::sqrLevel1, 0.0f}, {P::sawLevel1, 0.8f}});
    auto flipped = base;
    flipped[P::negSaw1] = 1.0f;
    TestVoice off(44100.0f, false, 0, 20.0f, base);
    TestVoice on(44100.0f, false, 0, 20.0f, flipped);
    const std::vector<float> a = off.render(2000);
    const std::vector<float> b = on.render(2000);
    EXPECT_GT(V3Test::peakOf(a, 0, a.size()), 0.1f);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(b[i], -a[i]) << i;
}

TEST(PerihelonRender, SineLevelAloneSoundsAnOctaveBelowTheSquare)
{
    TestVoice sine(48000.0f, false, 0, 20.0f, with({{P::sqrLevel1, 0.0f}, {P::sinLevel1, 1.0f}}));
    TestVoice square(48000.0f);
    EXPECT_NEAR(V3Test::zeroCrossingFrequency(sine.render(48000), 48000.0), 220.0, 0.5);
    EXPECT_NEAR(V3Test::zeroCrossingFrequency(square.render(48000), 48000.0), 440.0, 0.5);
}

TEST(PerihelonRender, SecondOscillatorModulatesTheFirstByPhaseOrFrequency)
{
    const float fs = 44100.0f;
    for (bool linear : {true, false})
    {
        TestVoice voice(fs, false, 0, 20.0f, with({{P::osc2ToOsc1Fm, 1.0f}, {P::linearFmSwitch, linear ? 1.0f : 0.0f}}), 300.0f);
        OscState o1, o2;
        o1.noteOn();
        o2.noteOn();
        float t1 = 0, t2 = 0, s1 = 0, s2 = 0, previous = 0;
        const float c = feedbackCoefficient(fs, voiceFeedbackConstant);
        const float m = 3.1415927f;
        for (int n = 0; n < 500; ++n)
        {
            voice.render(1, 1);
            setOscillatorIncrement(o1, 2.0f * 300.0f / fs);
            setOscillatorIncrement(o2, 2.0f * 300.0f / fs);
            const float x1 = stepOscillator(o1, t1, s1, linear ? m * previous : 0.0f, linear ? 0.0f : m * previous, c, 1.0f, -0.0f, 0.0f, 0.0f);
            previous = stepOscillator(o2, t2, s2, 0.0f, 0.0f, c, 0.0f, -1.0f, 0.0f, 0.0f);
            ASSERT_EQ(voice.state.lastOutput[0][0], x1) << "linear " << linear << " sample " << n;
            ASSERT_EQ(voice.state.lastOutput[1][0], previous);
        }
    }
}

TEST(PerihelonRender, BandpassInvertFlipsOnlyTheOutputContribution)
{
    const auto base = with({{P::res1, 0.5f}, {P::lowpass1Out, 0.0f}, {P::bandpass1Out, 1.0f}, {P::filter2BandPassIn, 1.0f},
                            {P::filter2PreMixIn, 0.0f}, {P::cutoff1, 0.6f}, {P::cutoff2, 0.7f}});
    auto inverted = base;
    inverted[P::bandpassInvert] = 1.0f;
    auto withoutBand = base;
    withoutBand[P::bandpass1Out] = 0.0f;
    const std::vector<float> a = TestVoice(44100.0f, false, 0, 20.0f, base).render(3000);
    const std::vector<float> b = TestVoice(44100.0f, false, 0, 20.0f, inverted).render(3000);
    const std::vector<float> ladderOnly = TestVoice(44100.0f, false, 0, 20.0f, withoutBand).render(3000);
    EXPECT_GT(V3Test::peakOf(ladderOnly, 0, ladderOnly.size()), 0.01f); // the ladder hears the band-pass either way
    double difference = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_NEAR(0.5f * (a[i] + b[i]), ladderOnly[i], 1e-5f) << i;
        difference = std::max(difference, static_cast<double>(std::fabs(a[i] - b[i])));
    }
    EXPECT_GT(difference, 0.05);
}

TEST(PerihelonRender, RoutineFamilyAndOversamplingSetting)
{
    struct Case
    {
        std::int64_t amount;
        int factor;
    };
    // "oversampleAmount" outside 0..2 is limited, so a routine always exists
    const Case cases[] = {{-3, 1}, {0, 1}, {1, 2}, {2, 4}, {3, 4}, {100, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(oversamplingFactor(c.amount), c.factor) << c.amount;

    std::vector<RenderRoutine> seen;
    for (bool hq : {false, true})
        for (int factor : {1, 2, 4})
        {
            const RenderRoutine r = selectRenderRoutine(hq, factor);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), r), 0);
            seen.push_back(r);
        }
    for (int factor : {0, 3, 8})
        EXPECT_EQ(selectRenderRoutine(false, factor), nullptr);

    TestVoice voice(44100.0f, false, 3);
    EXPECT_EQ(voice.state.renderRoutine, selectRenderRoutine(false, 4));
    EXPECT_NEAR(V3Test::zeroCrossingFrequency(voice.render(44100), 44100.0, 0.1f), 440.0, 0.5);
}

TEST(PerihelonRender, NothingIsRenderedBeforeTheFirstNote)
{
    RenderState s(44100.0f);
    std::vector<float> left(64, 0.25f), right(64, 0.25f);
    s.render(MixLevels{}, left.data(), right.data(), 1.0f, 1.0f, 64);
    EXPECT_EQ(left, std::vector<float>(64, 0.25f));
}

TEST(PerihelonRender, ExtremeSettingsStayFiniteWithoutAllocating)
{
    // everything at full, strong exponential FM, maximum resonance, red noise, cutoffs at the top
    // (past Nyquist at a 22.05 kHz host), for ten seconds at the lowest and highest rates
    auto loud = defaults();
    for (int i = 15; i < P::numParameters; ++i)
        loud[static_cast<std::size_t>(i)] = 1.0f;
    loud[P::linearFmSwitch] = 0.0f;
    for (float fs : {22050.0f, 44100.0f, 192000.0f})
        for (bool hq : {false, true})
        {
            TestVoice voice(fs, hq, 2, 0.0f, loud, 5000.0f);
            const MixLevels levels = MixLevels::fromParameters(voice.values.data());
            std::vector<float> left(128, 0.0f), right(128, 0.0f);
            voice.state.render(levels, left.data(), right.data(), 1.0f, 1.0f, 128);
            V3Test::AllocationCounter counter;
            float peak = 0.0f;
            for (int block = 0; block < static_cast<int>(10 * fs / 128); ++block)
            {
                std::fill(left.begin(), left.end(), 0.0f);
                voice.state.render(levels, left.data(), right.data(), 1.0f, 1.0f, 128);
                for (float x : left)
                    peak = std::max(peak, std::fabs(x));
                if (block % 200 == 0)
                    voice.state.setIncrementTarget(0, (block % 400 == 0 ? 8000.0f : 50.0f) / fs);
            }
            EXPECT_EQ(counter.count(), 0u);
            EXPECT_TRUE(std::isfinite(peak)) << fs << " hq " << hq;
        }
}

TEST(PerihelonRender, HeldSawCarriesNoDcOffset)
{
    // The feedback-bent saw's own mean is about half its peak; the voice output removes it.
    for (bool hq : {false, true})
        for (float hz : {110.0f, 440.0f, 1760.0f})
            for (float negSaw : {0.0f, 1.0f})
            {
                const float fs = 48000.0f;
                TestVoice voice(fs, hq, 0, 20.0f, with({{P::sqrLevel1, 0.0f}, {P::sawLevel1, 1.0f}, {P::negSaw1, negSaw}}), hz);
                const std::vector<float> y = voice.render(48000);
                const std::size_t from = 4800; // after the first 100 ms
                double mean = 0.0;
                for (std::size_t i = from; i < y.size(); ++i)
                    mean += y[i];
                mean /= static_cast<double>(y.size() - from);
                const float peak = V3Test::peakOf(y, from, y.size());
                ASSERT_GT(peak, 0.1f);
                EXPECT_LT(std::fabs(mean), 0.01 * peak) << "hq " << hq << ", " << hz << " Hz, NegSaw " << negSaw;
            }
}

TEST(PerihelonRender, ChordOfSawsStartsCentred)
{
    // Every note starts at the same phase, and the feedback-bent saw's offset is about half its
    // peak: an eight-note chord must not swing to one side over its first 50 ms.
    for (float fs : {44100.0f, 96000.0f})
    {
        const auto frames = static_cast<std::size_t>(0.05f * fs);
        std::vector<double> chord(frames, 0.0);
        for (int key : {48, 52, 55, 60, 64, 67, 72, 76})
        {
            TestVoice voice(fs, false, 0, 20.0f, with({{P::sqrLevel1, 0.0f}, {P::sawLevel1, 1.0f}}), static_cast<float>(noteToHz(key)));
            const std::vector<float> y = voice.render(static_cast<int>(frames));
            for (std::size_t i = 0; i < frames; ++i)
                chord[i] += y[i];
        }
        double mean = 0.0, peak = 0.0;
        for (double x : chord)
        {
            mean += x;
            peak = std::max(peak, std::fabs(x));
        }
        mean /= static_cast<double>(frames);
        EXPECT_LT(std::fabs(mean), 0.05 * peak) << fs << " Hz: mean " << mean << ", peak " << peak;
    }
}

TEST(PerihelonRender, LadderAtFullResonanceStaysBounded)
{
    // Filter 2 alone at "Res2" 1: a saw high up the keyboard and loud noise, across its cutoff.
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<int, float>> sources;
        float hz;
    };
    const Case cases[] = {
        {"saw at key 108", {{P::sqrLevel1, 0.0f}, {P::sawLevel1, 1.0f}}, 4186.0f},
        {"saw at key 60", {{P::sqrLevel1, 0.0f}, {P::sawLevel1, 1.0f}}, 261.6f},
        {"white noise", {{P::osc1Out, 0.0f}, {P::preFilterNoise, 1.0f}}, 440.0f},
    };
    for (const Case& c : cases)
        for (float cutoff : {0.3f, 0.6f, 0.8f, 1.0f})
        {
            auto v = with(c.sources);
            v[P::lowpass1Out] = 0.0f;
            v[P::res2] = 1.0f;
            v[P::cutoff2] = cutoff;
            TestVoice voice(44100.0f, false, 0, 20.0f, v, c.hz);
            const std::vector<float> y = voice.render(44100);
            const float peak = V3Test::peakOf(y, 0, y.size());
            EXPECT_TRUE(std::isfinite(peak)) << c.what;
            EXPECT_LE(peak, 4.0f) << c.what << ", Cutoff2 " << cutoff;
        }
}

TEST(PerihelonRender, SkippedPathsComeBackFromRest)
{
    // Only the ladder is heard. It is skipped while "Lowpass2Out" is 0 and must come back from
    // rest: a stale state would start with a jump, a non-finite one would never recover.
    for (const bool poisoned : {false, true})
    {
        auto v = with({{P::lowpass1Out, 0.0f}, {P::res2, 0.5f}, {P::cutoff2, 0.7f}});
        TestVoice voice(44100.0f, false, 0, 20.0f, v);
        const std::vector<float> before = voice.render(8192);
        const float peak = V3Test::peakOf(before, 4096, before.size());
        ASSERT_GT(peak, 0.05f);
        if (poisoned) // a non-finite ladder state, switched off before it is heard
            voice.state.filter2.processSample(std::numeric_limits<double>::quiet_NaN());
        voice.apply(P::lowpass2Out, 0.0f);
        const std::vector<float> skipped = voice.render(8192); // the output's DC blocker settles
        EXPECT_LT(V3Test::peakOf(skipped, 4096, skipped.size()), 0.01f * peak);
        voice.apply(P::lowpass2Out, 1.0f);
        const std::vector<float> after = voice.render(8192);
        EXPECT_LT(std::fabs(after[0]), 0.05f * peak) << "poisoned " << poisoned;
        for (std::size_t i = 1; i < 64; ++i)
            EXPECT_LT(std::fabs(after[i] - after[i - 1]), 0.25f * peak) << "poisoned " << poisoned << ", sample " << i;
        const float back = V3Test::peakOf(after, 4096, after.size());
        EXPECT_TRUE(std::isfinite(back)) << "poisoned " << poisoned;
        EXPECT_NEAR(back, peak, 0.1f * peak) << "poisoned " << poisoned;
    }
}

TEST(PerihelonRender, ShapeRisingFromZeroFadesIn)
{
    // The saw is not computed while its level is 0; raised mid-note it glides in without a step.
    TestVoice voice(44100.0f, false, 0, 20.0f, with({{P::sqrLevel1, 0.0f}, {P::sawLevel1, 0.0f}}));
    const std::vector<float> silent = voice.render(4096);
    EXPECT_EQ(V3Test::peakOf(silent, 0, silent.size()), 0.0f);
    voice.apply(P::sawLevel1, 1.0f);
    const std::vector<float> y = voice.render(8192);
    const float peak = V3Test::peakOf(y, 4096, y.size());
    ASSERT_GT(peak, 0.1f);
    for (std::size_t i = 1; i < 32; ++i)
        EXPECT_LT(std::fabs(y[i] - y[i - 1]), 0.05f * peak) << "sample " << i;
}

TEST(PerihelonRender, ExtremeOrNonFiniteSettingsNeverReachTheSignal)
{
    // Values as a damaged state or a runaway modulation might hand over, applied to a filter
    // that is skipped (its level 0) or playing, and to the level that brings a skipped path
    // back. Every sample stays finite, and once sane values return the voice plays as before,
    // starting without a click.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int level;    ///< output level of the path under test (0 while skipped)
        bool skipped; ///< the bad value arrives while the path is skipped
        int index;    ///< parameter that takes the bad value
        float bad;
        const char* what;
    };
    const Case cases[] = {
        {P::lowpass2Out, true, P::cutoff2, nan, "ladder cutoff NaN while skipped"},
        {P::lowpass2Out, true, P::cutoff2, -inf, "ladder cutoff -inf while skipped"},
        {P::lowpass2Out, true, P::res2, inf, "ladder resonance +inf while skipped"},
        {P::lowpass2Out, false, P::cutoff2, nan, "ladder cutoff NaN while playing"},
        {P::lowpass2Out, false, P::res2, 1e30f, "ladder resonance 1e30 while playing"},
        {P::lowpass2Out, false, P::lowpass2Out, nan, "ladder level NaN"},
        {P::lowpass2Out, false, P::lowpass2Out, 1e30f, "ladder level 1e30"},
        {P::lowpass1Out, true, P::cutoff1, inf, "state-variable cutoff +inf while skipped"},
        {P::lowpass1Out, false, P::cutoff1, nan, "state-variable cutoff NaN while playing"},
        {P::lowpass1Out, false, P::res1, -inf, "state-variable resonance -inf while playing"},
        {P::lowpass1Out, false, P::lowpass1Out, inf, "state-variable level +inf"},
        {P::lowpass1Out, false, P::sawLevel2, nan, "saw level NaN"},
        {P::lowpass1Out, false, P::preFilterNoise, -1e30f, "noise level -1e30"},
    };
    for (const Case& c : cases)
    {
        const int other = c.level == P::lowpass2Out ? P::lowpass1Out : P::lowpass2Out;
        // Cutoffs below the top: the output levels jump unsmoothed, so a path brought back behind a
        // wide-open filter steps like any level jump; what is checked is the filter's own start.
        TestVoice voice(44100.0f, false, 0, 20.0f,
                        with({{other, 0.0f}, {P::res1, 0.3f}, {P::res2, 0.5f}, {P::cutoff1, 0.7f}, {P::cutoff2, 0.7f}}));
        const std::vector<float> before = voice.render(8192);
        const float peak = V3Test::peakOf(before, 4096, before.size());
        ASSERT_GT(peak, 0.05f) << c.what;
        const float good = voice.values[static_cast<std::size_t>(c.index)];

        if (c.skipped)
            voice.apply(c.level, 0.0f);
        voice.apply(c.index, c.bad);
        for (const float x : voice.render(4096))
            ASSERT_TRUE(std::isfinite(x)) << c.what;
        if (c.skipped)
            voice.render(8192); // the output's DC blocker settles

        voice.apply(c.index, good);
        voice.apply(c.level, 1.0f);
        const std::vector<float> after = voice.render(16384);
        for (const float x : after)
            ASSERT_TRUE(std::isfinite(x)) << c.what;
        if (c.skipped)
        {
            EXPECT_LT(std::fabs(after[0]), 0.05f * peak) << c.what;
            for (std::size_t i = 1; i < 64; ++i)
                ASSERT_LT(std::fabs(after[i] - after[i - 1]), 0.25f * peak) << c.what << ", sample " << i;
        }
        EXPECT_NEAR(V3Test::peakOf(after, 8192, after.size()), peak, 0.1f * peak) << c.what;
    }
}

namespace
{
/** The saturating state-variable filter of the voice with the library's tanh in place of the
    fast form, on the coefficients the voice's own filter computed. */
struct ExactTanhFilter
{
    double s1 = 0.0;
    double s2 = 0.0;

    /** Returns the outputs the voice reads: matched low-pass, high-pass, band-pass. */
    std::array<double, 3> process(const Darnex::VASVFilter& f, double cutoff, double fs, double x) noexcept
    {
        const double g = f.getG();
        const double rho = f.getRho();
        const double alpha0 = 1.0 / (1.0 + (1.0 / f.getMappedQ()) * g + g * g);
        const double r = (0.5 * fs) / Darnex::usableCutoff(cutoff, fs);
        const double sigma = 1.0 / (g * r * r);
        const double matchedTerm = sigma * s1;
        const double hp = (x - rho * s1 - s2) * alpha0;
        const double a = g * hp;
        const double bp = std::tanh(s1 + a);
        const double b = g * bp;
        const double lp = std::tanh(s2 + b);
        s1 = Darnex::flushTiny(bp + a);
        s2 = Darnex::flushTiny(lp + b);
        return {matchedTerm + lp, hp, bp};
    }
};

/** The voice path written plainly with the scalar building blocks, one oscillator and one
    decimator at a time and every smoother stepped: the form the render routines (vector lanes,
    a loop for settled levels) must reproduce bit for bit. */
template <class Shape, int Factor>
void renderScalar(RenderState& s, const MixLevels& m, float* out, int count, ExactTanhFilter* exact)
{
    s.filter1.setParameters(s.filter1Parameters);
    s.filter2.setParameters(s.filter2Parameters);
    const bool useFilter2 = m.lowpass2Out != 0.0f;
    const bool useFilter1 = m.lowpass1Out != 0.0f || m.hipass1Out != 0.0f || m.bandpass1Out != 0.0f
                         || (useFilter2 && (m.filter2NotchIn != 0.0f || m.filter2BandPassIn != 0.0f));
    const bool useNoise = m.preFilterNoise != 0.0f;
    s.restIdlePaths(useFilter1, useFilter2);
    LevelSmoother* sm = s.smoothers;
    const ShapeUse use[2] = {
        {!sm[sine1].silent() || m.preFilterSine1 != 0.0f, !sm[square1].silent() || !sm[triangle1].silent(), !sm[saw1].silent()},
        {!sm[sine2].silent() || m.preFilterSine2 != 0.0f, !sm[square2].silent() || !sm[triangle2].silent(), !sm[saw2].silent()},
    };
    for (int i = 0; i < count; ++i)
    {
        float previousOsc2 = s.lastOutput[1][Factor - 1];
        for (int step = 0; step < Factor; ++step)
        {
            setOscillatorIncrement(s.osc[0], sm[increment1].step());
            setOscillatorIncrement(s.osc[1], sm[increment2].step());
            const float sq1 = sm[square1].step(), sw1 = sm[saw1].step(), tr1 = sm[triangle1].step(), sn1 = sm[sine1].step();
            s.lastOutput[0][step] = stepOscillatorWith<Shape>(s.osc[0], s.triangleState[0], s.sineOutput[0],
                                                              m.phaseModulation * previousOsc2, m.frequencyModulation * previousOsc2,
                                                              s.feedbackCoefficient, sq1, s.sawSign[0] * sw1, 2.0f * tr1, sn1, use[0]);
            const float sq2 = sm[square2].step(), sw2 = sm[saw2].step(), tr2 = sm[triangle2].step(), sn2 = sm[sine2].step();
            s.lastOutput[1][step] = stepOscillatorWith<Shape>(s.osc[1], s.triangleState[1], s.sineOutput[1], 0.0f, 0.0f,
                                                              s.feedbackCoefficient, sq2, s.sawSign[1] * sw2, 2.0f * tr2, sn2, use[1]);
            previousOsc2 = s.lastOutput[1][step];
        }
        float x[2];
        for (int k = 0; k < 2; ++k)
        {
            const float* o = s.lastOutput[k];
            if constexpr (Factor == 1)
                x[k] = o[0];
            else if constexpr (Factor == 2)
                x[k] = s.decimators[k][0].process(o[0], o[1]);
            else
            {
                const float a = s.decimators[k][0].process(o[0], o[1]);
                const float b = s.decimators[k][0].process(o[2], o[3]);
                x[k] = s.decimators[k][1].process(a, b);
            }
        }
        const float ring = x[0] * x[1];
        const float noise = useNoise ? nextNoise(s.noise, s.noiseColor) : 0.0f;
        const float mix = m.preFilterNoise * noise + m.ringOut * ring + m.osc2Out * x[1] + m.osc1Out * x[0];
        float hl = 0.0f, bp = 0.0f, lp = 0.0f;
        if (useFilter1 && exact != nullptr)
        {
            const auto f1 = exact->process(s.filter1, s.filter1Parameters.cutoff, s.sampleRate, 0.5 * static_cast<double>(mix));
            hl = m.lowpass1Out * static_cast<float>(f1[0]) + m.hipass1Out * static_cast<float>(f1[1]);
            bp = static_cast<float>(f1[2]);
        }
        else if (useFilter1)
        {
            const auto& f1 = s.filter1.processSample(0.5 * static_cast<double>(mix));
            hl = m.lowpass1Out * static_cast<float>(f1[Darnex::matchedLowpass2]) + m.hipass1Out * static_cast<float>(f1[Darnex::highpass2]);
            bp = static_cast<float>(f1[Darnex::bandpass2]);
        }
        const double ladderIn = m.filter2PreMixIn * mix + m.filter2NotchIn * hl + m.filter2BandPassIn * bp;
        if (useFilter2 && exact != nullptr)
            lp = static_cast<float>(s.filter2.processSample(ladderIn)[Darnex::matchedLowpass2]);
        else if (useFilter2)
            lp = static_cast<float>(s.filter2.processMatchedLowpass2(ladderIn));
        const float mixed = hl + m.bandpass1Out * bp + m.lowpass2Out * lp + m.preFilterSine1 * s.sineOutput[0]
                          + m.preFilterSine2 * s.sineOutput[1] + m.preFilterRingMod * ring;
        out[i] = static_cast<float>(s.dcBlocker.process(mixed));
    }
    s.settleSmoothers();
}

void renderScalar(RenderState& s, const MixLevels& m, float* out, int count, ExactTanhFilter* exact = nullptr)
{
    using Routine = void (*)(RenderState&, const MixLevels&, float*, int, ExactTanhFilter*);
    constexpr Routine routines[2][3] = {{&renderScalar<StandardShape, 1>, &renderScalar<StandardShape, 2>, &renderScalar<StandardShape, 4>},
                                        {&renderScalar<HighQualityShape, 1>, &renderScalar<HighQualityShape, 2>,
                                         &renderScalar<HighQualityShape, 4>}};
    routines[s.highQuality ? 1 : 0][s.oversampling == 1 ? 0 : s.oversampling == 2 ? 1 : 2](s, m, out, count, exact);
}
} // namespace

TEST(PerihelonRender, RoutinesGiveTheScalarFormBitForBit)
{
    // Random settings (about 40 % of the levels 0, so shapes and paths are skipped in every
    // combination), both shapes, every factor, pitch glides and level changes mid-note, at rates
    // where filter 1 saturates its states once, twice and a fraction of once per sample.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int c = 0; c < 48; ++c)
    {
        const float rate = c % 5 == 4 ? 96000.0f : c % 5 == 3 ? 22050.0f : 44100.0f;
        std::array<float, P::numParameters> v{};
        for (int i = 11; i < P::numParameters; ++i)
            v[static_cast<std::size_t>(i)] = u(rng) < 0.4f ? 0.0f : u(rng);
        const float hz[3] = {50.0f + 3000.0f * u(rng), 50.0f + 3000.0f * u(rng), 50.0f + 3000.0f * u(rng)};
        const double cutoffs[2] = {200.0 + 10000.0 * u(rng), 200.0 + 10000.0 * u(rng)};
        std::vector<std::pair<int, float>> changes;
        for (int i = 15; i < 31; ++i)
            changes.emplace_back(i, u(rng) < 0.3f ? 0.0f : u(rng));

        std::vector<float> y[2];
        for (int form = 0; form < 2; ++form)
        {
            RenderState st(rate);
            st.start(c % 2 == 0, c % 3);
            for (int i = 11; i < P::numParameters; ++i)
                st.setParameter(i, v[static_cast<std::size_t>(i)]);
            st.setFilterCutoff(0, cutoffs[0]);
            st.setFilterCutoff(1, cutoffs[1]);
            st.setIncrementTarget(0, hz[0] / rate);
            st.setIncrementTarget(1, hz[1] / rate);
            st.noteOn(c % 4 == 0 ? 5.0f : 0.0f, 20.0f);
            const MixLevels m = MixLevels::fromParameters(v.data());
            y[form].assign(4096, 0.0f);
            std::vector<float> right(128);
            for (int b = 0; b < 4096; b += 128)
            {
                if (b == 1024)
                    for (auto [i, x] : changes)
                        st.setParameter(i, x);
                if (b == 2048)
                    st.setIncrementTarget(0, hz[2] / rate);
                if (form == 0)
                    st.render(m, y[0].data() + b, right.data(), 1.0f, 0.0f, 128);
                else
                    renderScalar(st, m, y[1].data() + b, 128);
            }
        }
        for (std::size_t i = 0; i < y[0].size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(y[0][i]), std::bit_cast<std::uint32_t>(y[1][i]))
                << "case " << c << " (" << rate << " Hz, hq " << (c % 2 == 0) << ", oversampling amount " << c % 3 << "), sample " << i;
    }
}

namespace
{
/** A held note of the voice at these values rendered in the voice's form and in the exact form
    (the library's tanh in both filters): their largest difference in dB of the exact peak. */
double fastTanhDifferenceDb(const std::array<float, P::numParameters>& v, bool hq, std::int64_t oversampling, float frequencySmoothingMs,
                            float levelSmoothingMs, int key)
{
    const auto ratio = [&](int first) {
        const float steps = (v[static_cast<std::size_t>(first + 1)] - 0.5f) * 2.0f + (v[static_cast<std::size_t>(first)] - 0.5f) * 120.0f
                          + (v[static_cast<std::size_t>(first + 2)] - 0.5f) * 0.02f;
        return std::pow(2.0f, steps / 12.0f);
    };
    std::vector<float> y[2];
    for (int form = 0; form < 2; ++form)
    {
        RenderState st(44100.0f);
        st.start(hq, oversampling);
        for (int i = 11; i < P::numParameters; ++i)
            st.setParameter(i, v[static_cast<std::size_t>(i)]);
        st.setFilterCutoff(0, noteToHz(127.0 * v[P::cutoff1]));
        st.setFilterCutoff(1, noteToHz(127.0 * v[P::cutoff2]));
        const float hz = static_cast<float>(noteToHz(key));
        st.setIncrementTarget(0, ratio(11) * hz / 44100.0f);
        st.setIncrementTarget(1, ratio(19) * hz / 44100.0f);
        st.noteOn(frequencySmoothingMs, levelSmoothingMs);
        const MixLevels m = MixLevels::fromParameters(v.data());
        ExactTanhFilter exact;
        y[form].assign(44100, 0.0f);
        std::vector<float> right(128);
        for (int b = 0; b < 44100; b += 128)
        {
            const int n = std::min(128, 44100 - b);
            if (form == 0)
                st.render(m, y[0].data() + b, right.data(), 1.0f, 0.0f, n);
            else
                renderScalar(st, m, y[1].data() + b, n, &exact);
        }
    }
    double peak = 0.0;
    double difference = 0.0;
    for (std::size_t i = 0; i < y[0].size(); ++i)
    {
        peak = std::max(peak, std::fabs(static_cast<double>(y[1][i])));
        difference = std::max(difference, std::fabs(static_cast<double>(y[0][i]) - y[1][i]));
    }
    EXPECT_GT(peak, 0.01) << "key " << key;
    return difference > 0.0 ? 20.0 * std::log10(difference / peak) : -300.0;
}
} // namespace

TEST(PerihelonRender, ResonantLadderWithTheFastTanhStaysWithin100dBOfTheExactForm)
{
    // The ladder's feedback estimate passes the fast tanh (it only counts with resonance): held
    // notes through filter 2 alone, from mild resonance to near self-oscillation, loud enough to
    // reach the input knee, stay 100 dB below the peak of the library's form.
    struct Case
    {
        std::initializer_list<std::pair<int, float>> values;
        int key;
    };
    const Case cases[] = {
        {{{P::res2, 0.3f}, {P::cutoff2, 0.6f}}, 48},
        {{{P::res2, 0.7f}, {P::cutoff2, 0.8f}}, 60},
        {{{P::res2, 0.9f}, {P::cutoff2, 0.7f}, {P::sqrLevel1, 0.0f}, {P::sawLevel1, 1.0f}}, 36},
        {{{P::res2, 0.5f}, {P::cutoff2, 0.9f}, {P::osc2Out, 1.0f}, {P::sawLevel2, 1.0f}, {P::ringModOut, 1.0f}}, 72},
    };
    for (const Case& c : cases)
    {
        auto v = with(c.values);
        v[P::lowpass1Out] = 0.0f;
        const double db = fastTanhDifferenceDb(v, false, 0, 0.0f, 20.0f, c.key);
        std::cout << "[ note ] Res2 " << v[P::res2] << ", key " << c.key << ": fast tanh at " << db << " dB of the peak\n";
        EXPECT_LT(db, -100.0) << "Res2 " << v[P::res2] << ", key " << c.key;
    }
}

TEST(PerihelonRender, ShippedPresetsWithTheFastTanhStayWithin100dBOfTheExactForm)
{
    // The saturating filter and the ladder's feedback compute tanh by a fast form. Each shipped
    // preset that plays the voice renders held notes both ways; the difference stays 100 dB
    // below the peak.
    const char* source = std::getenv("V3_SOURCE_DIR");
    if (source == nullptr)
        GTEST_SKIP() << "V3_SOURCE_DIR is not set";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / "content" / "presets"))
    {
        if (entry.path().extension() != ".json")
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        picojson::value preset;
        ASSERT_TRUE(picojson::parse(preset, text.str()).empty()) << entry.path();
        const auto* layers = Tolvane::Json::getAs<picojson::array>(preset, "layers");
        for (std::size_t l = 0; layers != nullptr && l < layers->size(); ++l)
        {
            const auto* oscs = Tolvane::Json::getAs<picojson::array>((*layers)[l], "oscs");
            for (std::size_t o = 0; oscs != nullptr && o < oscs->size(); ++o)
            {
                const picojson::value& osc = (*oscs)[o];
                if (Tolvane::Json::getString(osc, "path", "") != "@Perihelon")
                    continue;
                const auto* parameters = Tolvane::Json::getAs<picojson::array>(osc, "parameters");
                const picojson::value* settings = Tolvane::Json::find(osc, "pluginSettings");
                ASSERT_TRUE(parameters != nullptr && settings != nullptr) << entry.path();
                std::array<float, P::numParameters> v = defaults();
                for (std::size_t i = 11; i < std::min<std::size_t>(parameters->size(), P::numParameters); ++i)
                    if ((*parameters)[i].is<double>())
                        v[i] = static_cast<float>((*parameters)[i].get<double>());
                const bool hq = Tolvane::Json::getBool(*settings, "hiq", false);
                const std::int64_t oversampling = Tolvane::Json::getInt(*settings, "oversampleAmount", 0);
                for (const int key : {36, 60, 84})
                {
                    const double db = fastTanhDifferenceDb(v, hq, oversampling, Tolvane::Json::getFloat(*settings, "frequencySmoothingTimeMs", 0.0f),
                                                           Tolvane::Json::getFloat(*settings, "levelSmoothingTimeMs", 20.0f), key);
                    std::cout << "[ note ] " << entry.path().filename().string() << " key " << key << ": fast tanh at " << db
                              << " dB of the peak\n";
                    EXPECT_LT(db, -100.0) << entry.path().filename() << " key " << key;
                }
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 2) << "the shipped presets that play the voice were not found";
}

namespace
{
/** The Perihelon oscillator of a shipped preset: its values and settings. */
struct PresetVoice
{
    std::string name;
    std::array<float, P::numParameters> values = defaults();
    bool hq = false;
    std::int64_t oversampling = 0;
    float frequencyMs = 0.0f;
    float levelMs = 20.0f;
};

std::vector<PresetVoice> shippedPresetVoices()
{
    std::vector<PresetVoice> found;
    const char* source = std::getenv("V3_SOURCE_DIR");
    if (source == nullptr)
        return found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / "content" / "presets"))
    {
        if (entry.path().extension() != ".json")
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        picojson::value preset;
        if (!picojson::parse(preset, text.str()).empty())
            continue;
        const auto* layers = Tolvane::Json::getAs<picojson::array>(preset, "layers");
        for (std::size_t l = 0; layers != nullptr && l < layers->size(); ++l)
        {
            const auto* oscs = Tolvane::Json::getAs<picojson::array>((*layers)[l], "oscs");
            for (std::size_t o = 0; oscs != nullptr && o < oscs->size(); ++o)
            {
                const picojson::value& osc = (*oscs)[o];
                const auto* parameters = Tolvane::Json::getAs<picojson::array>(osc, "parameters");
                const picojson::value* settings = Tolvane::Json::find(osc, "pluginSettings");
                if (Tolvane::Json::getString(osc, "path", "") != "@Perihelon" || parameters == nullptr || settings == nullptr)
                    continue;
                PresetVoice v;
                v.name = entry.path().filename().string();
                for (std::size_t i = 11; i < std::min<std::size_t>(parameters->size(), P::numParameters); ++i)
                    if ((*parameters)[i].is<double>())
                        v.values[i] = static_cast<float>((*parameters)[i].get<double>());
                v.hq = Tolvane::Json::getBool(*settings, "hiq", false);
                v.oversampling = Tolvane::Json::getInt(*settings, "oversampleAmount", 0);
                v.frequencyMs = Tolvane::Json::getFloat(*settings, "frequencySmoothingTimeMs", 0.0f);
                v.levelMs = Tolvane::Json::getFloat(*settings, "levelSmoothingTimeMs", 20.0f);
                found.push_back(v);
            }
        }
    }
    return found;
}

/** Plays voices notes of a preset voice, starting and stopping at different blocks, one voice's
    levels changing halfway (so it renders alone while they glide): once through the plain scalar
    form, one voice at a time, and once the way the module renders a span, settled voices of one
    plan side by side in batches of up to width voices. Returns the worst difference of a voice
    against its own peak, in dB (-300 when every sample is the same); batches counts the batches
    of two or more voices, largest the most voices in one batch. */
double sideBySideAgainstScalar(const PresetVoice& preset, float rate, int block, int voices, int width, int& batches, int& largest)
{
    const int frames = static_cast<int>(rate * 0.3f);
    const int blocks = (frames + block - 1) / block;
    struct Played
    {
        std::unique_ptr<RenderState> state;
        MixLevels levels;
        int firstBlock = 0;
        int endBlock = 0;
        std::vector<float> out;
    };
    std::vector<Played> played[2];
    const MixLevels levels = MixLevels::fromParameters(preset.values.data());
    for (int form = 0; form < 2; ++form)
    {
        for (int v = 0; v < voices; ++v)
        {
            Played p;
            p.state = std::make_unique<RenderState>(rate);
            p.levels = levels;
            // starts spread over the first fifth, ends over the last fifth (voice 0 plays throughout)
            p.firstBlock = v * blocks / (5 * voices);
            p.endBlock = blocks - v * blocks / (5 * voices);
            p.out.assign(static_cast<std::size_t>(blocks) * static_cast<std::size_t>(block), 0.0f);
            played[form].push_back(std::move(p));
        }
    }
    batches = 0;
    largest = 0;
    for (int form = 0; form < 2; ++form)
    {
        std::vector<Played>& ps = played[form];
        std::vector<float> right(static_cast<std::size_t>(block));
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<Played*> active;
            for (int v = 0; v < voices; ++v)
            {
                Played& p = ps[static_cast<std::size_t>(v)];
                RenderState& st = *p.state;
                if (b == p.firstBlock)
                {
                    st.start(preset.hq, preset.oversampling);
                    for (int i = 11; i < P::numParameters; ++i)
                        st.setParameter(i, preset.values[static_cast<std::size_t>(i)]);
                    st.setFilterCutoff(0, noteToHz(127.0 * preset.values[P::cutoff1]));
                    st.setFilterCutoff(1, noteToHz(127.0 * preset.values[P::cutoff2]));
                    const float hz = static_cast<float>(noteToHz(36 + 7 * v));
                    st.setIncrementTarget(0, hz / rate);
                    st.setIncrementTarget(1, 1.003f * hz / rate);
                    st.noteOn(preset.frequencyMs, preset.levelMs);
                }
                if (v == 1 && b == blocks / 2)
                    st.setParameter(P::sawLevel1, 0.5f * preset.values[P::sawLevel1]);
                if (b >= p.firstBlock && b < p.endBlock)
                    active.push_back(&p);
            }
            if (form == 0)
            {
                for (Played* p : active)
                    renderScalar(*p->state, p->levels, p->out.data() + static_cast<std::size_t>(b) * block, block);
                continue;
            }
            std::vector<bool> done(active.size(), false);
            for (std::size_t i = 0; i < active.size(); ++i)
            {
                if (done[i])
                    continue;
                Played& lead = *active[i];
                float* leadOut = lead.out.data() + static_cast<std::size_t>(b) * block;
                const BlockPlan plan = planBlock(*lead.state, lead.levels);
                BatchVoice batch[batchLanes] = {{lead.state.get(), &lead.levels, leadOut}};
                int n = 1;
                const bool batchable = canRenderInBatch(*lead.state, plan);
                if (batchable)
                    for (std::size_t j = i + 1; j < active.size() && n < width; ++j)
                    {
                        Played& other = *active[j];
                        const BlockPlan otherPlan = planBlock(*other.state, other.levels);
                        if (done[j] || !canRenderInBatch(*other.state, otherPlan)
                            || !canShareBatch(*lead.state, plan, *other.state, otherPlan))
                            continue;
                        batch[n++] = {other.state.get(), &other.levels, other.out.data() + static_cast<std::size_t>(b) * block};
                        done[j] = true;
                    }
                if (n > 1)
                {
                    renderBatch(batch, n, plan, block);
                    ++batches;
                    largest = std::max(largest, n);
                }
                else if (batchable && block > 1 && rendersAloneInBatch(plan))
                    renderBatch(batch, 1, plan, block); // as the module renders a lone voice
                else
                    lead.state->render(lead.levels, leadOut, right.data(), 1.0f, 0.0f, block);
            }
        }
    }
    double worst = -300.0;
    for (int v = 0; v < voices; ++v)
    {
        const std::vector<float>& a = played[0][static_cast<std::size_t>(v)].out;
        const std::vector<float>& b = played[1][static_cast<std::size_t>(v)].out;
        double peak = 0.0;
        double difference = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            peak = std::max(peak, std::fabs(static_cast<double>(a[i])));
            difference = std::max(difference, std::fabs(static_cast<double>(a[i]) - b[i]));
        }
        if (difference > 0.0)
            worst = std::max(worst, peak > 0.0 ? 20.0 * std::log10(difference / peak) : 300.0);
    }
    return worst;
}

/** Batches of up to width voices against the scalar form. Batches of more than four take the
    AVX lanes, so width 8 needs a CPU that runs AVX. */
void checkSideBySide(const std::vector<float>& rates, const std::vector<int>& blockSizes, const std::vector<int>& voiceCounts,
                     int width = 4)
{
    if (width > 4 && !wideBatchesAvailable())
        GTEST_SKIP() << "the CPU runs no AVX: batches of more than four voices take the four-lane form";
    const std::vector<PresetVoice> presets = shippedPresetVoices();
    if (std::getenv("V3_SOURCE_DIR") == nullptr)
        GTEST_SKIP() << "V3_SOURCE_DIR is not set";
    ASSERT_GE(presets.size(), 2u) << "the shipped presets that play the voice were not found";
    for (const PresetVoice& preset : presets)
        for (const float rate : rates)
            for (const int block : blockSizes)
                for (const int voices : voiceCounts)
                {
                    int batches = 0;
                    int largest = 0;
                    const double db = sideBySideAgainstScalar(preset, rate, block, voices, width, batches, largest);
                    // The lanes take each voice's own steps: the samples are the scalar ones bit for bit.
                    EXPECT_EQ(db, -300.0) << preset.name << " at " << rate << " Hz, blocks of " << block << ", " << voices
                                          << " voices: " << db << " dB of the peak";
                    const bool noise = preset.values[P::preFilterNoise] != 0.0f;
                    if (voices > 1 && !noise)
                    {
                        EXPECT_GT(batches, 0) << preset.name << ": no voices rendered side by side";
                    }
                    if (voices > width && !noise)
                    {
                        EXPECT_EQ(largest, width) << preset.name << ": no batch of " << width << " voices";
                    }
                }
}
} // namespace

TEST(PerihelonRender, VoicesSideBySideGiveEachVoiceTheScalarSamples)
{
    // Every shipped preset that plays the voice; an odd count of voices that start and stop at
    // different blocks, in odd-sized blocks.
    checkSideBySide({48000.0f}, {37}, {5});
}

TEST(PerihelonRender, EightVoicesSideBySideGiveEachVoiceTheScalarSamples)
{
    // Batches of eight in the AVX lanes, and the voices left over in the four-lane form.
    checkSideBySide({48000.0f}, {37}, {9}, 8);
}

// Full cross modulation throws the first oscillator's phases far outside [-1, 1] (frequency
// modulation by more than a cycle per step, phase offsets beyond one step of 2), so the lanes
// take their rare wraps; every shape sounds and both filters run.
TEST(PerihelonRender, VoicesSideBySideWrapFarPhasesAsTheScalarForm)
{
    // batches of four and of eight; with AVX, the saws alone, the sines alone or OSC1's sine
    // beside OSC2's saw take both oscillators of a voice in one vector
    std::vector<int> widths{4};
    if (wideBatchesAvailable())
        widths.push_back(8);
    const struct
    {
        const char* what;
        bool linear, hq;
        std::int64_t oversampling;
    } cases[] = {
        {"phase modulation", true, true, 1},
        {"frequency modulation", false, true, 1},
        {"phase modulation, standard shape, no oversampling", true, false, 0},
        {"frequency modulation, standard shape, 4x", false, false, 2},
    };
    const struct
    {
        const char* what;
        std::vector<int> levels;
    } shapes[] = {
        {"every shape", {P::sqrLevel1, P::sawLevel1, P::triLevel1, P::sinLevel1, P::sqrLevel2, P::sawLevel2, P::triLevel2, P::sinLevel2}},
        {"the saws alone", {P::sawLevel1, P::sawLevel2}},
        {"the sines alone", {P::sinLevel1, P::sinLevel2}},
        {"OSC1's sine beside OSC2's saw", {P::sinLevel1, P::sawLevel2}},
    };
    for (const auto& c : cases)
        for (const auto& shape : shapes)
        {
            PresetVoice voice;
            voice.name = c.what;
            voice.hq = c.hq;
            voice.oversampling = c.oversampling;
            for (const int i : shapes[0].levels)
                voice.values[static_cast<std::size_t>(i)] = 0.0f;
            for (const int i : shape.levels)
                voice.values[static_cast<std::size_t>(i)] = 0.8f;
            voice.values[P::osc2ToOsc1Fm] = 1.0f;
            voice.values[P::linearFmSwitch] = c.linear ? 1.0f : 0.0f;
            voice.values[P::lowpass2Out] = 1.0f;
            voice.values[P::res1] = 0.6f;
            for (const int width : widths)
            {
                int batches = 0;
                int largest = 0;
                const double db = sideBySideAgainstScalar(voice, 44100.0f, 37, width + 1, width, batches, largest);
                EXPECT_EQ(db, -300.0) << c.what << ", " << shape.what << ", batches of " << width << ": " << db << " dB of the peak";
                EXPECT_EQ(largest, width) << c.what << ", " << shape.what << ": no batch of " << width << " voices";
            }
        }
}

TEST(PerihelonRender, SoakVoicesSideBySideAtEveryRateAndBlockSize)
{
    checkSideBySide({22050.0f, 44100.0f, 96000.0f, 192000.0f}, {1, 16, 37, 512}, {2, 3, 4, 7});
}

TEST(PerihelonRender, SoakEightVoicesSideBySideAtEveryRateAndBlockSize)
{
    checkSideBySide({22050.0f, 44100.0f, 96000.0f, 192000.0f}, {1, 16, 37, 512}, {5, 8, 9, 10, 11}, 8);
}

namespace
{
/** voices notes of a preset voice, started together: once through the plain scalar form, and
    once for each form of batch (wide batches allowed, then not) as one batch whose carried state
    stays in lanes from call to call, as a voice that leads a batch renders the spans of its
    epoch, in spans of every kind of length (one frame, a few, a whole chunk of 64 and more,
    counts that leave a rest after whole vectors of frames), long enough for the output blockers'
    glide to end; then the lanes go back to the voices and both forms render on alone. Returns,
    for each form, the samples of a voice that differ from the scalar ones; -1 when the batch
    cannot form. With a loud level the last voice plays OSC1 at that level into its filters,
    which drives its saturations far past the fast tanh's range while the others stay inside. */
std::vector<int> heldBatchAgainstScalar(const PresetVoice& preset, float rate, int voices, float loudLevel = 0.0f)
{
    constexpr int spans[] = {1, 1, 2, 1, 3, 16, 1, 7, 64, 65, 1, 8, 130, 1, 5, 200};
    constexpr int rounds = 14;
    constexpr int after = 96;
    int held = 0;
    for (const int span : spans)
        held += rounds * span;
    const MixLevels levels = MixLevels::fromParameters(preset.values.data());
    MixLevels loud = levels;
    loud.osc1Out = loudLevel;
    const auto levelsOf = [&](int v) -> const MixLevels& { return loudLevel > 0.0f && v == voices - 1 ? loud : levels; };
    const auto play = [&](std::vector<std::unique_ptr<RenderState>>& states, std::vector<std::vector<float>>& out) {
        for (int v = 0; v < voices; ++v)
        {
            auto st = std::make_unique<RenderState>(rate);
            st->start(preset.hq, preset.oversampling);
            for (int i = 11; i < P::numParameters; ++i)
                st->setParameter(i, preset.values[static_cast<std::size_t>(i)]);
            st->setFilterCutoff(0, noteToHz(127.0 * preset.values[P::cutoff1]));
            st->setFilterCutoff(1, noteToHz(127.0 * preset.values[P::cutoff2]));
            const float hz = static_cast<float>(noteToHz(36 + 7 * v));
            st->setIncrementTarget(0, hz / rate);
            st->setIncrementTarget(1, 1.003f * hz / rate);
            st->noteOn(preset.frequencyMs, preset.levelMs);
            states.push_back(std::move(st));
            out.emplace_back(static_cast<std::size_t>(held + after), 0.0f);
        }
    };

    std::vector<std::unique_ptr<RenderState>> scalar;
    std::vector<std::vector<float>> expected;
    play(scalar, expected);
    for (int v = 0; v < voices; ++v)
    {
        for (int done = 0; done < held;)
            for (const int span : spans)
            {
                renderScalar(*scalar[static_cast<std::size_t>(v)], levelsOf(v), expected[static_cast<std::size_t>(v)].data() + done, span);
                done += span;
            }
        renderScalar(*scalar[static_cast<std::size_t>(v)], levelsOf(v), expected[static_cast<std::size_t>(v)].data() + held, after);
    }

    std::vector<int> differ;
    for (const bool wide : {true, false})
    {
        setWideBatchesAllowed(wide);
        std::vector<std::unique_ptr<RenderState>> states;
        std::vector<std::vector<float>> out;
        play(states, out);
        const BlockPlan plan = planBlock(*states[0], levels);
        BatchVoice batch[batchLanes];
        std::vector<float> spanOut(static_cast<std::size_t>(batchLanes) * 256);
        bool formed = true;
        for (int v = 0; v < voices; ++v)
        {
            RenderState& st = *states[static_cast<std::size_t>(v)];
            const BlockPlan own = planBlock(st, levelsOf(v));
            formed = formed && canRenderInBatch(st, own) && canShareBatch(*states[0], plan, st, own);
            batch[v] = {&st, &levelsOf(v), spanOut.data() + static_cast<std::size_t>(v) * 256};
        }
        if (!formed)
        {
            differ.push_back(-1);
            continue;
        }
        auto lanes = std::make_unique<BatchLanes>();
        gatherBatchLanes(batch, voices, plan, *lanes);
        gatherBatchInputs(batch, voices, *lanes);
        for (int done = 0; done < held;)
            for (const int span : spans)
            {
                renderBatchHeld(*lanes, span);
                for (int v = 0; v < voices; ++v)
                    std::copy_n(batch[v].out, span, out[static_cast<std::size_t>(v)].data() + done);
                done += span;
            }
        scatterBatchLanes(*lanes);
        int worst = 0;
        for (int v = 0; v < voices; ++v)
        {
            const std::vector<float>& x = out[static_cast<std::size_t>(v)];
            renderScalar(*states[static_cast<std::size_t>(v)], levelsOf(v), out[static_cast<std::size_t>(v)].data() + held, after);
            int n = 0;
            for (std::size_t i = 0; i < x.size(); ++i)
                n += x[i] != expected[static_cast<std::size_t>(v)][i] ? 1 : 0;
            worst = std::max(worst, n);
        }
        differ.push_back(worst);
    }
    setWideBatchesAllowed(true);
    return differ;
}
} // namespace

TEST(PerihelonRender, ANoteStartingBesideASettledOneGlidesItsBlockerInTheirBatch)
{
    // A lead line's batch: a voice whose output blocker settled long ago and one just started,
    // whose blocker glides for about 350 ms, side by side in spans of 128 frames over the glide's
    // end and past it (with AVX the four-voice form, gliding and then without the glide), each
    // voice against its scalar render.
    const std::vector<PresetVoice> presets = shippedPresetVoices();
    if (std::getenv("V3_SOURCE_DIR") == nullptr)
        GTEST_SKIP() << "V3_SOURCE_DIR is not set";
    ASSERT_GE(presets.size(), 2u) << "the shipped presets that play the voice were not found";
    constexpr float rate = 44100.0f;
    constexpr int span = 128;
    constexpr int spans = 150;
    for (const PresetVoice& preset : presets)
    {
        if (preset.values[P::preFilterNoise] != 0.0f)
            continue; // the noise generator is shared: no batch
        const MixLevels levels = MixLevels::fromParameters(preset.values.data());
        const auto start = [&](RenderState& st, int key) {
            st.start(preset.hq, preset.oversampling);
            for (int i = 11; i < P::numParameters; ++i)
                st.setParameter(i, preset.values[static_cast<std::size_t>(i)]);
            st.setFilterCutoff(0, noteToHz(127.0 * preset.values[P::cutoff1]));
            st.setFilterCutoff(1, noteToHz(127.0 * preset.values[P::cutoff2]));
            const float hz = static_cast<float>(noteToHz(key));
            st.setIncrementTarget(0, hz / rate);
            st.setIncrementTarget(1, 1.003f * hz / rate);
            st.noteOn(preset.frequencyMs, preset.levelMs);
        };
        // [form][voice]: the scalar form, then the batch
        std::array<std::array<std::unique_ptr<RenderState>, 2>, 2> states;
        std::array<std::array<std::vector<float>, 2>, 2> out;
        std::vector<float> settle(20000);
        for (auto& form : states)
        {
            form[0] = std::make_unique<RenderState>(rate);
            form[1] = std::make_unique<RenderState>(rate);
            start(*form[0], 60);
            renderScalar(*form[0], levels, settle.data(), static_cast<int>(settle.size()));
            start(*form[1], 67);
        }
        for (auto& form : out)
            for (auto& voice : form)
                voice.assign(static_cast<std::size_t>(span * spans), 0.0f);
        int batched = 0;
        for (int b = 0; b < spans; ++b)
        {
            const std::size_t at = static_cast<std::size_t>(b) * span;
            for (int v = 0; v < 2; ++v)
                renderScalar(*states[0][static_cast<std::size_t>(v)], levels, out[0][static_cast<std::size_t>(v)].data() + at, span);
            RenderState& first = *states[1][0];
            RenderState& second = *states[1][1];
            const BlockPlan plan = planBlock(first, levels);
            const BlockPlan own = planBlock(second, levels);
            if (canRenderInBatch(first, plan) && canRenderInBatch(second, own) && canShareBatch(first, plan, second, own))
            {
                const BatchVoice batch[2] = {{&first, &levels, out[1][0].data() + at}, {&second, &levels, out[1][1].data() + at}};
                renderBatch(batch, 2, plan, span);
                ++batched;
            }
            else
                for (int v = 0; v < 2; ++v)
                    renderScalar(*states[1][static_cast<std::size_t>(v)], levels, out[1][static_cast<std::size_t>(v)].data() + at, span);
        }
        EXPECT_GT(batched, spans / 2) << preset.name;
        for (int v = 0; v < 2; ++v)
        {
            const std::vector<float>& expected = out[0][static_cast<std::size_t>(v)];
            const std::vector<float>& got = out[1][static_cast<std::size_t>(v)];
            int differ = 0;
            for (std::size_t i = 0; i < expected.size(); ++i)
                differ += std::bit_cast<std::uint32_t>(expected[i]) != std::bit_cast<std::uint32_t>(got[i]) ? 1 : 0;
            EXPECT_EQ(differ, 0) << preset.name << ", voice " << v;
        }
    }
}

TEST(PerihelonRender, HeldBatchCarriesItsStateFromCallToCall)
{
    // One to four voices in the four SSE2 lanes (in the four-voice form where the CPU runs AVX
    // and the plan has it: each count fills its own share of the output transposes); five and
    // eight in the AVX lanes where the CPU runs AVX, and in the SSE2 lanes four at a time without
    // wide batches (as where it does not). Below 22050 Hz the saturating filter steps its states
    // more than once per sample; at 44.1 kHz once, where the four-voice form takes the kernels
    // compiled for the shipped presets' spans.
    const std::vector<PresetVoice> presets = shippedPresetVoices();
    if (std::getenv("V3_SOURCE_DIR") == nullptr)
        GTEST_SKIP() << "V3_SOURCE_DIR is not set";
    ASSERT_GE(presets.size(), 2u) << "the shipped presets that play the voice were not found";
    for (const float rate : {16000.0f, 44100.0f})
        for (const PresetVoice& preset : presets)
            for (const int voices : {1, 2, 3, 4, 5, 8})
            {
                if (preset.values[P::preFilterNoise] != 0.0f)
                    continue; // the noise generator is shared: no batch
                const std::vector<int> differ = heldBatchAgainstScalar(preset, rate, voices);
                EXPECT_EQ(differ, std::vector<int>(2, 0))
                    << preset.name << " at " << rate << " Hz, " << voices << " voices (with wide batches, without)";
            }
}

TEST(PerihelonRender, ALoneVoiceWithoutModulationTakesTheScalarStepsFromAnyState)
{
    // Without modulation the four-voice form leaves out additions of ±0 and the test of a saw's
    // shaped phase's range, which change nothing from the states a note reaches; from others
    // they would: a phase of −0 that stays there (an increment of −0) loses its sign to + 0,
    // and a feedback far out puts feedback + phase past one wrap's step.
    if (!wideBatchesAvailable())
        GTEST_SKIP() << "the CPU runs no AVX: no four-voice form";
    const struct
    {
        const char* what;
        int osc1Level;
    } plans[] = {{"the saws alone", P::sawLevel1}, {"OSC1's sine beside OSC2's saw", P::sinLevel1}};
    const struct
    {
        const char* what;
        float phase, feedback, hz;
    } states[] = {
        {"a note's state", -1.0f, 0.0f, 440.0f},
        {"phases of -0 that stay", -0.0f, 0.0f, -0.0f},
        {"saw feedback far out", 0.9f, 2.5f, 440.0f},
    };
    for (const auto& plan : plans)
        for (const auto& start : states)
        {
            const auto values = with({{P::sqrLevel1, 0.0f}, {plan.osc1Level, 0.8f}, {P::sawLevel2, 0.8f}, {P::osc2Out, 0.5f}, {P::osc2ToOsc1Fm, 0.0f}});
            TestVoice voice(44100.0f, true, 1, 20.0f, values, start.hz);
            for (OscState& o : voice.state.osc)
            {
                o.sawPhase = o.sinePhase = start.phase;
                o.sawFeedback = start.feedback;
            }
            RenderState scalar = voice.state;
            const MixLevels m = MixLevels::fromParameters(voice.values.data());
            const BlockPlan blockPlan = planBlock(voice.state, m);
            ASSERT_TRUE(canRenderInBatch(voice.state, blockPlan) && rendersAloneInBatch(blockPlan)) << plan.what;
            std::vector<float> got(64), expected(64);
            const BatchVoice batch[1] = {{&voice.state, &m, got.data()}};
            renderBatch(batch, 1, blockPlan, 64);
            renderScalar(scalar, m, expected.data(), 64);
            const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
            for (int k = 0; k < 2; ++k)
            {
                const OscState& o = voice.state.osc[k];
                const OscState& e = scalar.osc[k];
                EXPECT_EQ(bits(o.sawPhase), bits(e.sawPhase)) << plan.what << ", " << start.what << ": OSC" << k + 1 << "'s saw phase";
                EXPECT_EQ(bits(o.sinePhase), bits(e.sinePhase)) << plan.what << ", " << start.what << ": OSC" << k + 1 << "'s sine phase";
                EXPECT_EQ(bits(o.sawFeedback), bits(e.sawFeedback)) << plan.what << ", " << start.what << ": OSC" << k + 1 << "'s feedback";
            }
            int differ = 0;
            for (std::size_t i = 0; i < got.size(); ++i)
                differ += bits(got[i]) != bits(expected[i]) ? 1 : 0;
            EXPECT_EQ(differ, 0) << plan.what << ", " << start.what;
        }
}

TEST(PerihelonRender, ABatchWithOneVoiceSaturatingPastTheFastTanhsRangeGivesEachVoiceItsScalarSamples)
{
    // One voice's filter 1 driven far past |x| = 20 beside voices inside it, at 44.1 kHz (one
    // saturation a sample): in the four-voice form (two voices) and in the eight-lane form, where
    // the loud voice's half of the lanes leaves the tanh's range while the other half stays in.
    const std::vector<PresetVoice> presets = shippedPresetVoices();
    if (std::getenv("V3_SOURCE_DIR") == nullptr)
        GTEST_SKIP() << "V3_SOURCE_DIR is not set";
    ASSERT_GE(presets.size(), 2u) << "the shipped presets that play the voice were not found";
    for (const PresetVoice& preset : presets)
        for (const int voices : {2, 8})
        {
            if (preset.values[P::preFilterNoise] != 0.0f)
                continue; // the noise generator is shared: no batch
            const std::vector<int> differ = heldBatchAgainstScalar(preset, 44100.0f, voices, 1.0e6f);
            EXPECT_EQ(differ, std::vector<int>(2, 0)) << preset.name << ", " << voices << " voices (with wide batches, without)";
        }
}

#include "engine/oscillators/QuilloKernels.h"

#include "kernel/TuningScale.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Quillo = Znt::Osc::Quillo;
namespace P = Znt::Osc::Quillo::Parameter;

namespace
{
constexpr float sampleRate = 48000.0f;

/** One voice's lanes with the parameter values the voice would hold, started as the voice starts. */
struct TestVoice
{
    std::array<float, P::numParameters> values{};
    Quillo::VoiceLanes lanes;
    const Tolvane::TuningScale& scale = Tolvane::TuningScale::getDefault();
    float frequency = 440.0f;

    TestVoice()
    {
        for (int i = P::shape1; i < P::numParameters; ++i)
            values[static_cast<std::size_t>(i)] = Quillo::parameterDefault(i);
    }

    void set(int index, float value)
    {
        values[static_cast<std::size_t>(index)] = value;
        if (lanes.setParameter(index, value, values.data(), P::numParameters, scale))
            lanes.setPitch(frequency, 1.0f / sampleRate);
    }

    void start()
    {
        lanes.start();
        for (int i = P::shape1; i < P::numParameters; ++i)
            lanes.setParameter(i, values[static_cast<std::size_t>(i)], values.data(), P::numParameters, scale);
        lanes.setPitch(frequency, 1.0f / sampleRate);
    }

    std::vector<float> render(int count)
    {
        std::vector<float> out(static_cast<std::size_t>(count), 99.0f);
        lanes.render(Quillo::BlockValues::fromVoiceValues(values.data(), P::numParameters), out.data(), count);
        return out;
    }
};

/** Frequency in Hz from the rising zero crossings (linearly interpolated) of a signal. */
double measuredFrequency(const std::vector<float>& x)
{
    std::vector<double> crossings;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    if (crossings.size() < 2)
        return 0.0;
    return sampleRate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

float plainTriangle(float w) { return 4.0f * std::fabs(w - 0.5f) - 1.0f; }
} // namespace

TEST(QuilloKernels, ParameterTable)
{
    struct Case
    {
        int index;
        const char* name;
        float defaultValue;
        bool bipolar;
        bool changesDisplay;
    };
    const Case cases[] = {
        {11, "Shape1", 0.0f, false, true},     {13, "Shap3", 0.0f, false, true},      {14, "Shape4", 0.0f, false, true},
        {15, "Level1", 1.0f, false, false},    {16, "Level2", 0.0f, false, false},    {18, "Level4", 0.0f, false, false},
        {19, "Transpose1", 0.5f, true, false}, {22, "Transpose4", 0.5f, true, false}, {23, "Fine1", 0.5f, true, false},
        {26, "Fine4", 0.5f, true, false},      {27, "PW1", 0.5f, false, true},        {30, "PW4", 0.5f, false, true},
        {31, "Phase1", 0.5f, false, true},     {34, "Phase4", 0.5f, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        ASSERT_NE(Quillo::parameterName(c.index), nullptr);
        EXPECT_STREQ(Quillo::parameterName(c.index), c.name);
        EXPECT_EQ(Quillo::parameterDefault(c.index), c.defaultValue);
        EXPECT_EQ(Quillo::isParameterBipolar(c.index), c.bipolar);
        EXPECT_EQ(Quillo::parameterChangesDisplay(c.index), c.changesDisplay);
    }
    for (int outside : {-1, 0, 10, 35, 1000})
    {
        EXPECT_EQ(Quillo::parameterName(outside), nullptr);
        EXPECT_FALSE(Quillo::parameterChangesDisplay(outside));
        EXPECT_FALSE(Quillo::isParameterBipolar(outside));
    }
    EXPECT_STREQ(Quillo::typeId, "@QuilloOsc");
    EXPECT_STREQ(Quillo::displayName, "Quillo Osc");
}

TEST(QuilloKernels, ParameterTexts)
{
    const std::tuple<int, float, std::optional<std::string>> cases[] = {
        {13, 1.0f, "Pulse"},   {11, 0.5f, "Ramp"},   {11, 0.49f, "Half Tri/Saw"}, {11, 0.0f, "Triangle"},
        {12, 0.2f, "Fat Triangle"}, {14, 0.8f, "Saw"}, {11, 7.0f, "Pulse"},
        {19, 0.75f, "12"},     {19, 0.5f, "0"},      {19, 0.0f, "-24"},           {22, 1.0f, "24"},
        {23, 0.0f, "-100"},    {23, 0.5f, "0"},      {26, 1.0f, "100"},           {24, 0.254f, "-50"},
        {15, 0.5f, std::nullopt}, {27, 0.5f, std::nullopt}, {34, 0.5f, std::nullopt}, {5, 0.5f, std::nullopt},
    };
    for (const auto& [index, value, expected] : cases)
    {
        std::string text = "untouched";
        EXPECT_EQ(Quillo::parameterValueToText(index, value, text), expected.has_value()) << index;
        EXPECT_EQ(text, expected.value_or("untouched")) << index << " at " << value;
    }
    std::string text;
    EXPECT_TRUE(Quillo::parameterValueToText(11, std::numeric_limits<float>::quiet_NaN(), text));
    EXPECT_EQ(text, "Triangle");
}

TEST(QuilloKernels, TransposeAndFineSetTheLaneRatio)
{
    struct Case
    {
        float transpose;
        float fine;
        float steps;
    };
    const Case cases[] = {{0.5f, 0.5f, 0.0f}, {0.75f, 0.5f, 12.0f}, {0.5f, 0.0f, -1.0f}, {0.0f, 0.0f, -25.0f},
                          {1.0f, 1.0f, 25.0f}, {0.25f, 0.75f, -11.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.steps);
        TestVoice v;
        v.set(P::transpose1 + 2, c.transpose);
        v.set(P::fine1 + 2, c.fine);
        EXPECT_NEAR(v.lanes.laneRatio[2], std::exp2(c.steps / 12.0f), 2e-3f * v.lanes.laneRatio[2]);
        EXPECT_EQ(v.lanes.laneRatio[0], 1.0f) << "other lanes keep their ratio";
    }
    // a voice without values of its own counts them as 0: -24 semitones and -1 of fine
    Quillo::VoiceLanes lanes;
    EXPECT_TRUE(lanes.setParameter(P::fine1, 0.7f, nullptr, 0, Tolvane::TuningScale::getDefault()));
    EXPECT_NEAR(lanes.laneRatio[0], std::exp2(-25.0f / 12.0f), 1e-4f);
    // a voice reads its values through a getter
    const auto valueOf = [](int i) { return i == P::transpose1 + 1 ? 0.75f : 0.5f; };
    EXPECT_TRUE(lanes.setParameter(P::transpose1 + 1, 0.75f, valueOf, Tolvane::TuningScale::getDefault()));
    EXPECT_NEAR(lanes.laneRatio[1], 2.0f, 1e-4f);
    // only transpose and fine ask for a new pitch
    for (int index : {11, 15, 27, 31})
        EXPECT_FALSE(lanes.setParameter(index, 0.3f, nullptr, 0, Tolvane::TuningScale::getDefault())) << index;
}

TEST(QuilloKernels, LanesPlayAtTheirPitch)
{
    struct Case
    {
        float transpose;
        float fine;
        double hz;
    };
    const Case cases[] = {{0.5f, 0.5f, 440.0}, {0.75f, 0.5f, 880.0}, {0.25f, 0.5f, 220.0}, {0.5f, 0.0f, 415.3047}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hz);
        TestVoice v;
        v.values[P::shape1] = 0.8f; // saw
        v.values[P::transpose1] = c.transpose;
        v.values[P::fine1] = c.fine;
        v.start();
        EXPECT_NEAR(measuredFrequency(v.render(48000)), c.hz, c.hz * 2e-4);
    }
}

TEST(QuilloKernels, FreshVoicePlaysLaneOneTriangleFromMidPeriod)
{
    TestVoice v;
    v.frequency = 100.0f;
    v.start();
    const auto out = v.render(960);
    const float c = 100.0f / sampleRate;
    float w = 0.5f;
    int checked = 0;
    for (float s : out)
    {
        const float nearCorner = std::min({std::fabs(w), std::fabs(w - 0.5f), std::fabs(1.0f - w)});
        if (nearCorner > 2.0f * c)
        {
            ASSERT_NEAR(s, plainTriangle(w), 1e-4f);
            ++checked;
        }
        w += c;
        if (w >= 1.0f)
            w -= 1.0f;
    }
    EXPECT_GT(checked, 900);
    EXPECT_NEAR(out[0], -1.0f, 4.0f * c) << "starts at the trough";
    EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 1.0f, 0.01f);
}

TEST(QuilloKernels, LanesMixByTheirLevels)
{
    const float shapes[4] = {0.0f, 0.6f, 0.8f, 1.0f};
    const float levels[4] = {0.7f, 0.5f, 0.3f, 0.9f};
    const float transposes[4] = {0.5f, 0.75f, 0.6f, 0.3f};
    const auto configure = [&](TestVoice& v) {
        for (int k = 0; k < 4; ++k)
        {
            v.values[static_cast<std::size_t>(P::shape1 + k)] = shapes[k];
            v.values[static_cast<std::size_t>(P::transpose1 + k)] = transposes[k];
            v.values[static_cast<std::size_t>(P::phase1 + k)] = 0.1f * static_cast<float>(k);
        }
    };
    TestVoice mixed;
    configure(mixed);
    for (int k = 0; k < 4; ++k)
        mixed.values[static_cast<std::size_t>(P::level1 + k)] = levels[k];
    mixed.start();
    const auto sum = mixed.render(2000);

    std::vector<float> expected(sum.size(), 0.0f);
    for (int k = 0; k < 4; ++k)
    {
        TestVoice solo;
        configure(solo);
        for (int j = 0; j < 4; ++j)
            solo.values[static_cast<std::size_t>(P::level1 + j)] = j == k ? 1.0f : 0.0f;
        solo.start();
        const auto lane = solo.render(2000);
        for (std::size_t n = 0; n < lane.size(); ++n)
            expected[n] += levels[k] * lane[n];
    }
    for (std::size_t n = 0; n < sum.size(); ++n)
        ASSERT_NEAR(sum[n], expected[n], 1e-5f) << n;
}

TEST(QuilloKernels, StereoRenderAddsTheMixTimesEachGain)
{
    TestVoice a, b;
    a.values[P::shape1] = 0.8f;
    b.values[P::shape1] = 0.8f;
    a.start();
    b.start();
    const auto mono = a.render(256);
    std::vector<float> left(256, 0.25f), right(256, -0.5f);
    b.lanes.renderAdding(Quillo::BlockValues::fromVoiceValues(b.values.data(), P::numParameters), left.data(), right.data(), 0.6f,
                         0.2f, 256);
    for (std::size_t n = 0; n < mono.size(); ++n)
    {
        ASSERT_FLOAT_EQ(left[n], 0.25f + 0.6f * mono[n]);
        ASSERT_FLOAT_EQ(right[n], -0.5f + 0.2f * mono[n]);
    }
}

TEST(QuilloKernels, PulseWidthSetsTheHighShare)
{
    const std::pair<float, float> cases[] = {{0.0f, 0.05f}, {0.5f, 0.5f}, {1.0f, 0.95f}, {0.25f, 0.275f}};
    for (const auto& [pw, share] : cases)
    {
        SCOPED_TRACE(pw);
        TestVoice v;
        v.frequency = 93.75f; // 512 samples per period
        v.values[P::shape1] = 1.0f;
        v.values[P::pw1] = pw;
        v.start();
        const auto out = v.render(5120);
        const auto high = std::count_if(out.begin(), out.end(), [](float s) { return s > 0.0f; });
        EXPECT_NEAR(static_cast<float>(high) / 5120.0f, share, 0.004f);
    }
}

TEST(QuilloKernels, ShapeChangeToSawKeepsTheCycleInPlace)
{
    // a saw lane starts a quarter later than the others, and switching there moves it the same way
    TestVoice v;
    v.values[P::shape1] = 0.8f;
    v.start();
    EXPECT_EQ(v.lanes.bank.phase[0], 0.25f);
    EXPECT_NEAR(v.render(1)[0], 1.0f - 2.0f * 0.75f, 1e-6f) << "phase 0.25 plus the default phase value 0.5";
    const float before = v.lanes.bank.phase[0];
    v.set(P::shape1, 0.0f);
    EXPECT_NEAR(v.lanes.bank.phase[0], before - 0.25f, 1e-6f);
    v.set(P::shape1, 0.8f);
    EXPECT_NEAR(v.lanes.bank.phase[0], before, 1e-6f);
}

TEST(QuilloKernels, PhaseChangeShiftsTheLaneAtTheNextBlock)
{
    TestVoice moved, reference;
    moved.values[P::shape1] = 0.6f; // ramp
    reference.values[P::shape1] = 0.6f;
    reference.values[P::phase1] = 0.7f;
    moved.start();
    reference.start();
    moved.render(100);
    reference.render(100);
    moved.set(P::phase1, 0.7f);
    EXPECT_TRUE(moved.render(0).empty());
    const auto a = moved.render(300), b = reference.render(300);
    EXPECT_NEAR(moved.lanes.bank.phase[0], reference.lanes.bank.phase[0], 1e-5f);
    for (std::size_t n = 0; n < a.size(); ++n)
        ASSERT_NEAR(a[n], b[n], 1e-4f) << n;
}

TEST(QuilloKernels, StartResetsThePhases)
{
    TestVoice v;
    v.values[P::shape1] = 0.6f;
    v.values[P::shape1 + 1] = 0.8f;
    v.values[P::level1 + 1] = 0.5f;
    v.start();
    const auto first = v.render(500);
    v.render(777);
    v.set(P::phase1, 0.9f);
    v.values[P::phase1] = 0.5f;
    v.start();
    const auto again = v.render(500);
    for (std::size_t n = 0; n < first.size(); ++n)
        ASSERT_EQ(first[n], again[n]) << n;
}

TEST(QuilloKernels, PitchAboveNyquistPlaysAtTheLimit)
{
    TestVoice limit, above;
    limit.values[P::shape1] = 0.8f;
    above.values[P::shape1] = 0.8f;
    limit.frequency = sampleRate * 0.5f;
    above.frequency = sampleRate * 0.8f;
    limit.start();
    above.start();
    EXPECT_GT(above.lanes.increment[0], 0.5f);
    EXPECT_EQ(limit.render(64), above.render(64));
}

TEST(QuilloKernels, ExtremeSettingsStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float frequency : {0.0f, 0.001f, 20.0f, 12000.0f, 1.0e9f, nan})
    {
        for (float shape : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f})
        {
            TestVoice v;
            v.frequency = frequency;
            for (int k = 0; k < 4; ++k)
            {
                v.values[static_cast<std::size_t>(P::shape1 + k)] = shape;
                v.values[static_cast<std::size_t>(P::level1 + k)] = 1.0f;
                v.values[static_cast<std::size_t>(P::transpose1 + k)] = k % 2 == 0 ? 0.0f : 1.0f;
                v.values[static_cast<std::size_t>(P::pw1 + k)] = k < 2 ? 0.0f : 1.0f;
            }
            v.start();
            v.values[P::phase1] = nan;
            for (float s : v.render(300))
                ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 4.5f) << "frequency " << frequency << " shape " << shape;
        }
    }
}

TEST(QuilloKernels, SteadyRenderDoesNotAllocate)
{
    TestVoice v;
    for (int k = 0; k < 4; ++k)
    {
        v.values[static_cast<std::size_t>(P::shape1 + k)] = 0.2f * static_cast<float>(k + 1);
        v.values[static_cast<std::size_t>(P::level1 + k)] = 0.5f;
    }
    v.start();
    std::vector<float> left(128), right(128);
    const auto block = Quillo::BlockValues::fromVoiceValues(v.values.data(), P::numParameters);
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 1000; ++i)
    {
        v.lanes.renderAdding(block, left.data(), right.data(), 0.5f, 0.5f, 128);
        v.lanes.setParameter(P::transpose1, 0.6f, v.values.data(), P::numParameters, v.scale);
        v.lanes.setPitch(330.0f, 1.0f / sampleRate);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(QuilloKernels, DisplayWaveformShowsTheLaneShapeWithoutLevel)
{
    std::array<float, P::numParameters> values{};
    for (int i = P::shape1; i < P::numParameters; ++i)
        values[static_cast<std::size_t>(i)] = Quillo::parameterDefault(i);
    values[P::shape1 + 2] = 0.6f; // lane 3 ramp
    values[P::level1 + 2] = 0.0f; // levels are not shown
    values[P::phase1 + 2] = 0.3f;
    values[P::shape1 + 1] = 0.8f; // lane 2 saw, starting a quarter later
    const auto display = Quillo::DisplayValues::fromModuleValues(values.data(), P::numParameters);

    std::vector<float> points(100);
    ASSERT_TRUE(Quillo::computeDisplayWaveform(display, 2, 100, 1, points.data()));
    float w = 0.3f;
    for (float p : points) // two periods of 50 points
    {
        if (std::fabs(w) > 0.04f && std::fabs(1.0f - w) > 0.04f)
        {
            ASSERT_NEAR(p, 2.0f * w - 1.0f, 1e-4f);
        }
        w += 0.02f;
        if (w >= 1.0f)
            w -= 1.0f;
    }
    ASSERT_TRUE(Quillo::computeDisplayWaveform(display, 1, 100, 1, points.data()));
    EXPECT_NEAR(points[10], 1.0f - 2.0f * (0.75f + 0.2f), 1e-4f);

    // a pulse lane at the narrowest width
    values[P::shape1] = 1.0f;
    values[P::pw1] = 0.0f;
    std::vector<float> pulse(1000);
    ASSERT_TRUE(Quillo::computeDisplayWaveform(Quillo::DisplayValues::fromModuleValues(values.data(), P::numParameters), 0, 1000, 1,
                                               pulse.data()));
    EXPECT_NEAR(std::count_if(pulse.begin(), pulse.end(), [](float s) { return s > 0.0f; }) / 1000.0, 0.05, 0.006);
}

TEST(QuilloKernels, DisplayRequestsOutsideTheLanesAreRefused)
{
    const Quillo::DisplayValues display;
    std::vector<float> points(8, 7.0f);
    const std::pair<int, int> refused[] = {{-1, 8}, {4, 8}, {0, 0}, {3, -5}};
    for (const auto& [lane, count] : refused)
    {
        EXPECT_FALSE(Quillo::isValidDisplayRequest(lane, count));
        EXPECT_FALSE(Quillo::computeDisplayWaveform(display, lane, count, 1, points.data()));
    }
    EXPECT_EQ(points, std::vector<float>(8, 7.0f));
    EXPECT_TRUE(Quillo::computeDisplayWaveform(display, 3, 8, 100, points.data())) << "a dense request is limited, not refused";
    for (float p : points)
        EXPECT_TRUE(std::isfinite(p));
}

namespace
{
/** Lane settings for comparing the kernels: every wave and mix of waves, the edges of the
    increment range, odd block lengths (a lone last sample) and phase changes between blocks. */
struct KernelCase
{
    std::array<int, 4> waves;         // bank waves 0-7 of the four lanes
    std::array<float, 4> increment;   // cycles per sample
    std::array<float, 4> pulseWidth;  // pulse edges
    std::array<float, 4> level;
    std::array<int, 3> blocks;        // lengths of three blocks, a phase change before each
    const char* what;
};

const float nan = std::numeric_limits<float>::quiet_NaN();
const KernelCase kernelCases[] = {
    {{0, 1, 2, 3}, {0.01f, 0.0123f, 0.031f, 0.007f}, {0.5f, 0.3f, 0.7f, 0.05f}, {0.5f, 0.5f, 0.35f, 0.4f}, {64, 64, 64}, "tri, fat, half, ramp"},
    {{4, 5, 6, 7}, {0.002f, 0.11f, 0.25f, 0.49f}, {0.95f, 0.5f, 0.2f, 0.8f}, {1.0f, -0.5f, 0.25f, 0.75f}, {1, 2, 3}, "saw and pulses, short blocks"},
    {{4, 4, 1, 0}, {0.0046f, 0.0047f, 0.0023f, 0.0093f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.35f, 0.4f}, {127, 129, 513}, "the pads' lanes, odd blocks"},
    {{5, 2, 1, 4}, {0.5f, 0.7f, 0.0f, -0.1f}, {0.05f, 0.95f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f}, {7, 8, 9}, "increments at and beyond the limits"},
    {{3, 0, 5, 1}, {nan, 1e-7f, 0.33333334f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.1f, 0.2f, 0.3f, 0.4f}, {33, 1, 65}, "a NaN increment, a near-still lane"},
    {{3, 4, 4, 3}, {0.013f, 0.021f, 0.4f, 0.0005f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f, 0.25f}, {2, 63, 64}, "ramps and saws only"},
};
const std::array<std::array<float, 4>, 3> kernelPhases = {{{0.5f, 0.5f, 0.5f, 0.5f}, {0.9f, 0.1f, 0.5f, 0.75f}, {0.0f, 1.0f, 0.3f, 0.5f}}};

void setUp(Quillo::VoiceLanes& l, const KernelCase& c)
{
    l.start();
    for (int k = 0; k < Quillo::numLanes; ++k)
    {
        l.bank.setWave(k, c.waves[static_cast<std::size_t>(k)]);
        l.increment[k] = c.increment[static_cast<std::size_t>(k)];
        l.pulseWidth[k] = c.pulseWidth[static_cast<std::size_t>(k)];
    }
}

Quillo::BlockValues blockValues(const KernelCase& c, std::size_t block)
{
    Quillo::BlockValues values;
    for (int k = 0; k < Quillo::numLanes; ++k)
    {
        values.level[k] = c.level[static_cast<std::size_t>(k)];
        values.phase[k] = kernelPhases[block][static_cast<std::size_t>(k)];
    }
    return values;
}

/** What the bank itself renders of a voice's lanes, the reference of both lane kernels:
    MiniCloneOscillatorBank::process at the voice's increments, pulse edges and phase values (a
    phase shift by their change since the last block), each sample's lanes weighted by the
    levels and summed as (o3 + o4) + (o1 + o2). count > 0. */
void bankRender(Quillo::VoiceLanes& l, const Quillo::BlockValues& values, float* out, int count)
{
    alignas(16) float shift[Quillo::numLanes];
    for (int k = 0; k < Quillo::numLanes; ++k)
    {
        l.bank.edge[k] = l.pulseWidth[k];
        shift[k] = values.phase[k] - l.lastPhaseParam[k];
        l.lastPhaseParam[k] = values.phase[k];
    }
    l.bank.process(l.increment, _mm_load_ps(shift), count, [&](int n, __m128 selected) {
        alignas(16) float s[Quillo::numLanes];
        _mm_store_ps(s, selected);
        out[n] = (values.level[2] * s[2] + values.level[3] * s[3]) + (values.level[0] * s[0] + values.level[1] * s[1]);
    });
}

void expectSameSamples(const std::vector<float>& bank, const std::vector<float>& lanes, const std::string& where)
{
    ASSERT_EQ(bank.size(), lanes.size());
    for (std::size_t i = 0; i < bank.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(bank[i]), std::bit_cast<std::uint32_t>(lanes[i])) << where << " sample " << i;
}

/** The phases and the last waves, which the lane kernels leave to be settled when read. */
void expectSameBank(const Quillo::VoiceLanes& bank, Quillo::VoiceLanes& lanes, const std::string& where)
{
    lanes.settleLastWaves();
    const auto& s = bank.bank;
    const auto& a = lanes.bank;
    for (int k = 0; k < Quillo::numLanes; ++k)
    {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(s.phase[k]), std::bit_cast<std::uint32_t>(a.phase[k])) << where << " lane " << k;
        for (const auto field : {&Olvex::J5M::MiniCloneOscillatorBank::tri, &Olvex::J5M::MiniCloneOscillatorBank::fatTri,
                                 &Olvex::J5M::MiniCloneOscillatorBank::halfTriSaw, &Olvex::J5M::MiniCloneOscillatorBank::ramp,
                                 &Olvex::J5M::MiniCloneOscillatorBank::saw, &Olvex::J5M::MiniCloneOscillatorBank::pulse})
            EXPECT_EQ(std::bit_cast<std::uint32_t>((s.*field)[k]), std::bit_cast<std::uint32_t>((a.*field)[k]))
                << "last waves, " << where << " lane " << k;
    }
}
} // namespace

// Both lane kernels skip the waves no lane selects and the corrections far from every
// discontinuity, and the AVX one runs two samples per vector; each must give what the bank itself
// renders, output and bank state bit for bit, in its full render and in the held render of the
// spans that follow one with the same values.
TEST(QuilloKernels, LaneKernelsRenderTheBankBitForBit)
{
    std::vector<std::pair<Quillo::LaneKernel, const char*>> kernels = {{Quillo::LaneKernel::sse2, "SSE2"}};
    if (Quillo::bestLaneKernel() == Quillo::LaneKernel::avx)
        kernels.push_back({Quillo::LaneKernel::avx, "AVX"});
    for (const auto& [kernel, kernelName] : kernels)
        for (const KernelCase& c : kernelCases)
        {
            SCOPED_TRACE(std::string(kernelName) + ", " + c.what);
            Quillo::VoiceLanes bank, lanes;
            setUp(bank, c);
            setUp(lanes, c);
            for (std::size_t b = 0; b < c.blocks.size(); ++b)
            {
                const Quillo::BlockValues values = blockValues(c, b);
                const int n = c.blocks[b];
                std::vector<float> expected(static_cast<std::size_t>(n)), actual(static_cast<std::size_t>(n));
                bankRender(bank, values, expected.data(), n);
                lanes.render(values, actual.data(), n, kernel);
                const std::string where = "block " + std::to_string(b);
                expectSameSamples(expected, actual, where);
                expectSameBank(bank, lanes, where);
                // held spans: one sample, a pair, an odd count
                for (const int span : {1, 2, 5})
                {
                    std::vector<float> s(static_cast<std::size_t>(span)), a(static_cast<std::size_t>(span));
                    bankRender(bank, values, s.data(), span);
                    lanes.renderHeld(a.data(), span);
                    const std::string held = where + ", held span of " + std::to_string(span);
                    expectSameSamples(s, a, held);
                    expectSameBank(bank, lanes, held);
                }
            }
            // The stereo render adds the same mix.
            std::vector<float> l0(100, 0.25f), r0(100, -0.5f), l1 = l0, r1 = r0, mono(100);
            Quillo::BlockValues values = Quillo::BlockValues::fromVoiceValues(nullptr, 0);
            values.level[0] = values.level[3] = 0.5f;
            bankRender(bank, values, mono.data(), 100);
            for (std::size_t i = 0; i < mono.size(); ++i)
            {
                l0[i] += 0.7f * mono[i];
                r0[i] += 0.3f * mono[i];
            }
            lanes.renderAdding(values, l1.data(), r1.data(), 0.7f, 0.3f, 100, kernel);
            EXPECT_EQ(l0, l1);
            EXPECT_EQ(r0, r1);
        }
}

// A held span's source renders each voice's held samples through its DC blocker, voices two by two
// side by side when they render with the AVX kernel: what the bank renders of each voice alone, also when
// their waves need different parts of the kernel, with a last odd voice, and when a group breaks
// up and forms again.
TEST(QuilloKernels, HeldSpansRenderWhatEachVoiceRendersAlone)
{
    constexpr int numCases = static_cast<int>(std::size(kernelCases));
    struct Form
    {
        Quillo::LaneKernel kernel;
        int maxVoices;
        const char* what;
    };
    std::vector<Form> forms = {{Quillo::LaneKernel::sse2, 1, "SSE2"}};
    if (Quillo::bestLaneKernel() == Quillo::LaneKernel::avx)
        forms.push_back({Quillo::LaneKernel::avx, Quillo::HeldSpan::maxVoices, "AVX"});
    for (const Form& form : forms)
        for (int voices = 1; voices <= form.maxVoices; ++voices)
            for (int i = 0; i < numCases; ++i)
            {
                const KernelCase* c[Quillo::HeldSpan::maxVoices] = {};
                std::string what = form.what;
                for (int v = 0; v < voices; ++v)
                {
                    c[v] = &kernelCases[(i + v) % numCases];
                    what += std::string(v == 0 ? ": " : " beside ") + c[v]->what;
                }
                SCOPED_TRACE(what);
                Quillo::VoiceLanes reference[Quillo::HeldSpan::maxVoices];
                Quillo::VoiceLanes lanes[Quillo::HeldSpan::maxVoices];
                Quillo::DcBlocker referenceDc[Quillo::HeldSpan::maxVoices];
                Quillo::DcBlocker dc[Quillo::HeldSpan::maxVoices];
                std::vector<float> buffers[Quillo::HeldSpan::maxVoices];
                for (int v = 0; v < voices; ++v)
                {
                    setUp(reference[v], *c[v]);
                    setUp(lanes[v], *c[v]);
                    referenceDc[v].setSampleRate(44100.0f);
                    dc[v].setSampleRate(44100.0f + 1000.0f * static_cast<float>(v)); // a coefficient each
                    referenceDc[v].setSampleRate(44100.0f + 1000.0f * static_cast<float>(v));
                    buffers[v].assign(16, 0.0f);
                }
                for (std::size_t b = 0; b < 3; ++b)
                {
                    Quillo::BlockValues values[Quillo::HeldSpan::maxVoices];
                    for (int v = 0; v < voices; ++v)
                    {
                        values[v] = blockValues(*c[v], b);
                        const int n = c[v]->blocks[b];
                        std::vector<float> s(static_cast<std::size_t>(n)), a(static_cast<std::size_t>(n));
                        bankRender(reference[v], values[v], s.data(), n);
                        referenceDc[v].process(s.data(), n);
                        lanes[v].render(values[v], a.data(), n, form.kernel);
                        dc[v].process(a.data(), n);
                        expectSameSamples(s, a, "block " + std::to_string(b));
                    }
                    Quillo::HeldSpan group;
                    group.start(lanes[0], dc[0], buffers[0].data());
                    for (int v = 1; v < voices; ++v)
                    {
                        ASSERT_TRUE(group.canAdd(lanes[v]));
                        group.add(lanes[v], dc[v], buffers[v].data());
                    }
                    EXPECT_EQ(group.canAdd(lanes[0]), form.kernel == Quillo::LaneKernel::avx && voices < Quillo::HeldSpan::maxVoices);
                    Quillo::HeldSpan alone[Quillo::HeldSpan::maxVoices];
                    for (int v = 0; v < voices; ++v)
                        alone[v].start(lanes[v], dc[v], buffers[v].data());
                    // spans of 1 and 3 from the group, then one from each voice alone, then 4 from the group
                    for (const int span : {1, 3, -2, 4})
                    {
                        const int n = std::abs(span);
                        if (span > 0)
                            group.renderer()(&group, n);
                        else
                            for (int v = 0; v < voices; ++v)
                                alone[v].renderer()(&alone[v], n);
                        for (int v = 0; v < voices; ++v)
                        {
                            std::vector<float> s(static_cast<std::size_t>(n));
                            bankRender(reference[v], values[v], s.data(), n);
                            referenceDc[v].process(s.data(), n);
                            const std::string where =
                                "block " + std::to_string(b) + ", span " + std::to_string(span) + ", voice " + std::to_string(v);
                            expectSameSamples(s, std::vector<float>(buffers[v].begin(), buffers[v].begin() + n), where);
                            expectSameBank(reference[v], lanes[v], where);
                            EXPECT_EQ(std::bit_cast<std::uint64_t>(referenceDc[v].state), std::bit_cast<std::uint64_t>(dc[v].state)) << where;
                        }
                    }
                }
            }
}

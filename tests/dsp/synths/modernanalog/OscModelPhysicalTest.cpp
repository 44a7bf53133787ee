#include "dsp/synths/modernanalog/OscillatorModelBank.h"
#include "tests/dsp/synths/modernanalog/OscModelTestRig.h"
#include "tests/dsp/synths/modernanalog/ModernAnalogV2EngineFixture.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace oscModelPhysicalTest
{
using namespace Olvex::J5M;
using namespace oscModelTestRig;

constexpr int physical = 5;

Controls pluck(float brightness = 0.5f)
{
    Controls c;
    c.p[0] = 0.0f; // no dispersion
    c.p[1] = 0.5f; // no sustain
    c.p[2] = brightness;
    c.p[5] = 0.0f; // exciter at the note
    return c;
}

TEST(OscModelPhysical, PitchFollowsTheNote)
{
    // The line is the period less what the rest of the loop delays at the note: the low-pass
    // blend, the DC blocker (a lead, largest on low notes), the all-pass and the read's own
    // interpolation. A note below rate / 1020 runs the loop slower than the rate instead.
    const struct
    {
        float rate;
        float hz;
        float brightness;
        float stiffness;
        const char* what;
    } cases[] = {
        {48000.0f, 220.0f, 0.5f, 0.0f, "middle brightness"},
        {48000.0f, 220.0f, 0.75f, 0.0f, "brighter"},
        {48000.0f, 220.0f, 0.95f, 0.0f, "loop low-pass partly in the loop"},
        {48000.0f, 220.0f, 1.0f, 0.0f, "loop low-pass out of the loop"},
        {48000.0f, 55.0f, 0.5f, 0.0f, "a low note: the DC blocker's lead"},
        {48000.0f, 30.0f, 0.5f, 0.0f, "below rate / 1020: a slower loop"},
        {192000.0f, 110.0f, 0.5f, 0.0f, "a slower loop at a high rate"},
        {48000.0f, 220.0f, 0.5f, 1.0f, "the all-pass in the loop"},
        {44100.0f, 98.0f, 0.9f, 0.1f, "the all-pass at its default stiffness"},
        {44100.0f, 1760.0f, 0.5f, 0.5f, "a high note"},
        {44100.0f, 3520.0f, 0.9f, 0.0f, "a short loop: the read's own error"},
    };
    for (const auto& c : cases)
    {
        seedRandomForThisThread(3);
        Controls controls = pluck(c.brightness);
        controls.p[0] = c.stiffness;
        const auto count = static_cast<std::size_t>(c.rate);
        const Render r = renderNote(physical, c.rate, c.hz, controls, count);
        const double hz = J5Test::phaseFrequency(r.mono.data(), count / 10, count, c.rate, c.hz);
        EXPECT_NEAR(cents(hz, c.hz), 0.0, 0.5) << c.what << ": " << c.hz << " Hz at " << c.rate << " measured " << hz;
    }
}

TEST(OscModelPhysical, LoopStaysInsideItsLine)
{
    // Low notes keep a 1020-sample loop advanced less than once per sample; high notes never
    // shorten it below 4; the all-pass delay stays inside its 256 entries.
    const struct
    {
        float rate;
        float hz;
        float stiffness;
    } cases[] = {
        {48000.0f, 1.0f, 0.0f},   {48000.0f, 30.0f, 1.0f},    {192000.0f, 20.0f, 1.0f},
        {48000.0f, 20000.0f, 0.0f}, {44100.0f, 20000.0f, 1.0f}, {192000.0f, 220.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        auto bank = makeBank();
        Controls controls = pluck();
        controls.p[0] = c.stiffness;
        startNote(*bank, physical, c.rate, c.hz, controls);
        const Render r = renderOn(*bank, c.hz, 4000);
        const WaveguideString& s = bank->physicalModel().string;
        const std::string what = std::to_string(c.hz) + " Hz at " + std::to_string(c.rate);
        EXPECT_LE(s.delay, 1020.0f) << what;
        EXPECT_GE(s.delay, 4.0f) << what;
        EXPECT_LE(s.apDelay, 255.0f) << what;
        EXPECT_GT(s.stepInc, 0.0f) << what;
        EXPECT_LE(s.stepInc, 1.0f) << what;
        if (c.hz * 1020.0f < c.rate)
            EXPECT_LT(s.stepInc, 1.0f) << what;
        EXPECT_LE(s.mainDelay, 1021.0f) << what;
        EXPECT_GE(s.mainDelay, 4.0f) << what;
        for (float v : r.mono)
            ASSERT_TRUE(std::isfinite(v)) << what;
    }
}

TEST(OscModelPhysical, StiffnessBringsInTheAllPass)
{
    // p1 = 0: no all-pass; p1 = 1 at 220 Hz: an all-pass delay above 4 samples, read at
    // whole-sample delays, which detunes the partials (dispersion).
    for (const float p1 : {0.0f, 1.0f})
    {
        auto bank = makeBank();
        Controls c = pluck();
        c.p[0] = p1;
        startNote(*bank, physical, 48000.0f, 220.0f, c);
        renderOn(*bank, 220.0f, 4800);
        const WaveguideString& s = bank->physicalModel().string;
        const bool used = std::any_of(std::begin(s.allpass), std::end(s.allpass), [](float v) { return v != 0.0f; });
        EXPECT_EQ(used, p1 > 0.0f) << "p1 " << p1;
        EXPECT_EQ(s.apDelay >= 4.0f, p1 > 0.0f) << "p1 " << p1;
        EXPECT_FLOAT_EQ(s.apCoef, -0.618f * p1 / (p1 + 0.15f));
    }
}

TEST(OscModelPhysical, SustainByP2)
{
    // p2 = 0.5 is a pure pluck that dies away; 0 sustains with the filtered triangle, 1 with noise.
    const struct
    {
        float p2;
        bool sustains;
    } cases[] = {{0.5f, false}, {0.0f, true}, {1.0f, true}};
    for (const auto& c : cases)
    {
        seedRandomForThisThread(5);
        Controls controls = pluck(0.0f);
        controls.p[1] = c.p2;
        const Render r = renderNote(physical, 48000.0f, 220.0f, controls, 96000);
        const double early = rms(r.mono, 0, 4800);
        const double late = rms(r.mono, 86400, 96000);
        ASSERT_GT(early, 0.01) << "p2 " << c.p2;
        if (c.sustains)
            EXPECT_GT(late, 0.2 * early) << "p2 " << c.p2;
        else
            EXPECT_LT(late, 0.05 * early) << "p2 " << c.p2;
    }
    auto bank = makeBank();
    startNote(*bank, physical, 48000.0f, 220.0f, pluck());
    EXPECT_EQ(bank->physicalModel().sustainTri, 0.0f);
    EXPECT_EQ(bank->physicalModel().sustainNoise, 0.0f);
    EXPECT_EQ(bank->physicalModel().burstCount, 218) << "one note period at full level";
}

TEST(OscModelPhysical, LimiterPullsBackWithinAboutThreeMilliseconds)
{
    // A lossless full-rate loop at 220 Hz (no low-pass, no DC blocker), driven at its own pitch
    // so that it grows steadily above +-1.
    WaveguideString s;
    s.start(48000.0f);
    s.lpBlend = 0.0f;
    s.dcK = 0.0f;
    s.control(220.0f / 48000.0f, 0.0f);
    ASSERT_EQ(s.stepInc, 1.0f);
    int n = 0;
    const auto sample = [&](float level) {
        const float e = level * std::sin(2.0f * 3.1415927f * 220.0f * static_cast<float>(n++) / 48000.0f);
        return s.process(e, 0.0f);
    };
    int over = -1;
    for (int i = 0; i < 48000 && over < 0; ++i)
    {
        sample(0.01f);
        if (std::fabs(s.outCur / s.agcGain) > 1.5f)
            over = i;
    }
    ASSERT_GE(over, 0) << "the loop never went above 1.5";
    for (int i = 0; i < 480; ++i) // 10 ms, three time constants of the 50 Hz attack
        sample(0.01f);
    float loop = 0.0f, peak = 0.0f;
    for (int i = 0; i < 219; ++i) // one period
    {
        peak = std::fmax(peak, std::fabs(sample(0.01f)));
        loop = std::fmax(loop, std::fabs(s.outCur / s.agcGain));
    }
    EXPECT_GT(loop, 1.5f) << "the loop itself stays large";
    EXPECT_LT(peak, 1.2f) << "the output is back near 1";

    // Release: the loop silenced, the gain returns toward 1 at 5 Hz, under half way in 10 ms.
    const float held = s.agcGain;
    for (float& v : s.line)
        v = 0.0f;
    for (int i = 0; i < 480; ++i)
        sample(0.0f);
    EXPECT_GT(s.agcGain, held);
    EXPECT_LT(s.agcGain - held, 0.5f * (1.0f - held));
}

TEST(OscModelPhysical, FastGrowthMeetsTheCeilingAtOnce)
{
    // A loop that jumps far above 1 within one sample: the 3 ms attack alone would let it through.
    WaveguideString s;
    s.start(48000.0f);
    s.lpBlend = 0.0f;
    s.control(220.0f / 48000.0f, 0.0f);
    const float out = s.process(40.0f, 0.0f);
    EXPECT_LE(std::fabs(out), WaveguideString::outputCeiling * 1.0001f);
    EXPECT_GT(std::fabs(out), 1.0f);
}

/** Every key of keys through ModernAnalogV2 playing "Physical" at its defaults, at 44.1, 48 and
    96 kHz (the engine runs at half of 96 kHz): the fundamental within 1 cent of the key. */
void expectKeysInTuneThroughTheEngine(const std::vector<int>& keys)
{
    for (const float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const int key : keys)
        {
            J5Test::TestPatch patch;
            J5Test::BlockDriver driver(patch, "ModernAnalogV2", rate, 512);
            ASSERT_TRUE(driver.valid());
            Mav2EngineTest::setItem(*driver.dsp(), ModernAnalogV2Parameters::shape1, 14);
            driver.settle(4096);
            std::vector<float> left, right;
            J5Test::setRandomSeedForThread(1);
            const auto frames = static_cast<std::int64_t>(rate);
            driver.render({{0, J5Test::noteStart(key, 100)}}, frames, left, right, 512);
            const double expected = 440.0 * std::exp2((key - 69) / 12.0);
            const double hz = J5Test::phaseFrequency(left.data(), static_cast<std::size_t>(0.1 * rate), left.size(), rate, expected);
            EXPECT_NEAR(cents(hz, expected), 0.0, 1.0) << "key " << key << " at " << rate << ": " << hz << " Hz";
        }
}

TEST(OscModelPhysical, PlaysInTuneThroughTheEngineAcrossTheKeys)
{
    expectKeysInTuneThroughTheEngine({33, 39, 45, 51, 57, 63, 69, 75, 81, 87, 93, 99, 105});
}

TEST(OscModelPhysical, SoakPlaysInTuneThroughTheEngineOnEveryKey)
{
    std::vector<int> keys;
    for (int key = 33; key <= 105; ++key)
        keys.push_back(key);
    expectKeysInTuneThroughTheEngine(keys);
}

TEST(OscModelPhysical, ParameterCornersStayFiniteAndBounded)
{
    expectCornersBounded(physical, 4.0f);
}

TEST(OscModelPhysical, ModulatedControlsAreClamped)
{
    expectControlsClamped(physical, 220.0f);
}

TEST(OscModelPhysical, RenderDoesNotAllocate)
{
    expectRenderAllocationFree(physical);
}
} // namespace oscModelPhysicalTest

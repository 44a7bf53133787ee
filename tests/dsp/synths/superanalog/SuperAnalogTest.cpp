// SuperAnalog: the detune law, the impulse table, the oscillator's resets and the shape and sub
// weights a control tick hands the oscillator.

#include "dsp/synths/superanalog/SuperAnalog.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace J5Test;
using Olvex::J5M::SuperAnalog;
using Olvex::J5M::SuperAnalogVoice;

TEST(SuperAnalog, DetuneLaw)
{
    struct Case
    {
        float v, d;
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.5f, 0.0625f}, Case{1.0f, 0.25f}, Case{-1.0f, 0.0f}, Case{5.0f, 2.0f}})
        EXPECT_FLOAT_EQ(SuperAnalog::detuneAmount(c.v), c.d) << c.v;
    // The shortest reset period at the largest D stays positive.
    const float* w = SuperAnalog::detuneTable();
    EXPECT_NEAR(1.0f + 2.0f * *std::min_element(w, w + 6), 0.445f, 1e-6f);
}

TEST(SuperAnalog, ImpulseTablePositionsEachAddOneStep)
{
    const float* b = SuperAnalog::impulseTable();
    for (int k = 0; k < 64; ++k)
    {
        double sum = 0.0;
        for (int j = 0; j < 32; ++j)
            sum += b[64 * j + k];
        EXPECT_NEAR(sum, 1.0, 1e-5) << "position " << k;
    }
    EXPECT_EQ(b[2048], 0.0f);
    // Minimum phase: the peak (about 0.807) 3.1 samples after the event, the tail below 1e-4
    // from sample 28 on, and the rows that describe the impulse.
    const int peak = static_cast<int>(std::max_element(b, b + 2048) - b);
    EXPECT_NEAR(peak, 199, 1);
    EXPECT_NEAR(b[peak], 0.8068f, 0.005f);
    for (int i = 28 * 64; i < 2048; ++i)
        ASSERT_LT(std::fabs(b[i]), 1e-4f) << i;
    const float position0[10] = {0.0f, 0.0082f, 0.23829f, 0.79531f, 0.10843f, -0.31164f, 0.29289f, -0.23055f, 0.1716f, -0.12516f};
    const float position32[10] = {0.0003f, 0.06237f, 0.54874f, 0.65792f, -0.37648f, 0.12443f, 0.00732f, -0.06587f, 0.08665f, -0.08879f};
    for (int j = 0; j < 10; ++j)
    {
        EXPECT_NEAR(b[64 * j], position0[j], 0.02f) << "position 0, sample " << j;
        EXPECT_NEAR(b[64 * j + 32], position32[j], 0.02f) << "position 32, sample " << j;
    }
}

struct Rig
{
    TestPatch patch;
    SuperAnalog* synth = nullptr;
    Rig()
    {
        synth = new SuperAnalog(&patch, &patch.info);
        patch.addPart(synth);
    }
    SuperAnalogVoice* play(int key)
    {
        const xvEvent e = noteStart(key, 100);
        synth->processEvent(&e);
        return static_cast<SuperAnalogVoice*>(synth->firstVoice());
    }
};

TEST(SuperAnalog, StartsFromTheOscillatorResetAndTicksTheWeights)
{
    Rig r;
    r.synth->setParameter(1, 1.0f); // Shape: squares only
    r.synth->setParameter(2, 0.5f); // Sub
    SuperAnalogVoice* v = r.play(57);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->oscillator.output, -3.0f);
    EXPECT_FLOAT_EQ(v->oscillator.masterPhase, 1.0f);
    EXPECT_EQ(v->oscillator.nextWrap, 6);
    float left[64] = {}, right[64] = {};
    float* out[2] = {left, right};
    std::uint64_t flags = 0;
    r.synth->process(out, out, 64, &flags, 0);
    EXPECT_FLOAT_EQ(v->sawWeight, 0.0f);
    EXPECT_FLOAT_EQ(v->subWeight, 0.25f);
    EXPECT_FLOAT_EQ(v->rampSlope, 0.0f) << "Shape 1 leaves no saw slope";
    EXPECT_NEAR(v->oscillator.detune, 0.0625f, 1e-6f);
    // The pitch reference: A3 resets the reference oscillator at 440 / fs cycles per frame.
    EXPECT_NEAR(v->pitchIncrement, 440.0f / 48000.0f, 440.0f / 48000.0f * 1e-3f);
}

TEST(SuperAnalog, OscillatorOutputStaysCentredAndBounded)
{
    Rig r;
    SuperAnalogVoice* v = r.play(40);
    ASSERT_NE(v, nullptr);
    v->sawWeight = 1.0f;
    v->subWeight = 1.0f;
    v->oscillator.detune = 2.0f; // the largest detune
    v->rampSlope = 0.2243f * 4.0f + 7.0f;
    double sum = 0.0;
    float peak = 0.0f;
    const int n = 96000;
    for (int i = 0; i < n; ++i)
    {
        const float s = SuperAnalog::oscillatorSample(*v, 0.4f);
        ASSERT_TRUE(std::isfinite(s)) << i;
        if (i > 4800)
        {
            sum += s;
            peak = std::max(peak, std::fabs(s));
        }
    }
    EXPECT_LT(std::fabs(sum / (n - 4800)), 0.5);
    EXPECT_LT(peak, 20.0f);
}
} // namespace

#include "dsp/blocks/OscillatorHooks.h"

#include "dsp/blocks/Random.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;

TEST(SuperAnalogOscillator, ResetSetsExactlyItsFieldsAndLeavesTheOwnersAlone)
{
    SuperAnalogOscillator bank;
    bank.ring.position = 7;
    for (float& v : bank.ring.values)
        v = 3.0f;
    for (int k = 0; k < 7; ++k)
    {
        bank.square[k] = bank.subSquare[k] = -5.0f;
        bank.increment[k] = 0.01f * static_cast<float>(k + 1);
        bank.amplitude[k] = 0.5f;
    }
    bank.detune = 0.3f;
    bank.dcCorrection = 2.0f;
    bank.reset();

    struct Field
    {
        const char* what;
        double value, expected;
    } fields[] = {
        {"output", bank.output, -3.0},         {"dcCorrection", bank.dcCorrection, 0.0}, {"masterPhase", bank.masterPhase, 1.0},
        {"nextWrapPhase", bank.nextWrapPhase, 1.0}, {"nextWrap", static_cast<double>(bank.nextWrap), 6.0},
        {"square[0]", bank.square[0], 0.707},  {"square[5]", bank.square[5], 0.707},     {"square[6]", bank.square[6], 1.0},
        {"subSquare[4]", bank.subSquare[4], 0.707}, {"subSquare[5]", bank.subSquare[5], 0.707}, {"subSquare[6]", bank.subSquare[6], 1.0},
        {"ring position", static_cast<double>(bank.ring.position), 0.0}, {"ring slot 31", bank.ring.values[31], 0.0},
        {"increment[6] (owner)", bank.increment[6], 0.07}, {"amplitude[3] (owner)", bank.amplitude[3], 0.5}, {"detune (owner)", bank.detune, 0.3},
    };
    for (const Field& f : fields)
        EXPECT_NEAR(f.value, f.expected, 1e-6) << f.what;
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_GE(bank.phase[k], 0.0f);
        EXPECT_LT(bank.phase[k], 1.0f);
    }
}

TEST(SuperAnalogOscillator, PhasesComeFromThePerThreadGenerator)
{
    SuperAnalogOscillator a, b;
    seedRandomForThisThread(4242u);
    a.reset();
    b.reset();
    EXPECT_NE(a.phase[0], b.phase[0]);
    seedRandomForThisThread(4242u);
    float expected[6];
    for (float& v : expected)
        v = randomUnipolar();
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(a.phase[k], expected[k]);
}

TEST(QuadraturePhasor, ClearZeroesAllFourFields)
{
    QuadraturePhasor q;
    EXPECT_EQ(q.phase, 0);
    q.phase = 5;
    q.increment = 9;
    q.cosine = 0.5f;
    q.sine = -0.5f;
    q.clear();
    EXPECT_EQ(q.phase, 0);
    EXPECT_EQ(q.increment, 0);
    EXPECT_EQ(q.cosine, 0.0f);
    EXPECT_EQ(q.sine, 0.0f);
    contentHook();
}

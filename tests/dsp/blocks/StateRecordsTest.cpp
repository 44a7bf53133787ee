#include "dsp/blocks/KeyVelocityZone.h"
#include "dsp/blocks/StateRecords.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;

TEST(KeyVelocityZone, FadesAtBothEnds)
{
    const struct
    {
        int low, high;
        float lowFade, highFade;
        int key;
        float gain;
    } cases[] = {
        {60, 72, 3, 3, 59, 0.0f},   {60, 72, 3, 3, 60, 0.25f}, {60, 72, 3, 3, 62, 0.75f}, {60, 72, 3, 3, 66, 1.0f},
        {60, 72, 3, 3, 71, 0.5f},   {60, 72, 3, 3, 72, 0.25f}, {60, 72, 3, 3, 73, 0.0f},
        {60, 72, 0, 0, 60, 1.0f},   {60, 72, 0, 0, 72, 1.0f},  {60, 72, 0, 0, 66, 1.0f}, // no fades
        {60, 62, 5, 5, 62, 0.5f},   // overlapping fades: the rising one, still below 1, wins
        {60, 72, -1, -7, 60, 1.0f}, // negative widths mean no fade, never a division by zero
    };
    for (const auto& c : cases)
    {
        KeyVelocityZone z;
        z.setLow(c.low);
        z.setHigh(c.high);
        z.setLowFade(c.lowFade);
        z.setHighFade(c.highFade);
        EXPECT_FLOAT_EQ(z.getGain(c.key), c.gain) << c.low << "-" << c.high << " fades " << c.lowFade << "/" << c.highFade << " key " << c.key;
    }
    KeyVelocityZone full;
    EXPECT_EQ(full.getGain(0), 1.0f);
    EXPECT_EQ(full.getGain(127), 1.0f);
    EXPECT_EQ(full.getGain(128), 0.0f);
}

TEST(SmallRecords, WaveshaperSplitsTheAmount)
{
    Waveshaper w;
    w.setAmount(0.25f, 0.0f);
    EXPECT_EQ(w.direction, 1.0f);
    EXPECT_EQ(w.magnitude, 0.0f);
    EXPECT_EQ(w.level, 0.25f);
    w.setAmount(1.0f, -2.0f);
    EXPECT_EQ(w.direction, -1.0f);
    EXPECT_EQ(w.magnitude, 2.0f);
}

TEST(SmallRecords, ResetsAndInitialisers)
{
    HilbertPair h;
    h.chainA[3][1] = 5.0f;
    h.input[0] = 1.0f;
    h.outputA = 2.0f;
    h.reset();
    EXPECT_EQ(h.chainA[3][1], 0.0f);
    EXPECT_EQ(h.input[0], 0.0f);
    EXPECT_EQ(h.outputA, 0.0f);
    EXPECT_EQ(h.signs[0], 1.0f);
    EXPECT_EQ(h.signs[1], -1.0f);
    EXPECT_EQ(h.signs[2], -1.0f);
    EXPECT_EQ(h.signs[3], 1.0f);
    EXPECT_EQ(h.dcOffset, -1e-10f);
    EXPECT_EQ(h.coefficientsA[0], 0.06383595f);
    EXPECT_EQ(h.coefficientsB[5], 0.99672395f);

    FilterState s;
    s.values[15] = 3.0f;
    s.position = 4;
    s.reset();
    EXPECT_EQ(s.values[15], 0.0f);
    EXPECT_EQ(s.position, 0);

    ResidualRing ring;
    ring.values[31] = 1.0f;
    ring.position = 9;
    clearResidualRing(ring);
    EXPECT_EQ(ring.values[31], 0.0f);
    EXPECT_EQ(ring.position, 0);

    LadderFilter l;
    for (float& v : l.values)
        v = 9.0f;
    l.init();
    const float expected[9] = {9.0f, 0.155f, 0.0f, 0.0f, 9.0f, 0.6092f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(l.values[i], expected[i]) << "field " << i + 1;
}

// The meters' and the level texts' dB go through the natural log; the DSP library's go through
// log10. They round apart in the last place for many gains (½ among them), so neither may
// stand in for the other without moving a meter's position or a text at a boundary.

#include "dsp/core/Decibels.h"
#include "kernel/LevelDecibels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tolvane;

TEST(LevelDecibels, NaturalLogFormRoundsApartFromLog10Form)
{
    for (const float gain : {0.5f, 0.25f, 2.0f, 1.5f, 0.05f})
    {
        const float byLog = decibelsByLog(gain);
        const float byLog10 = Olvex::J5M::decibelsOfGain(gain);
        EXPECT_NE(byLog, byLog10) << gain;
        EXPECT_NEAR(byLog, byLog10, 1e-5f) << gain;
    }
    EXPECT_EQ(decibelsByLog(1.0f), 0.0f);
    EXPECT_EQ(decibelsByLog(0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(decibelsByLog(-1.0f)));
}

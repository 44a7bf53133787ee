#include "dsp/synths/modernanalog/ModernAnalogV2Controllers.h"

#include <gtest/gtest.h>

namespace modernAnalogV2ControllersTest
{
using C = Olvex::J5M::ModernAnalogV2Controllers;

TEST(ModernAnalogV2Controllers, SmoothingSnapsAfterAbout44Blocks)
{
    C c;
    EXPECT_EQ(c.smoothed[C::expression], 1.0f) << "expression rests at 1";
    c.set(C::wheel, 1.0f);
    int blocks = 0;
    while (c.pending && blocks < 1000)
    {
        c.step();
        ++blocks;
    }
    EXPECT_EQ(blocks, 45) << "the distance 0.9^44 is the first at or below 0.01; that block snaps";
    EXPECT_EQ(c.smoothed[C::wheel], 1.0f);
    c.step();
    EXPECT_EQ(c.smoothed[C::wheel], 1.0f) << "nothing moves once settled";
}
} // namespace modernAnalogV2ControllersTest

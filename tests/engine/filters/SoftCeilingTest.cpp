// The soft ceiling of the filter modules' outputs: the two-lane form against the float form.

#include "engine/filters/dsp/SoftCeiling.h"

#include "tests/engine/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using Tolvane::Dsp::softCeiling;
using V3Test::sameFloat;

// One vector comparison takes the common case; every lane still gets the float form's value,
// whether both lanes, one or none lie beyond the knee, at the knee itself, at infinity or NaN.
TEST(SoftCeiling, LanesGiveTheFloatForm)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, -0.0f, 0.5f, -1.999f, 2.0f, -2.0f, 2.0000002f, -2.5f, 3.9f, 40.0f, -1e30f, inf, -inf, nan, 1e-40f};
    for (float knee : {2.0f, 1.5f})
        for (float l : values)
            for (float r : values)
            {
                const VSimd<float, 2> y = softCeiling(VSimd<float, 2>(l, r), knee);
                ASSERT_TRUE(sameFloat(y.lane(0), softCeiling(l, knee)) && sameFloat(y.lane(1), softCeiling(r, knee)))
                    << "knee " << knee << ": " << l << ", " << r << " -> " << y.lane(0) << ", " << y.lane(1);
            }
    EXPECT_EQ(softCeiling(VSimd<float, 2>(inf, -inf), 2.0f).lane(0), 4.0f);
    EXPECT_EQ(softCeiling(VSimd<float, 2>(inf, -inf), 2.0f).lane(1), -4.0f);
}

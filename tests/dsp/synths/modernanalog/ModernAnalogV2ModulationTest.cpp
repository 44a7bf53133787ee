#include "dsp/synths/modernanalog/ModernAnalogV2Modulation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace modernAnalogV2ModulationTest
{
using M = Olvex::J5M::ModernAnalogV2Modulation;

TEST(ModernAnalogV2Modulation, ApplyTable)
{
    const struct
    {
        int routeClass;
        float x, d, s, expected;
        const char* what;
    } cases[] = {
        {0, 0.4f, 0.5f, 0.4f, 0.6f, "class 0 adds"},
        {0, 0.9f, 1.0f, 1.0f, 1.0f, "class 0 clamps to 1"},
        {1, 0.8f, 1.0f, 0.0f, 0.0f, "class 1 full depth, source 0 silences"},
        {1, 0.8f, 1.0f, 1.0f, 0.8f, "class 1 full depth, source 1 leaves"},
        {1, 1.0f, -1.0f, -0.5f, 0.25f, "class 1 negative depth reads -s"},
        {2, 1.0f, 0.25f, 1.0f, 2.0f, "class 2 four octaves per unit"},
        {3, 1.0f, 1.0f / 7.0f, 1.0f, 2.0f, "class 3 seven octaves per unit"},
        {4, 1.0f, 1.0f, 2.0f, 2.0f, "class 4 half an octave per unit"},
        {5, 0.0f, 1.0f, 1.0f, 7.6009f, "class 5 full depth is 7.6009 per unit"},
        {5, 0.0f, -1.0f, 1.0f, -7.6009f, "class 5 takes the sign of d"},
        {6, -0.9f, 1.0f, -1.0f, -1.0f, "class 6 clamps to -1"},
        {7, 1.0f, 1.0f, -1.0f, 0.0f, "class 7 bipolar source at -1 silences"},
        {7, 1.0f, 1.0f, 1.0f, 2.0f, "class 7 bipolar source at +1 doubles"},
        {8, 5.0f, 1.0f, 0.75f, std::pow(1.0594631f, 12.0f), "class 8 replaces x with a semitone ratio"},
        {8, 5.0f, 0.0f, 0.3f, 1.0f, "class 8 with depth 0 gives 1"},
        {9, 0.5f, 0.5f, 1.0f, 0.75f, "class 9 cross-fades"},
        {9, 0.5f, -0.5f, 1.0f, 1.0f - (0.25f - 0.5f), "class 9 negative depth gives 1 - y"},
        {12, 0.3f, 1.0f, 1.0f, 0.3f, "unknown classes leave x"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(M::applyRoute(c.routeClass, c.x, c.d, c.s), c.expected, 1e-4f) << c.what;
    for (int routeClass = 0; routeClass <= 7; ++routeClass)
        EXPECT_FLOAT_EQ(M::applyRoute(routeClass, 0.37f, 0.0f, 0.8f), 0.37f) << "depth 0, class " << routeClass;
}

TEST(ModernAnalogV2Modulation, ControlledDepth)
{
    EXPECT_EQ(M::routeDepth(0.6f, 0.2f, 0.5f, 0, false), 0.6f) << "no control source";
    EXPECT_FLOAT_EQ(M::routeDepth(0.5f, 0.0f, 1.0f, 0), 0.0f) << "control at 0 with amount 1 closes the route";
    EXPECT_FLOAT_EQ(M::routeDepth(0.5f, 1.0f, 1.0f, 0), 0.5f);
    EXPECT_FLOAT_EQ(M::routeDepth(0.5f, 0.0f, -1.0f, 0), 0.5f) << "negative amount inverts the control";
    EXPECT_FLOAT_EQ(M::routeDepth(0.5f, -1.0f, 1.0f, 1), 0.0f) << "bipolar control -1 reads as 0";
    EXPECT_FLOAT_EQ(M::routeDepth(0.5f, 0.0f, 0.5f, 0), 0.25f) << "scales between 1 - |E| and 1";
    EXPECT_FLOAT_EQ(M::routeDepth(0.3f, 1.0f, 1.0f, 2), 1.0f) << "macro adds and clamps";
    EXPECT_FLOAT_EQ(M::routeDepth(-0.3f, 0.5f, 0.4f, 2), -0.5f) << "macro with negative depth";
}

TEST(ModernAnalogV2Modulation, RoutesRunInOrderAndGroupsSwitch)
{
    EXPECT_EQ(M::routeGroup(0), 0);
    EXPECT_EQ(M::routeGroup(9), 1);
    EXPECT_EQ(M::routeGroup(19), 2);
    EXPECT_EQ(M::routeGroup(20), 3);
    EXPECT_EQ(M::routeGroup(29), 4);
    EXPECT_EQ(M::routeGroup(39), 5);

    M::Route routes[M::routeCount];
    // Route 1 doubles the pitch (class 2 by a source of 0.25), route 3 then adds through
    // class 9 replacing it: the order shows in the result.
    const int pitch = 3, source = 1; // destination "Pitch", source Macro1
    routes[1] = {true, source, 1.0f, pitch, 0, 0.0f, 0, 2};
    routes[3] = {true, source, 0.5f, pitch, 0, 0.0f, 0, 9};
    routes[25] = {true, source, 1.0f, pitch, 0, 0.0f, 0, 3}; // group 4
    routes[7] = {true, 0, 1.0f, pitch, 0, 0.0f, 0, 2};       // source None: inactive
    bool groups[6] = {true, true, true, true, false, true};
    M::ActiveRoutes active;
    M::refreshActiveRoutes(routes, groups, active);
    EXPECT_TRUE(active.active[1] && active.active[3]);
    EXPECT_FALSE(active.active[7]);
    EXPECT_FALSE(active.active[25]) << "its group switch is off";
    EXPECT_EQ(active.highest, 3);

    float slots[M::slotCount] = {};
    slots[source] = 0.25f;
    slots[M::firstDestinationSlot + pitch] = 1.0f;
    M::evaluateRoutes(routes, active, slots);
    // 1 x 2^(4 x 1 x 0.25) = 2, then (1 - 0.5) x 2 + 0.5 x 0.25 = 1.125.
    EXPECT_FLOAT_EQ(slots[M::firstDestinationSlot + pitch], 1.125f);

    groups[4] = true;
    M::refreshActiveRoutes(routes, groups, active);
    EXPECT_EQ(active.highest, 25);
}

TEST(ModernAnalogV2Modulation, GlideCurves)
{
    const struct
    {
        int curve;
        float expected;
    } atHalf[] = {{M::log, 1.0f - 0.0625f}, {M::logPlus, 1.0f - 1.0f / 64.0f}, {M::lin, 0.25f},
                  {M::exp, 0.0625f},       {M::sCurve, 0.5f},                {M::sCurvePlus, 0.5f}};
    for (const auto& c : atHalf)
        EXPECT_FLOAT_EQ(M::glidePosition(0.05f, 0.1f, c.curve, false), c.expected) << "curve " << c.curve;
    EXPECT_FLOAT_EQ(M::glide(48.0f, 60.0f, 0.05f, 0.1f, M::lin, false), 51.0f) << "Lin: a quarter at half time";
    EXPECT_FLOAT_EQ(M::glidePosition(0.05f, 0.1f, M::lin, true), 0.5f) << "Seq-Legato stays linear";
    EXPECT_EQ(M::glidePosition(0.5f, 0.1f, M::exp, false), 1.0f);
    EXPECT_EQ(M::glidePosition(0.0f, 0.0f, M::exp, false), 1.0f) << "no duration: at the target";
}

TEST(ModernAnalogV2Modulation, SlopeAndSpikeEnvelopes)
{
    M::SlopeEnvelope slope;
    slope.initLevel = -1.0f;
    slope.attack = 4.0f;
    slope.time1 = 30100.0f; // the middle setting
    slope.begin();
    EXPECT_FLOAT_EQ(slope.tick(), -0.75f);
    for (int i = 0; i < 3; ++i)
        slope.tick();
    EXPECT_EQ(slope.stage, 1);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(slope.tick(), 0.0f) << "slope 1 at its middle setting is flat";

    slope.attack = 0.5f;
    slope.time1 = 10.0f;
    slope.begin();
    EXPECT_FLOAT_EQ(slope.tick(), (1.0f - 2.0f) * -1.0f) << "an attack below one tick ends at the first tick";
    EXPECT_FLOAT_EQ(slope.tick(), 0.0f);
    EXPECT_GT(slope.tick(), 0.0f) << "rising slope";
    slope.time2 = 20000.0f;
    slope.release();
    const float held = slope.output;
    EXPECT_EQ(slope.tick(), held) << "slope 2 at its longest setting holds";

    EXPECT_FLOAT_EQ(M::spike(0.0f, 100.0f), 1.0f);
    EXPECT_FLOAT_EQ(M::spike(25.0f, 100.0f), 0.75f);
    EXPECT_EQ(M::spike(200.0f, 100.0f), 0.0f);
    EXPECT_EQ(M::spike(1.0f, 0.0f), 0.0f);
}
} // namespace modernAnalogV2ModulationTest

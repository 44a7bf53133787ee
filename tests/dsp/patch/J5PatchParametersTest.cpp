#include "PatchTestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Olvex::J5M;
using PatchTest::PatchRig;

TEST(J5PatchParameters, MuteSoloAndAuxModesSetTheLevel)
{
    PatchRig rig;
    J5Patch& p = *rig.patch;
    p.setParameter(0, 1.0f);
    EXPECT_TRUE(p.isMuted());
    EXPECT_EQ(p.getSettings().partSends, 0.0f);
    EXPECT_EQ(p.getSettings().partOutputs, 0.0f);
    EXPECT_EQ(p.getSettings().levelGain, 0.0f);
    p.setParameter(2, 1.0f); // LevelTrim
    p.setParameter(82, 0.2f); // Master aux mode: a muted patch keeps 0.7072 x LevelTrim
    p.setParameter(0, 1.0f);
    EXPECT_NEAR(p.getSettings().levelGain, 8.0f * 0.7072f * 0.7072f, 1e-4f);
    p.setParameter(82, 0.0f);
    p.setParameter(81, 0.0f);
    p.setParameter(0, 0.0f);
    EXPECT_FALSE(p.isMuted());
    EXPECT_EQ(p.getSettings().partSends, 1.0f);

    // Another patch soloed: this one mutes unless it is solo-safe, soloed itself, or an aux patch.
    struct Case
    {
        float solo, soloSafe, aux;
        bool muted;
    };
    for (const Case& c : {Case{0, 0, 0, true}, Case{1, 0, 0, false}, Case{0, 1, 0, false}, Case{0, 0, 0.4f, false}})
    {
        p.setParameter(1, c.solo);
        p.setParameter(81, c.soloSafe);
        p.setParameter(82, c.aux);
        p.setParameter(86, 1.0f);
        EXPECT_EQ(p.isMuted(), c.muted) << c.solo << " " << c.soloSafe << " " << c.aux;
        p.setParameter(86, 0.0f);
    }
}

TEST(J5PatchParameters, RowsDriveTheSettingsBlock)
{
    PatchRig rig;
    J5Patch& p = *rig.patch;
    p.setParameter(3, std::nanf(""));
    EXPECT_FLOAT_EQ(p.getParameter(3), 0.7072f) << "a non-finite value falls back to the default";
    p.setParameter(3, 7.0f);
    EXPECT_FLOAT_EQ(p.getParameter(3), 1.0f);
    p.setParameter(30, 0.4f);
    p.setParameter(28, 0.9f);
    EXPECT_FLOAT_EQ(p.getParameter(28), 0.4f) << "KeyLow stops at KeyHigh";

    p.setParameter(57, 0.25f);
    EXPECT_EQ(p.getSettings().lfo1SourceA, 1);
    EXPECT_EQ(p.getSettings().lfo1SourceB, 10);
    EXPECT_FLOAT_EQ(p.getSettings().lfo1Mix, 0.75f);
    p.setParameter(57, 0.75f);
    EXPECT_EQ(p.getSettings().lfo1SourceA, 10);
    EXPECT_EQ(p.getSettings().lfo1SourceB, 1);
    EXPECT_FLOAT_EQ(p.getSettings().lfo1Mix, 0.75f);
    p.setParameter(70, 0.25f);
    EXPECT_EQ(p.getSettings().lfo2SourceA, 2);
    EXPECT_EQ(p.getSettings().lfo2SourceB, 8);

    const xvParameterInfo* dest = p.getParameterInfo(58);
    struct Case
    {
        const char* dest;
        float depth, expected;
        int code;
    };
    for (const Case& c : {Case{"Pitch", 1.0f, 0.6931f, 2}, Case{"Cutoff", 1.0f, 7.6009f, 3}, Case{"-", 0.8f, 0.6f, 0}})
    {
        p.setParameter(58, dest->type->textToNormalised(c.dest, 0.0f));
        p.setParameter(59, c.depth);
        EXPECT_EQ(p.getSettings().lfo1Destination, c.code) << c.dest;
        EXPECT_NEAR(p.getSettings().lfo1Depth, c.expected, 1e-3f) << c.dest;
    }
    char text[32];
    p.getParameterInfo(57)->type->getValueText(text, sizeof(text), 0.25f);
    EXPECT_STREQ(text, "75:25");

    p.setParameter(23, 1.0f); // +12 semitones
    p.setParameter(22, 0.625f); // +1 octave
    EXPECT_EQ(p.getTranspose(), 24);
    p.setParameter(25, 1.0f); // +100 cents
    EXPECT_NEAR(p.getPitchOffset(), 1.0f, 1e-5f);
    p.setParameter(20, 3.0f / 16.0f);
    EXPECT_EQ(p.getMidiChannel(), 3);
}

TEST(J5PatchParameters, ControllersAndLearning)
{
    PatchRig rig;
    J5Patch& p = *rig.patch;
    ASSERT_TRUE(rig.insert(0, "X"));
    EXPECT_FALSE(p.processAssignedController(7, 0.5f));
    std::int64_t size = 0;
    const auto* last = static_cast<const std::int32_t*>(p.getData(135, &size));
    EXPECT_EQ(last[0], 7);

    p.addAssignment(0, 7, 0, 1, 0, 0.0f, 0.5f, nullptr);
    EXPECT_STREQ(p.getSourceName(0, 7), "Level") << "a new CC is named after its destination";
    EXPECT_TRUE(p.processAssignedController(7, 1.0f));
    EXPECT_FLOAT_EQ(p.getPartParameter(0, 1), 0.5f);
    p.setParameter(77, 1.0f);
    EXPECT_FALSE(p.processAssignedController(7, 0.5f)) << "SendAllCCsToParts passes it on";
    p.setParameter(77, 0.0f);

    // A learn appends, or (exclusive) replaces the controller's chain.
    p.startLearn(0, 0, false, false, 0.0f, 1.0f);
    EXPECT_TRUE(p.isLearning(true));
    p.processAssignedController(7, 0.2f);
    ASSERT_NE(p.getAssignmentList(0, 7)->getChainNext(), nullptr);
    EXPECT_FLOAT_EQ(p.getPartParameter(0, 0), 0.2f);
    p.startLearn(0, J5Patch::muteCode, true, false, 0.0f, 1.0f);
    p.processAssignedController(7, 1.0f);
    EXPECT_EQ(p.getAssignmentList(0, 7)->getChainNext(), nullptr);
    EXPECT_TRUE(p.getPart(0)->muted);
    EXPECT_FALSE(p.isLearning(true));
    p.idle(); // names the learned controller: a mute destination has no row label
    p.startLearn(-1, 3, true, false, 0.0f, 1.0f);
    EXPECT_FALSE(p.isLearning(false));

    // Keyswitches: two-state targets switch, continuous ones trigger their current value.
    p.addAssignment(2, 2, -1, 0, 0, 0.0f, 1.0f, nullptr);
    const J5Assignment* onOff = p.getAssignmentList(2, 2);
    ASSERT_NE(onOff, nullptr);
    EXPECT_EQ(onOff->getMode(), 4);
    EXPECT_EQ(onOff->getMinimum(), 0.0f);
    EXPECT_EQ(onOff->getMaximum(), 1.0f);
    p.setParameter(3, 0.3f);
    p.addAssignment(2, 3, -1, 3, 0, 0.0f, 1.0f, nullptr);
    const J5Assignment* level = p.getAssignmentList(2, 3);
    EXPECT_EQ(level->getMode(), 5);
    EXPECT_FLOAT_EQ(level->getMinimum(), 0.3f);
    EXPECT_FLOAT_EQ(level->getMaximum(), 0.3f);
    // Out of range sources never make an assignment.
    p.addAssignment(1, 6, -1, 3, 0, 0.0f, 1.0f, nullptr);
    p.addAssignment(0, 0, 5, 3, 0, 0.0f, 1.0f, nullptr);
    EXPECT_EQ(p.getAssignmentList(1, 6), nullptr);
    EXPECT_EQ(p.getAssignmentList(0, 0), nullptr);
}

TEST(J5PatchParameters, RelativeAssignmentsOffsetTheBaseValue)
{
    PatchRig rig;
    J5Patch& p = *rig.patch;
    ASSERT_TRUE(rig.insert(0, "X"));
    p.setPartParameterAt(0, 1, 0.4f);
    p.addAssignment(0, 20, 0, 1, J5Assignment::raw, 0.0f, 1.0f, nullptr);
    J5Assignment* a = p.getAssignmentList(0, 20);
    p.processAssignedController(20, 0.75f);
    EXPECT_NEAR(rig.recorder(0)->getParameter(1), 0.9f, 1e-6f);
    EXPECT_FLOAT_EQ(p.getPart(0)->modulationSlots[1].baseValue, 0.4f);
    p.setPartParameterAt(0, 1, 0.1f); // the base moves, the offset stays
    EXPECT_NEAR(rig.recorder(0)->getParameter(1), 0.6f, 1e-6f);
    p.removeAssignment(0, 20, a);
    EXPECT_FLOAT_EQ(rig.recorder(0)->getParameter(1), 0.1f);
    EXPECT_STREQ(p.getSourceName(0, 20), "") << "an emptied CC loses its name";

    // A smart knob drives its chain; a removed part takes its assignments with it.
    p.addAssignment(1, 0, 0, 0, 0, 0.0f, 1.0f, nullptr);
    p.setParameter(87, 0.0f); // knob 1 shows its target's value
    p.setParameter(41, 0.8f);
    EXPECT_FLOAT_EQ(p.getPartParameter(0, 0), 0.8f);
    char text[32];
    p.getParameterInfo(41)->type->getValueText(text, sizeof(text), 0.0f);
    EXPECT_EQ(std::string(text).substr(0, 4), "0.80") << "a knob in Value mode shows its target";
    ASSERT_TRUE(p.removePart(0));
    EXPECT_EQ(p.getAssignmentList(1, 0), nullptr);
    p.getParameterInfo(41)->type->getValueText(text, sizeof(text), 0.5f);
    EXPECT_STREQ(text, "50");
}

#include "PatchTestNodes.h"

#include "dsp/patch/J5Part.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace Olvex::J5M;

// The registry is filled by the first createDSP of the process: this test comes first in the file.
TEST(J5PartFactory, RegistryFillsOnFirstCreate)
{
    EXPECT_EQ(J5Part::getTypeCategory("Chorus"), -1);
    EXPECT_EQ(J5Part::getTypeCategory(nullptr), -1);
    PatchTest::registerTestTypes();

    xvStreamInfo info;
    J5PartSlot slot;
    J5Part::createDSP(slot, "NoSuchType", nullptr, &info);
    EXPECT_EQ(slot.node, nullptr);
    EXPECT_EQ(slot.typeName, nullptr);
    EXPECT_EQ(slot.takesEvents, 0);
    EXPECT_EQ(J5Part::getTypeCategory("Chorus"), 4);
    EXPECT_EQ(J5Part::getTypeCategory("StepSequencerV2"), 1);
    EXPECT_EQ(J5Part::getTypeCategory("Harmonizer"), 3);

    // An existing name keeps its first creator and category.
    J5Part::registerType("Chorus", nullptr, 2);
    EXPECT_EQ(J5Part::getTypeCategory("Chorus"), 4);
}

TEST(J5PartFactory, SlotTakesCategoryFlagsAndOwnsItsNode)
{
    xvStreamInfo info;
    struct Case
    {
        const char* type;
        int category;
        bool receives, midi;
    };
    const Case cases[] = {{"Chorus", 4, false, false},
                          {"TestSynth", 2, true, false},
                          {"StepSequencerV2", 1, true, true},
                          {"J5Part", 4, false, false}};
    for (const Case& c : cases)
    {
        J5PartSlot slot;
        J5Part::createDSP(slot, c.type, nullptr, &info);
        ASSERT_NE(slot.node, nullptr) << c.type;
        EXPECT_STREQ(slot.typeName, c.type);
        EXPECT_EQ(slot.category, c.category) << c.type;
        EXPECT_EQ(slot.receivesNotes(), c.receives) << c.type;
        EXPECT_EQ(slot.isMidiPart != 0, c.midi) << c.type;
        EXPECT_EQ(slot.fadeState, J5FadeState::ready);
    }
}

TEST(J5PartFactory, OverAlignedEnginesComeAlignedFromTheFactory)
{
    // The six engines and AmpSimulator are built at 32-byte addresses, whatever their own
    // alignment; released through the node, each is freed with the alignment it was made with.
    struct Case
    {
        const char* type;
        int category;
    } cases[] = {{"VI6", 2}, {"MiniClone", 2}, {"OBSynth", 2}, {"J106", 2}, {"SH101", 2}, {"GranularSynth", 2}, {"AmpSimulator", 3}};
    xvStreamInfo info;
    for (int round = 0; round < 2; ++round) // an aligned address by chance would pass once
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.type);
            J5PartSlot slot;
            J5Part::createDSP(slot, c.type, nullptr, &info);
            ASSERT_NE(slot.node, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot.node) % 32, 0u);
            EXPECT_EQ(slot.category, c.category);
            EXPECT_EQ(slot.receivesNotes(), c.category == 2 || c.category == 3);
            EXPECT_FALSE(slot.isMidiPart);
        }
}

TEST(J5PartFactory, ModulationSlotsFollowTheNode)
{
    xvStreamInfo info;
    J5PartSlot slot;
    J5Part::createDSP(slot, "X", nullptr, &info);
    ASSERT_NE(slot.node, nullptr);
    slot.node->setParameter(1, 0.75f);
    slot.muted = 1;
    J5Part::buildModulationSlots(slot);
    ASSERT_EQ(slot.parameterCount, 2); // primary rows only
    EXPECT_FLOAT_EQ(slot.modulationSlots[0].baseValue, 0.25f);
    EXPECT_FLOAT_EQ(slot.modulationSlots[1].baseValue, 0.75f);
    EXPECT_FLOAT_EQ(slot.muteSlot()->baseValue, 1.0f);
    EXPECT_FLOAT_EQ(slot.soloSlot()->baseValue, 0.0f);
    EXPECT_EQ(slot.slotFor(fourCC("solo")), slot.soloSlot());
    EXPECT_EQ(slot.slotFor(2), nullptr); // the secondary row has no slot

    // A node with twelve primary parameters gets fourteen records.
    J5PartSlot chorus;
    J5Part::createDSP(chorus, "Chorus", nullptr, &info);
    J5Part::buildModulationSlots(chorus);
    EXPECT_EQ(chorus.parameterCount, chorus.node->getCount(0));
    EXPECT_EQ(chorus.soloSlot() - chorus.modulationSlots, chorus.parameterCount + 1);
}

TEST(J5PartFactory, PassThroughPartOnlyClearsSilenceForSignal)
{
    J5Part part(nullptr, nullptr);
    std::uint64_t flags = 0x2;
    part.process(nullptr, nullptr, 16, &flags, 0);
    EXPECT_EQ(flags, 0u);
    flags = 0x3;
    part.process(nullptr, nullptr, 16, &flags, 0);
    EXPECT_EQ(flags, 0x3u);
}

TEST(J5PartFactory, ReportsTypesThatHaveOnlyAStub)
{
    const auto table = J5Part::registrationTable();
    ASSERT_EQ(table.size(), 128u);
    EXPECT_STREQ(table[0].name, "J5Part");
    EXPECT_STREQ(table[127].name, "GranularSynth");
    std::string missing;
    int built = 0;
    xvStreamInfo info;
    for (const J5PartType& t : table)
    {
        if (!t.create)
        {
            missing += std::string(missing.empty() ? "" : ", ") + t.name;
            continue;
        }
        ++built;
        // Every row with a creator builds a node and keeps its category.
        J5PartSlot slot;
        J5Part::createDSP(slot, t.name, nullptr, &info);
        EXPECT_NE(slot.node, nullptr) << t.name;
        EXPECT_EQ(slot.category, t.category) << t.name;
    }
    std::printf("part types built: %d of 128; stub only: %s\n", built, missing.c_str());
    EXPECT_GT(built, 90); // the effects and the first engines exist
}

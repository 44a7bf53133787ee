#include "PatchTestNodes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Olvex::J5M;
using PatchTest::PatchRig;

TEST(J5Patch, NewPatchAndItsFirstStreamInfo)
{
    PatchTest::registerTestTypes();
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    J5Patch patch(nullptr, &info, nullptr, nullptr, nullptr);
    EXPECT_EQ(patch.getPartCount(), 0);
    EXPECT_EQ(patch.getCount(0), 73);
    EXPECT_EQ(patch.getCount(1), 129);
    std::int64_t size = 0;
    const auto* voices = static_cast<const std::int32_t*>(patch.getData(134, &size));
    ASSERT_EQ(size, 8);
    EXPECT_EQ(voices[0], 0);
    EXPECT_EQ(voices[1], 128);
    EXPECT_FLOAT_EQ(patch.getSettings().levelGain, 1.0f);
    EXPECT_EQ(patch.getPriority(), 1);

    EXPECT_EQ(patch.getData(fourCC("J5pp"), &size), static_cast<const void*>(static_cast<J5PatchHost*>(&patch)));
    EXPECT_EQ(size, 8);
    EXPECT_EQ(J5PatchHost::get(&patch), &patch);
    xvDSP_Parent plain;
    EXPECT_EQ(J5PatchHost::get(&plain), nullptr);
    EXPECT_EQ(patch.getData(fourCC("abcd"), &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(patch.setData(fourCC("abcd"), "x", 1));

    patch.setStreamInfo(&info);
    EXPECT_NEAR(patch.getSettings().levelGain, 8.0f * (0.5f * 0.7072f) * (0.5f * 0.7072f), 1e-5f);
    EXPECT_NEAR(patch.getSettings().levelGain, 1.00023f, 1e-4f);
    EXPECT_FLOAT_EQ(patch.getSettings().globalVolume, 1.0f);
    EXPECT_EQ(patch.getTranspose(), 0);
    EXPECT_FLOAT_EQ(patch.getPitchOffset(), 0.0f);
    EXPECT_EQ(patch.getMidiChannel(), 0);
    EXPECT_EQ(patch.getMaxPolyphony(), 256);
}

TEST(J5Patch, PartListInsertRemoveAndChildCounts)
{
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "X", " Name=\"A\""));
    ASSERT_TRUE(rig.insert(1, "X", " Name=\"B\""));
    rig.patch->setPartChildCount(0, 1);
    ASSERT_EQ(rig.patch->getPartChildCount(0), 1);
    ASSERT_TRUE(rig.insert(1, "X", " Name=\"N\""));
    ASSERT_EQ(rig.patch->getPartCount(), 3);
    EXPECT_STREQ(rig.patch->getPartName(0), "A");
    EXPECT_STREQ(rig.patch->getPartName(1), "N");
    EXPECT_STREQ(rig.patch->getPartName(2), "B");
    EXPECT_EQ(rig.patch->getPartChildCount(0), 2);
    rig.patch->setPartChildCount(0, 5); // reaches past the list: ignored
    EXPECT_EQ(rig.patch->getPartChildCount(0), 2);
    rig.block();
    rig.patch->setPartChildCount(0, 1); // a published list is replaced, not edited
    EXPECT_EQ(rig.patch->getPartChildCount(0), 1);
    rig.block();
    EXPECT_EQ(rig.patch->retiredListCount(), 1);
    rig.patch->setPartChildCount(0, 2);
    EXPECT_EQ(rig.patch->getPartNode(3), nullptr);
    EXPECT_EQ(rig.patch->findPart(rig.patch->getPartNode(2)), 2);
    EXPECT_EQ(rig.patch->findPartNodeByName("N"), rig.patch->getPartNode(1));

    ASSERT_TRUE(rig.patch->removePart(1));
    EXPECT_EQ(rig.patch->getPartCount(), 2);
    EXPECT_STREQ(rig.patch->getPartName(1), "B");
    EXPECT_EQ(rig.patch->getPartChildCount(0), 1);
    EXPECT_FALSE(rig.patch->removePart(2));
    EXPECT_FALSE(rig.insert(3, "X"));
    EXPECT_FALSE(rig.insert(-1, "X"));

    // A MIDI part put at the top covers everything after it.
    ASSERT_TRUE(rig.insert(2, "X"));
    ASSERT_TRUE(rig.insert(0, "Midi"));
    EXPECT_EQ(rig.patch->getPartChildCount(0), 3);
    rig.block();
    rig.patch->idle();
}

TEST(J5Patch, OnlyTheNewestListIsInstalledAndIdleFreesTheRetired)
{
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "Synth"));
    ASSERT_TRUE(rig.insert(1, "Fx"));
    // Two changes before the audio thread ran: the second built on the first, which was never
    // installed, so nothing is retired and the first render sees both parts.
    EXPECT_EQ(rig.patch->retiredListCount(), 0);
    rig.block();
    EXPECT_EQ(rig.patch->retiredListCount(), 0);
    EXPECT_EQ(rig.recorder(0)->processed, 1);
    EXPECT_EQ(rig.recorder(1)->processed, 1);

    ASSERT_TRUE(rig.patch->removePart(1));
    EXPECT_EQ(rig.patch->getPartCount(), 1) << "part operations see the pending list";
    rig.patch->tempoChanged(0, 0.0); // installs: the old list is retired, its removed part with it
    EXPECT_EQ(rig.patch->retiredListCount(), 1);
    rig.patch->idle();
    EXPECT_EQ(rig.patch->retiredListCount(), 0);
}

TEST(J5Patch, PartsTheAudioThreadStillRendersOutliveATakenBackList)
{
    const int before = PatchTest::Recorder::alive().load();
    {
        PatchRig rig;
        ASSERT_TRUE(rig.insert(0, "Synth"));
        ASSERT_TRUE(rig.insert(1, "Synth"));
        rig.block(); // installed: [A, B]
        ASSERT_TRUE(rig.patch->removePart(1)); // pending [A]; the installed list keeps B
        ASSERT_TRUE(rig.patch->removePart(0)); // built on the pending list, which is taken back
        EXPECT_EQ(PatchTest::Recorder::alive().load(), before + 2) << "A was freed while the audio thread renders it";
        rig.block(); // renders [A, B] one last time while installing the empty list
        EXPECT_EQ(PatchTest::Recorder::alive().load(), before + 2);
        rig.patch->idle();
        EXPECT_EQ(PatchTest::Recorder::alive().load(), before);
    }
    EXPECT_EQ(PatchTest::Recorder::alive().load(), before);
}

TEST(J5Patch, MuteAndSoloSlotsOfAPart)
{
    PatchTest::ObserverLog log; // outlives the patch, whose parts' observers write into it
    PatchRig rig;
    ASSERT_TRUE(rig.insert(0, "X"));
    rig.patch->getPartNode(0)->setObserver(new PatchTest::LogObserver(log));
    rig.patch->setPartParameterAt(0, J5Patch::muteCode, 0.7f);
    EXPECT_TRUE(rig.patch->getPart(0)->muted);
    EXPECT_EQ(rig.recorder(0)->lastReset, 2);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().index, J5Patch::muteCode);
    EXPECT_FLOAT_EQ(log.entries.back().value, 0.7f);
    rig.patch->setPartParameterAt(0, J5Patch::muteCode, 0.3f);
    EXPECT_FALSE(rig.patch->getPart(0)->muted);
    EXPECT_EQ(rig.recorder(0)->lastReset, 1);
    rig.patch->setPartParameterAt(0, J5Patch::soloCode, 1.0f);
    EXPECT_TRUE(rig.patch->getPart(0)->soloed);
    EXPECT_FLOAT_EQ(rig.patch->getPartParameter(0, J5Patch::soloCode), 1.0f);
    const xvParameterInfo* row = rig.patch->getPartParameterInfo(0, J5Patch::muteCode);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->id, "Mute/Bypass");
    EXPECT_STREQ(rig.patch->getPartParameterInfo(0, J5Patch::soloCode)->label, "Solo");
    EXPECT_STREQ(rig.patch->getPartParameterInfo(0, 1)->id, "Level");
}

TEST(J5Patch, KeyedDataAndMeters)
{
    PatchRig rig;
    EXPECT_TRUE(rig.patch->setData(108, "Bright Pad", 11));
    std::int64_t size = 0;
    EXPECT_STREQ(static_cast<const char*>(rig.patch->getData(108, &size)), "Bright Pad");
    EXPECT_EQ(size, 11);
    // Outside SF mode the SF table is not stored.
    const std::int32_t table[2] = {1, 0};
    EXPECT_TRUE(rig.patch->setData(128, table, 8));
    EXPECT_EQ(rig.patch->getData(128, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(rig.patch->getData(137, &size), nullptr);

    ASSERT_TRUE(rig.insert(0, "Synth"));
    for (int b = 0; b < 4; ++b)
        rig.block();
    const auto* mono = static_cast<const float*>(rig.patch->getData(131, &size));
    ASSERT_EQ(size, 4);
    EXPECT_GT(*mono, 0.5f); // ln(peak) x 0.14 + 1 of a signal rising towards 1
    mono = static_cast<const float*>(rig.patch->getData(131, &size));
    EXPECT_EQ(*mono, 0.0f) << "reading resets the peaks";
}

namespace
{
/** Records the voices the patch takes away and gives them back to the patch list. */
struct StealLog : J5VoiceUser
{
    explicit StealLog(J5Patch& p) : patch(p) {}
    void stealVoice(J5Voice* voice, float*) noexcept override
    {
        stolen.push_back(voice);
        patch.unregisterVoice(voice);
    }
    J5Patch& patch;
    std::vector<J5Voice*> stolen;
};
} // namespace

TEST(J5Patch, VoiceGroupsAndPolyphonyTakeVoicesAway)
{
    PatchRig rig;
    J5Patch& p = *rig.patch;
    StealLog owner(p);
    J5Voice voices[4];
    for (J5Voice& v : voices)
    {
        v.owner = &owner;
        v.stealLevel = 0.5f; // rendered
        v.state = 4;
    }
    voices[2].stealLevel = J5VoiceManager::unrenderedLevel;
    p.setParameter(95, p.getParameterInfo(95)->type->indexToNormalised(2)); // group 3: two voices
    EXPECT_EQ(p.registerVoice(&voices[0], 3), 1);
    p.registerVoice(&voices[1], 3);
    p.registerVoice(&voices[2], 3); // the newest is counted from here on; not yet rendered
    ASSERT_EQ(owner.stolen.size(), 1u);
    EXPECT_EQ(owner.stolen[0], &voices[0]) << "walking from the newest, the older one goes";
    EXPECT_EQ(voices[2].group, 3);

    std::int64_t size = 0;
    const auto* counts = static_cast<const std::int32_t*>(p.getData(134, &size));
    EXPECT_EQ(counts[0], 2);
    p.setParameter(39, p.getParameterInfo(39)->type->indexToNormalised(2)); // polyphony 2
    voices[1].stealLevel = 0.1f;
    p.registerVoice(&voices[3], 0);
    ASSERT_EQ(owner.stolen.size(), 2u);
    EXPECT_EQ(owner.stolen[1], &voices[1]) << "the quietest of the patch goes";
    p.unregisterVoice(&voices[0]); // not in the list: nothing changes
    counts = static_cast<const std::int32_t*>(p.getData(134, &size));
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 2);
}

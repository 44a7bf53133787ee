// The test patch host's services as the engines reach them.

#include "dsp/synths/TestSynth.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

namespace
{
using namespace Olvex::J5M;
using namespace J5Test;

TEST(TestPatchHost, AnswersItsKeysAndRecordsWhatEnginesSend)
{
    static_assert(fourcc("J5pp") == 0x4A357070);
    TestPatch patch{8};
    EXPECT_EQ(J5PatchHost::get(&patch), static_cast<J5PatchHost*>(&patch));
    EXPECT_EQ(J5PatchHost::get(nullptr), nullptr);
    xvDSP_Parent plain;
    EXPECT_EQ(J5PatchHost::get(&plain), nullptr);
    std::int64_t size = 0;
    patch.soloed = 1;
    const auto* solo = static_cast<const std::uint8_t*>(patch.getData(136, &size));
    ASSERT_NE(solo, nullptr);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(*solo, 1);
    EXPECT_EQ(patch.getData(fourcc("abcd"), &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_NE(patch.getContentCache(), nullptr);

    J5PatchHost& host = patch;
    host.setPatchParameter(J5PatchHost::bendRangeUpParameter, 12.0f / 24.0f);
    host.setPatchParameter(99, 1.0f); // outside: ignored
    EXPECT_FLOAT_EQ(patch.patchParameters[26], 0.5f);
    EXPECT_FLOAT_EQ(patch.patchParameters[27], 0.1f);
    host.setMpeZone(true, 7);
    EXPECT_EQ(patch.mpeUpperChannels, 7);
    EXPECT_EQ(patch.mpeLowerChannels, 0);
    host.setMpeBendRange(24);
    EXPECT_EQ(patch.mpeBendRange, 24);
    J5PlaySettings settings;
    EXPECT_TRUE(patch.setData(fourcc("J5ps"), &settings, sizeof settings));
    EXPECT_EQ(patch.activePlaySettings, &settings);
    EXPECT_GE(patch.getVoicePool()->getVoiceSize(), largestVoiceSize());
    EXPECT_EQ(patch.getVoicePool()->getVoiceSize() % 32, 0u);
}

TEST(TestPatchHost, OffersBothLfoSetsTickingOnTheirGrid)
{
    TestPatch patch{8};
    J5PatchHost& host = patch;
    EXPECT_EQ(host.getModulatorParams(0), &patch.lfo1);
    EXPECT_EQ(host.getModulatorParams(1), &patch.lfo2);
    BlockDriver driver(patch, "TestSynth", 48000.0f, 512);
    EXPECT_FLOAT_EQ(patch.lfo1.controlRate, 1500.0f);
    patch.lfo1.setParameter(3, 0.5f); // 1 Hz: 512 / 48000 cycles per grid step
    std::vector<float> left, right;
    driver.render({}, 3 * 512, left, right);
    // The free phase trails one step: it moves by the increment of the step before.
    EXPECT_NEAR(patch.lfo1.freePhase, 2.0 * 512.0 / 48000.0, 1e-6);
}

TEST(TestPatchHost, LfoStepsFallOnAGridCountedFromTheStartAtEveryCallSize)
{
    // Steps at frames 0, 512, 1024 and 1536 of 1636 frames, whatever the calls (each call took
    // a step of its own length, so the phase followed the calls).
    for (const int block : {1, 37, 512, 4096})
    {
        SCOPED_TRACE(block);
        TestPatch patch{8};
        BlockDriver driver(patch, "TestSynth", 48000.0f, block);
        patch.lfo1.setParameter(3, 0.5f);
        patch.lfo2.setParameter(3, 0.5f);
        std::vector<float> left, right;
        driver.render({}, 3 * 512 + 100, left, right);
        EXPECT_NEAR(patch.lfo1.freePhase, 3.0 * 512.0 / 48000.0, 1e-9);
        EXPECT_NEAR(patch.lfo2.freePhase, 3.0 * 512.0 / 48000.0, 1e-9);
    }
}

TEST(TestPatchHost, NestedDeliveryAndSoloFollowThePartList)
{
    TestPatch patch{8};
    auto* a = new TestSynth(&patch, &patch.info);
    auto* b = new TestSynth(&patch, &patch.info);
    auto* c = new TestSynth(&patch, &patch.info);
    for (xvDSP* n : {static_cast<xvDSP*>(a), static_cast<xvDSP*>(b), static_cast<xvDSP*>(c)})
    {
        n->setStreamInfo(&patch.info);
        patch.addPart(n);
    }
    EXPECT_EQ(patch.getPartNode(1), b);
    EXPECT_EQ(patch.getPartNode(3), nullptr);

    PartRecord midi{nullptr, 1}, mutedMidi{nullptr, 1, 1}, ra{a}, rb{b}, rc{c, 2, 1};
    PartTree tree{&midi, {{&ra, {}}, {&mutedMidi, {{&rb, {}}}}, {&rc, {}}}};
    const std::vector<ChildEntry> list = buildChildList(tree);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].nestedCount, 4);
    EXPECT_EQ(list[2].nestedCount, 1);
    EXPECT_FALSE(sendChildList(a, &list[0])); // an engine takes no child list

    const xvEvent on = noteStart(60, 100);
    deliverNested(&list[0], &on);
    EXPECT_NE(a->firstVoice(), nullptr);
    EXPECT_NE(b->firstVoice(), nullptr) << "a muted MIDI part passes events on";
    EXPECT_EQ(c->firstVoice(), nullptr) << "a muted engine gets nothing";

    float buffer[64] = {};
    float* out[2] = {buffer, buffer};
    std::uint64_t flags = 0;
    ra.soloed = 0;
    rb.soloed = 1;
    processPart(out, 64, &flags, 0, &list[1], true);
    processPart(out, 64, &flags, 0, &list[3], true);
    EXPECT_EQ(a->getRenderCount(), 0u);
    EXPECT_EQ(b->getRenderCount(), 1u);
}
} // namespace

namespace
{
TEST(TestPatchHost, PolyphonyLimitTakesTheWeightedQuietestThroughItsOwner)
{
    TestPatch patch{8};
    patch.polyphonyLimit = 2;
    TestSynth synth{&patch, &patch.info};
    synth.setStreamInfo(&patch.info);
    const xvEvent a = noteStart(60, 100), b = noteStart(64, 100), c = noteStart(67, 100);
    synth.processEvent(&a);
    synth.processEvent(&b);
    synth.firstVoice()->stealLevel = 6.0f;                // 64, newest
    synth.firstVoice()->nextOfUser->stealLevel = 6.0f;    // 60
    synth.processEvent(&c);
    // The test synth answers a steal by fading the voice out in place (state 0).
    int fading = 0;
    for (J5Voice* v = synth.firstVoice(); v; v = v->nextOfUser)
        fading += v->state == 0;
    EXPECT_EQ(fading, 1);
}

TEST(TestPatchHost, AVoiceGroupKeepsItsLimitOfRenderedVoices)
{
    TestPatch patch{8};
    patch.voiceGroupLimit[2] = 2; // group 3
    J5VoiceUser user;
    user.attach(&patch);
    J5Voice* older = user.allocateVoice(3, nullptr);
    J5Voice* newer = user.allocateVoice(3, nullptr);
    J5Voice* other = user.allocateVoice(0, nullptr);
    ASSERT_TRUE(older && newer && other);
    J5Voice* fresh = user.allocateVoice(3, nullptr);
    EXPECT_EQ(user.getVoiceCount(), 4) << "voices that never rendered are not counted";
    for (J5Voice* v : {older, newer, other, fresh})
        v->stealLevel = 0.5f;
    user.allocateVoice(3, nullptr);
    // From the newest: fresh lowers the count to 1, newer and older are taken; group 0 stays.
    EXPECT_EQ(user.getVoiceCount(), 3);
    EXPECT_TRUE(user.owns(fresh));
    EXPECT_TRUE(user.owns(other));
    EXPECT_FALSE(user.owns(older));
    EXPECT_FALSE(user.owns(newer));
    user.releaseAllVoices();
}

/** Adds 1.0 to both channels; counts the clears it receives. */
class ConstantNode final : public xvDSP
{
public:
    using xvDSP::xvDSP;
    void process(float**, float** out, std::int64_t frames, std::uint64_t*, std::int64_t offset) noexcept override
    {
        for (std::int64_t i = 0; i < frames; ++i)
        {
            out[0][offset + i] += 1.0f;
            out[1][offset + i] += 1.0f;
        }
    }
    bool setStreamInfo(xvStreamInfo* info) override
    {
        clears += info == nullptr;
        return xvDSP::setStreamInfo(info);
    }
    int clears = 0;
};

TEST(TestPatchHost, PartsFadeInAndOutOverTheFadeTime)
{
    TestPatch patch{4};
    patch.partFades = true;
    auto* node = new ConstantNode(&patch, &patch.info);
    patch.addPart(node);
    PartRecord midi{nullptr, 1}, engine{node, 2};
    const std::vector<ChildEntry> list = buildChildList(PartTree{&midi, {{&engine, {}}}});
    float left[64], right[64];
    float* out[2] = {left, right};
    std::uint64_t flags = 0;
    auto block = [&] {
        std::fill(left, left + 64, 0.0f);
        std::fill(right, right + 64, 0.0f);
        patch.processPart(out, 64, &flags, 0, &list[1]);
    };
    const float step = 32.0f / 48000.0f; // 512-frame blocks: 1500 frames per fade
    block();
    EXPECT_FLOAT_EQ(left[0], 0.0f) << "a new part fades in from the input";
    EXPECT_NEAR(left[63], 63.0f * step, 1e-5f);
    for (int b = 0; b < 30; ++b)
        block();
    EXPECT_FLOAT_EQ(left[0], 1.0f);
    EXPECT_EQ(patch.fadeOf(&engine)->state, 0);

    engine.muted = 1;
    block();
    EXPECT_FLOAT_EQ(left[0], 1.0f);
    EXPECT_NEAR(left[63], 1.0f - 63.0f * step, 1e-5f);
    for (int b = 0; b < 30; ++b)
        block();
    EXPECT_EQ(patch.fadeOf(&engine)->state, 2);
    EXPECT_FLOAT_EQ(right[0], 0.0f) << "an off part is not run";
    patch.idleParts();
    EXPECT_EQ(node->clears, 1);
    EXPECT_EQ(patch.fadeOf(&engine)->state, 3);

    // Behind a muted MIDI part the engine keeps sounding.
    engine.muted = 0;
    midi.muted = 1;
    midi.node = node; // any node: a silent MIDI part is not run once it is off
    std::fill(left, left + 64, 0.0f);
    patch.processPart(out, 64, &flags, 0, &list[0]);
    EXPECT_NEAR(left[63], 63.0f * step, 1e-5f) << "its child fades in";
}
} // namespace

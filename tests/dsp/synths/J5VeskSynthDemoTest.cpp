// The demo engine of the voice-managed synth template: pitch, bend, peak, release length,
// polyphony changes, volume, the start-up polyphony, and an allocation-free steady render.

#include "dsp/synths/J5VeskSynthDemo.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace Olvex::J5M;

struct DemoRig
{
    explicit DemoRig(float rate = 44100.0f)
    {
        info.setSampleRate(rate);
        demo.setObserver(new J5Test::LedgerObserver(ledger));
        demo.setStreamInfo(&info);
    }
    void send(const xvEvent& e) { demo.processEvent(&e); }
    void render(std::int64_t frames)
    {
        left.assign(static_cast<std::size_t>(frames), 0.0f);
        right.assign(static_cast<std::size_t>(frames), 0.0f);
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = 0;
        demo.releaseFinishedVoices(frames);
        demo.process(out, out, frames, &flags, 0);
    }
    J5VeskSynthDemo::Voice* voiceOfKey(int key)
    {
        for (std::uint64_t i = 0; i < demo.activeVoiceCount(); ++i)
            if (demo.activeVoice(i)->note.key == key)
                return static_cast<J5VeskSynthDemo::Voice*>(demo.activeVoice(i));
        return nullptr;
    }

    xvStreamInfo info;
    J5Test::ObserverLedger ledger;
    J5VeskSynthDemo demo{nullptr, &info};
    std::vector<float> left, right;
};

TEST(J5VeskSynthDemo, TableAndStartUpState)
{
    DemoRig rig;
    const char* ids[] = {"OutputVolume", "Polyphony", "RepeatedNotes"};
    const char* labels[] = {"Volume", "Polyphony", "Repeated Notes"};
    const float defaults[] = {0.5f, 0.5f, 0.0f};
    for (int i = 0; i < 3; ++i)
    {
        const xvParameterInfo* row = rig.demo.getParameterInfo(i);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->id, ids[i]);
        EXPECT_STREQ(row->label, labels[i]);
        EXPECT_FLOAT_EQ(rig.demo.getParameter(i), defaults[i]);
    }
    EXPECT_EQ(rig.demo.getParameterInfo(3), nullptr);
    // Construction does not apply "Polyphony": mono until the owner sets it.
    EXPECT_EQ(rig.demo.polyphony, 1);
    rig.demo.setParameter(1, rig.demo.getParameter(1));
    EXPECT_EQ(rig.demo.polyphony, 5);
    rig.demo.setParameter(1, 1.0f);
    EXPECT_EQ(rig.demo.polyphony, 8);
    rig.demo.setParameter(2, 1.0f);
    EXPECT_EQ(rig.demo.sameNoteMode, 2);
}

TEST(J5VeskSynthDemo, IncrementFollowsKeyAndOffset)
{
    DemoRig rig;
    rig.demo.setParameter(1, 1.0f);
    rig.send(J5Test::noteStart(69, 100));
    rig.send(J5Test::noteStart(81, 100));
    rig.send(J5Test::noteStart(60, 100, 1.0f, 12));
    rig.render(1);
    EXPECT_FLOAT_EQ(rig.voiceOfKey(69)->increment, 440.0f / 44100.0f);
    EXPECT_FLOAT_EQ(rig.voiceOfKey(81)->increment, 880.0f / 44100.0f);
    EXPECT_FLOAT_EQ(rig.voiceOfKey(60)->increment, 440.0f * std::exp2(3.0f / 12.0f) / 44100.0f);
    for (const auto& [position, factor] : {std::pair{1.0f, std::exp2(1.0f / 6.0f)}, {-1.0f, std::exp2(-1.0f / 6.0f)}, {0.0f, 1.0f}})
    {
        rig.send(J5Test::pitchBend(position, 12, 12)); // the range bytes are not used
        rig.render(1);
        EXPECT_FLOAT_EQ(rig.demo.getPitchFactor(), factor) << position;
    }
}

TEST(J5VeskSynthDemo, PeaksAtHalfAndReleasesLinearly)
{
    DemoRig rig;
    rig.demo.setParameter(0, 1.0f);
    rig.send(J5Test::noteStart(69, 100));
    rig.render(4410);
    const float peak = *std::max_element(rig.left.begin(), rig.left.end());
    const float trough = *std::min_element(rig.left.begin(), rig.left.end());
    EXPECT_NEAR(peak, 0.5f, 1e-3f);
    EXPECT_NEAR(trough, -0.5f, 1e-3f);
    EXPECT_EQ(rig.left, rig.right) << "mono on both channels";
    // A voice at amplitude 0.5 released at 1/44100 per frame ends after 22050 frames.
    J5VeskSynthDemo::Voice* v = rig.voiceOfKey(69);
    v->amplitude = 0.5f;
    v->noteOff(J5NoteOn{});
    std::vector<float> l(30000, 0.0f), r(30000, 0.0f);
    int ended = -1;
    for (int i = 0; i < 30000 && ended < 0; i += 100)
        if (!v->render(l.data() + i, r.data() + i, 100))
            ended = i;
    EXPECT_EQ(ended, 22000) << "the block holding frame 22050";
    int last = 0;
    for (int i = 0; i < 30000; ++i)
        if (l[static_cast<std::size_t>(i)] != 0.0f)
            last = i;
    EXPECT_NEAR(last, 22049, 2) << "nothing is rendered after the amplitude reaches 0";
}

TEST(J5VeskSynthDemo, MonoKillsOnlyReleasedVoicesAndVolumeZeroSilences)
{
    DemoRig rig;
    rig.demo.setParameter(1, 1.0f);
    for (int k : {60, 64, 67})
        rig.send(J5Test::noteStart(k, 100));
    rig.render(64);
    rig.demo.setParameter(1, 0.0f);
    int killing = 0;
    for (std::uint64_t i = 0; i < rig.demo.activeVoiceCount(); ++i)
        killing += rig.demo.activeVoice(i)->killing;
    EXPECT_EQ(killing, 0) << "held keys are never killed here";
    rig.demo.setParameter(1, 1.0f);
    for (int k : {60, 64, 67})
        rig.send(J5Test::noteStop(k));
    rig.render(64);
    rig.voiceOfKey(60)->amplitude = 0.2f;
    rig.voiceOfKey(67)->amplitude = 0.3f;
    rig.demo.setParameter(1, 0.0f);
    EXPECT_TRUE(rig.voiceOfKey(60)->killing);
    EXPECT_FALSE(rig.voiceOfKey(64)->killing);
    EXPECT_TRUE(rig.voiceOfKey(67)->killing);
    // Volume 0: silent, yet the voices keep running.
    rig.demo.setParameter(1, 1.0f);
    rig.send(J5Test::noteStart(50, 100));
    rig.demo.setParameter(0, 0.0f);
    rig.render(256);
    EXPECT_EQ(*std::max_element(rig.left.begin(), rig.left.end()), 0.0f);
    EXPECT_FALSE(rig.voiceOfKey(50)->finished);
}

TEST(J5VeskSynthDemo, SteadyRenderWithStealsAllocatesNothing)
{
    DemoRig rig(48000.0f);
    rig.demo.setParameter(1, 0.5f);
    std::vector<float> left(512), right(512);
    float* out[2] = {left.data(), right.data()};
    auto block = [&](int b) {
        for (int e = 0; e < 3; ++e)
        {
            const int key = 40 + (b * 3 + e) * 7 % 48;
            xvEvent on = J5Test::noteStart(key, 90);
            on.frameOffset = e * 150;
            rig.demo.processEvent(&on);
            xvEvent off = J5Test::noteStop(40 + (b * 3 + e + 40) * 7 % 48);
            off.frameOffset = e * 150 + 60;
            rig.demo.processEvent(&off);
        }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        std::uint64_t flags = 0;
        rig.demo.releaseFinishedVoices(512);
        rig.demo.process(out, out, 512, &flags, 0);
    };
    block(0);
    std::uint64_t allocations = 0;
    {
        V3Test::AllocationCounter counter;
        for (int b = 1; b < 400; ++b)
            block(b);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(rig.ledger.returned, 0);
}
} // namespace

// Wavetable voices in a layer of an instrument, rendered through the audio road with held renders
// and with every span in full: the same samples, whatever reaches the voices between ticks.

#include "WavetableLayerRig.h"
#include "WavetableOscTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Znt::Osc;

namespace
{
// Named: the folder's tests build in unity files, where anonymous namespaces merge.
namespace heldrender
{
/** Something the host or the main thread does between blocks, at the first block boundary at or
    after frame. */
struct Action
{
    int frame;
    std::function<void(V3Test::WavetableRig&)> run;
};

/** What a run saw, besides its samples (interleaved left, right). */
struct Run
{
    std::vector<float> samples;
    /** Per action: whether every voice held in the block before it / the plan was in place. */
    std::vector<bool> heldBefore;
    std::vector<bool> planBefore;
};

Run play(const std::vector<Action>& actions, int frames, int block, int interpolation, int oversampleAmount, bool held)
{
    Znt::ILayerHost::setHeldRendersAllowed(held);
    V3Test::WavetableRig rig(interpolation, oversampleAmount);
    Run run;
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    std::size_t next = 0;
    for (int done = 0; done < frames;)
    {
        for (; next < actions.size() && actions[next].frame <= done; ++next)
        {
            run.heldBefore.push_back(rig.voicesHold());
            run.planBefore.push_back(rig.processor->hasHeldSpanPlan());
            actions[next].run(rig);
        }
        const int n = std::min(block, frames - done);
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* outputs[2] = {left.data(), right.data()};
        rig.road->processBlock(nullptr, nullptr, outputs, n);
        for (int i = 0; i < n; ++i)
        {
            run.samples.push_back(left[static_cast<std::size_t>(i)]);
            run.samples.push_back(right[static_cast<std::size_t>(i)]);
        }
        done += n;
    }
    Znt::ILayerHost::setHeldRendersAllowed(true);
    return run;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

float indexOf(int frame)
{
    return static_cast<float>(frame) / 15.0f;
}

std::vector<Action> eventfulScript()
{
    // Ticks fall every 128 frames; the main-thread actions land between them, mid-epoch.
    return {
        {0, [](V3Test::WavetableRig& r) { for (const std::uint8_t key : {48, 60, 64, 67}) r.midi(0x90, key, 100); }},
        {900, [](V3Test::WavetableRig&) {}},                                               // steady chord
        {1000, [](V3Test::WavetableRig& r) { r.osc->setParameterValue(WavetableOsc::kIndex, indexOf(5)); }},
        {1301, [](V3Test::WavetableRig&) {}},                                              // cross-fading
        {3000, [](V3Test::WavetableRig&) {}},                                              // steady again
        {3100, [](V3Test::WavetableRig& r) {
             r.osc->setParameterValue(WavetableOsc::kXFade, 0.0f);
             r.osc->setParameterValue(WavetableOsc::kIndex, indexOf(9));
             r.osc->setParameterValue(WavetableOsc::kVolume1 + 1, 0.8f);
             r.osc->setParameterValue(WavetableOsc::kPan1 + 1, 0.2f);
             r.osc->setParameterValue(WavetableOsc::kDetune1 + 1, 0.7f);
         }},
        {3600, [](V3Test::WavetableRig& r) { r.midi(0xE0, 0x00, 0x50); }},
        {4101, [](V3Test::WavetableRig& r) {
             // A list from the loader, published without a tick.
             r.swapList(V3Test::makeFrames([](int f, double t) { return (f % 2 == 0 ? 0.5 : -0.5) * std::sin(6.283185307179586 * t); }));
         }},
        {4700, [](V3Test::WavetableRig& r) {
             r.osc->setParameterValue(WavetableOsc::kPhase1 + 1, 0.3f);
             r.osc->setParameterValue(Znt::ZntOsc::kLevel, 0.4f);
         }},
        {5500, [](V3Test::WavetableRig& r) {
             r.midi(0x80, 64, 0);
             r.midi(0x90, 72, 90);
         }},
        {7000, [](V3Test::WavetableRig&) {}},
    };
}
} // namespace heldrender
} // namespace

// Held spans render what full spans render, for every kernel family and at host blocks that
// split the ticks differently: through the chord's onset, a cross-fade, dezippers moving after
// lane changes, a bend, a list the main thread publishes between ticks, and a new note.
TEST(WavetableOscHeldRender, HeldSpansRenderAsFullSpans)
{
    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
    pack.install();
    struct Case
    {
        int block, interpolation, oversampleAmount;
    };
    const Case cases[] = {{1, 0, 0}, {7, 1, 1}, {16, 2, 2}, {64, 0, 1}, {3, 1, 0}, {128, 2, 0}};
    const auto script = heldrender::eventfulScript();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "block " << c.block << " interpolation " << c.interpolation << " oversampling "
                                        << (1 << c.oversampleAmount));
        const heldrender::Run full = heldrender::play(script, 8000, c.block, c.interpolation, c.oversampleAmount, false);
        const heldrender::Run held = heldrender::play(script, 8000, c.block, c.interpolation, c.oversampleAmount, true);
        EXPECT_TRUE(heldrender::sameBits(full.samples, held.samples));
        // The actions at 900, 3000 and 7000 find the voices holding and the layer on its plan
        // (none where every block is a whole control block: no span of the block would take it),
        // unless the block before them ended at a tick, which moved the epoch after their last
        // render; at 1301 the cross-fade runs in full spans.
        ASSERT_EQ(held.heldBefore.size(), script.size());
        for (const std::size_t i : {1u, 4u, 10u})
        {
            const int boundary = (script[i].frame + c.block - 1) / c.block * c.block;
            const bool afterTick = boundary % 128 == 0;
            EXPECT_EQ(held.heldBefore[i], !afterTick) << "action " << i;
            EXPECT_EQ(held.planBefore[i], !afterTick && c.block < 128) << "action " << i;
        }
        EXPECT_FALSE(held.heldBefore[3]);
    }
    EXPECT_EQ(alerts.count(), 0u);
}

// A list published between ticks is played from the span after it, held or not: the held
// spans never keep reading the list the voices had.
TEST(WavetableOscHeldRender, AListPublishedBetweenTicksIsTakenUpAtOnce)
{
    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
    pack.install();
    const auto silence = [](int, double) { return 0.0; };
    const std::vector<heldrender::Action> script = {
        {0, [](V3Test::WavetableRig& r) { for (const std::uint8_t key : {60, 64, 67}) r.midi(0x90, key, 100); }},
        {1001, [&](V3Test::WavetableRig& r) { r.swapList(V3Test::makeFrames(silence)); }},
        {1002, [](V3Test::WavetableRig&) {}},
    };
    const heldrender::Run run = heldrender::play(script, 1100, 1, 0, 0, true);
    ASSERT_TRUE(run.heldBefore[1]) << "the voices hold when the list arrives";
    float before = 0.0f;
    for (std::size_t i = 2 * 900; i < 2 * 1001; ++i)
        before = std::max(before, std::fabs(run.samples[i]));
    EXPECT_GT(before, 0.01f);
    for (std::size_t i = 2 * 1001; i < run.samples.size(); ++i)
        ASSERT_EQ(run.samples[i], 0.0f) << "frame " << i / 2 << " still plays the old list";
}

// A held stretch (the layer's plan, the voices' pairs) allocates nothing.
TEST(WavetableOscHeldRender, HeldSpansAllocateNothing)
{
    V3Test::SingletonReset singletons;
    V3Test::WavetablePack pack;
    pack.install();
    V3Test::WavetableRig rig(0, 0);
    for (const std::uint8_t key : {60, 64, 67, 71})
        rig.midi(0x90, key, 100);
    float left[16] = {};
    float right[16] = {};
    float* outputs[2] = {left, right};
    // 199 blocks end between two ticks: the voices rendered in the epoch in force.
    for (int i = 0; i < 199; ++i)
        rig.road->processBlock(nullptr, nullptr, outputs, 16);
    ASSERT_TRUE(rig.voicesHold());
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 400; ++i)
        rig.road->processBlock(nullptr, nullptr, outputs, i % 3 == 0 ? 1 : 16);
    EXPECT_EQ(counter.count(), 0u);
}

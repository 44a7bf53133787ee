// VI6 while audio renders on another thread: effect slots replaced from the main thread, and
// parameters set from a third thread. Also runs under ThreadSanitizer; under the sanitizers a
// slot is replaced 300 times instead of 1000.

#include "dsp/synths/vi6/VI6.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ShortForm.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::VI6::VI6;

/** Grants every voice and counts grants and returns; safe from any thread. */
class CountingObserver : public xvObserver
{
public:
    CountingObserver(std::atomic<std::int64_t>& g, std::atomic<std::int64_t>& r) noexcept : granted(g), returned(r) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t, const void* data, std::int32_t size, float) override
    {
        std::int32_t word = 0;
        if (data && size >= 4)
            std::memcpy(&word, data, 4);
        if (kind == Olvex::J5M::xvVoiceNotice::mayStart && data)
        {
            const std::int32_t yes = 1;
            std::memcpy(const_cast<void*>(data), &yes, 4);
        }
        else if (kind == Olvex::J5M::xvVoiceNotice::started)
            granted.fetch_add(word);
        else if (kind == Olvex::J5M::xvVoiceNotice::ended)
            returned.fetch_add(word);
    }

private:
    std::atomic<std::int64_t>& granted;
    std::atomic<std::int64_t>& returned;
};

/** Output beyond this is garbage, not sound. Settings a host may send do reach far above full
    scale: a note started under random mixtures of the values the parameter test sets peaks at up
    to about 11 within three blocks, so a bound near full scale fails on legitimate patches. */
constexpr float garbage = 256.0f;

/** A VI6 on a test patch with a thread-safe observer, rendered by an audio thread. */
struct ThreadedRig
{
    ThreadedRig()
    {
        patch.info.setSampleRate(48000.0f);
        patch.info.blockSize = 64;
        node.reset(static_cast<VI6*>(createDSP("VI6", &patch, &patch.info)));
        node->setObserver(new CountingObserver(granted, returned));
        node->setStreamInfo(&patch.info);
    }
    ~ThreadedRig() { stopAudio(); }

    void startAudio()
    {
        audio = std::thread([this] {
            std::vector<float> l(64), r(64);
            float* out[2] = {l.data(), r.data()};
            int block = 0;
            while (!stop.load())
            {
                if (block % 20 == 0)
                {
                    xvEvent e = noteStart(45 + block / 20 % 24, 100);
                    node->processEvent(&e);
                }
                if (block % 20 == 10)
                {
                    xvEvent e = noteStop(45 + block / 20 % 24);
                    node->processEvent(&e);
                }
                std::fill(l.begin(), l.end(), 0.0f);
                std::fill(r.begin(), r.end(), 0.0f);
                std::uint64_t flags = 0;
                node->process(out, out, 64, &flags, 0);
                for (int i = 0; i < 64; ++i)
                    if (!std::isfinite(l[i]) || !std::isfinite(r[i]) || std::fabs(l[i]) > garbage || std::fabs(r[i]) > garbage)
                        bad.fetch_add(1);
                blocks.fetch_add(1);
                ++block;
                V3Test::pauseBetweenBlocks();
            }
        });
    }
    void stopAudio()
    {
        stop.store(true);
        if (audio.joinable())
            audio.join();
    }
    /** Waits (bounded) until the audio thread has rendered n more blocks. */
    bool waitBlocks(std::int64_t n)
    {
        const std::int64_t target = blocks.load() + n;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (blocks.load() < target)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    TestPatch patch;
    std::atomic<std::int64_t> granted{0}, returned{0};
    std::unique_ptr<VI6> node;
    std::thread audio;
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> blocks{0}, bad{0};
};

TEST(VI6SlotConcurrency, ReplacingASlotWhileAudioRendersDeletesEveryOldEffectOnce)
{
    const std::int64_t liveBefore = VI6::liveSlotEffects();
    {
        ThreadedRig rig;
        VI6& e = *rig.node;
        e.setParameter(438, e.getParameterInfo(438)->type->indexToNormalised(5)); // Delay on bus 1
        e.setParameter(451, 0.8f);
        rig.startAudio();
        ASSERT_TRUE(rig.waitBlocks(4)) << "the audio thread did not start";
        const int types[] = {0, 5, 1, 0, 3, 5};
        const int replacements = V3Test::shortForm() ? 300 : 1000;
        for (int i = 0; i < replacements; ++i)
        {
            const int type = types[i % 6];
            e.setParameter(438, e.getParameterInfo(438)->type->indexToNormalised(type));
            e.setParameter(441, e.getParameterInfo(441)->type->indexToNormalised(i % 2 ? 5 : 0));
            ASSERT_EQ(VI6::liveSlotEffects() - liveBefore, (type != 0 ? 1 : 0) + (i % 2 ? 1 : 0)) << "iteration " << i;
            if (i % 100 == 0)
                ASSERT_TRUE(rig.waitBlocks(1)) << "audio stalled at iteration " << i;
        }
        ASSERT_TRUE(rig.waitBlocks(8));
        rig.stopAudio();
        EXPECT_EQ(rig.bad.load(), 0) << "non-finite or out-of-range output while slots changed";
        EXPECT_GT(rig.blocks.load(), 8);
        rig.node.reset();
        EXPECT_EQ(rig.granted.load(), rig.returned.load());
    }
    EXPECT_EQ(VI6::liveSlotEffects(), liveBefore) << "every effect deleted exactly once";
}

TEST(VI6SlotConcurrency, ParametersFromASecondThreadWhileAudioRenders)
{
    ThreadedRig rig;
    VI6& e = *rig.node;
    rig.startAudio();
    ASSERT_TRUE(rig.waitBlocks(4));
    std::thread params([&] {
        for (int round = 0; round < 200; ++round)
        {
            const float x = static_cast<float>(round % 10) / 10.0f;
            for (int i = 0; i < 222; i += 3)
                e.setParameter(i, x);
            for (int i = 222; i < 414; ++i)
                e.setParameter(i, x);
            e.setParameter(426 + round % 2, x);
            e.setParameter(628 + round % 4, x);
            e.setParameter(623, x);
            e.setParameter(625, x);
            e.setParameter(627, x);
            e.setParameter(696, x);
            e.setParameter(440, x); // an effect type requested off the owner thread waits for idle
        }
    });
    params.join();
    ASSERT_TRUE(rig.waitBlocks(4));
    rig.stopAudio();
    EXPECT_EQ(rig.bad.load(), 0);
    EXPECT_NE(e.slot(2).requestedType.load(), e.slot(2).currentType) << "nothing was built off the owner thread";
    e.idle();
    EXPECT_EQ(e.slot(2).requestedType.load(), e.slot(2).currentType);
    rig.node.reset();
    EXPECT_EQ(rig.granted.load(), rig.returned.load());
}
} // namespace

namespace
{
TEST(VI6SharedLists, TwoFirstEnginesOnTwoThreadsBuildTheListsOnce)
{
    TestPatch patchA, patchB;
    std::unique_ptr<xvDSP> a, b;
    std::thread ta([&] { a.reset(createDSP("VI6", &patchA, &patchA.info)); });
    std::thread tb([&] { b.reset(createDSP("VI6", &patchB, &patchB.info)); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a && b);
    int count = 0;
    a->getParameterInfo(223)->type->getItems(&count);
    EXPECT_EQ(count, 222);
    EXPECT_EQ(a->getParameterInfo(223)->type, b->getParameterInfo(223)->type);
    // The attack list is filled once per process, by whichever engine gets there first.
    std::atomic<int> filled{0};
    std::thread fa([&] { filled += VI6::setAttackList("None|Pluck|Click") ? 1 : 0; });
    std::thread fb([&] { filled += VI6::setAttackList("None|Other") ? 1 : 0; });
    fa.join();
    fb.join();
    EXPECT_EQ(filled.load(), 1);
    a->getParameterInfo(436)->type->getItems(&count);
    EXPECT_TRUE(count == 3 || count == 2) << count;
    EXPECT_FALSE(VI6::setAttackList("None|Late"));
}
} // namespace

namespace
{
TEST(VI6StateConcurrency, StatesAppliedWhileAudioRendersNeverOverlapARender)
{
    ThreadedRig rig;
    VI6& e = *rig.node;
    rig.startAudio();
    ASSERT_TRUE(rig.waitBlocks(4));
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_TRUE(e.setData(fourCC("opbs"), reinterpret_cast<const void*>(std::intptr_t{1 + i % 3}), 0));
        e.setParameter(627, static_cast<float>(i % 9) / 8.0f);
        e.setParameter(22, static_cast<float>(i % 5) / 64.0f);
        ASSERT_TRUE(e.setData(fourCC("opas"), nullptr, 0));
        if (i % 10 == 0)
            ASSERT_TRUE(rig.waitBlocks(2)) << "audio stalled at state " << i;
    }
    ASSERT_TRUE(rig.waitBlocks(4));
    rig.stopAudio();
    EXPECT_EQ(rig.bad.load(), 0);
    rig.node.reset();
    EXPECT_EQ(rig.granted.load(), rig.returned.load());
}
} // namespace

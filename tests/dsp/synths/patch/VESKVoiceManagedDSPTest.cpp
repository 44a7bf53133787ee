#include "dsp/synths/patch/VESKVoiceManagedDSP.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using namespace Olvex::J5M;
using namespace J5Test;

/** A voice-slot engine that records its render spans and the events handed to it. */
class SpanEngine : public VESKVoiceManagedDSP
{
public:
    SpanEngine(TestPatch& patch) : VESKVoiceManagedDSP(&patch, &patch.info) { attach(&patch); }
    void renderVoices(float**, float**, std::int64_t frames, std::uint64_t*, std::int64_t offset) noexcept override
    {
        spans.push_back({offset, frames});
    }
    int processEvent(const xvEvent* e) noexcept override
    {
        handled.push_back({e->data1, e->frameOffset, spans.size()});
        queuedFlags.push_back(inQueuedEvent);
        return 1;
    }
    struct Span
    {
        std::int64_t offset, frames;
        bool operator==(const Span&) const = default;
    };
    struct Handled
    {
        int tag;
        std::int32_t offset;
        std::size_t afterSpans;
    };
    std::vector<Span> spans;
    std::vector<Handled> handled;
    std::vector<std::uint8_t> queuedFlags;
};

xvEvent tagged(int tag, std::uint8_t kind = 0x40)
{
    xvEvent e = raw(kind, tag, 0);
    e.frameOffset = 77; // cleared on hand-over
    return e;
}

struct BaseFixture : ::testing::Test
{
    TestPatch patch{4};
    ObserverLedger ledger;
    SpanEngine engine{patch};
    float* out[2] = {nullptr, nullptr};
    void SetUp() override { engine.setObserver(new LedgerObserver(ledger)); }
};

TEST_F(BaseFixture, EventsSplitTheRenderAndLaterOnesWait)
{
    const xvEvent early = tagged(1), late = tagged(2);
    engine.queueEvent(100, &early, 8);
    engine.queueEvent(300, &late, 8);
    std::uint64_t flags = 0;
    const double before = patch.info.songPosition;
    engine.process(nullptr, out, 256, &flags, 0);
    EXPECT_EQ(engine.spans, (std::vector<SpanEngine::Span>{{0, 100}, {100, 156}}));
    ASSERT_EQ(engine.handled.size(), 1u);
    EXPECT_EQ(engine.handled[0].tag, 1);
    EXPECT_EQ(engine.handled[0].offset, 0);
    EXPECT_EQ(engine.handled[0].afterSpans, 1u);
    EXPECT_EQ(engine.queuedFlags[0], 1);
    EXPECT_EQ(engine.nextEventTime(), 44);
    EXPECT_DOUBLE_EQ(patch.info.songPosition, before + 256 * patch.info.beatsPerSample);
    // An event due exactly at the block's end runs at frame 0 of the next one.
    engine.spans.clear();
    const xvEvent atEnd = tagged(3);
    engine.queueEvent(256, &atEnd, 8);
    engine.process(nullptr, out, 256, &flags, 0);
    ASSERT_EQ(engine.handled.size(), 2u);
    EXPECT_EQ(engine.handled[1].tag, 2);
    EXPECT_EQ(engine.nextEventTime(), 0);
    engine.spans.clear();
    engine.process(nullptr, out, 16, &flags, 0);
    EXPECT_EQ(engine.handled.back().tag, 3);
    EXPECT_EQ(engine.handled.back().afterSpans, 0u);
    EXPECT_EQ(engine.nextEventTime(), VESKVoiceManagedDSP::noEvent);
}

TEST_F(BaseFixture, InsertKeepsArrivalOrderAmongEqualTimesAndTheQueueHoldsOneHundred)
{
    const xvEvent a = tagged(1), b = tagged(2), c = tagged(3);
    engine.insertEvent(50, &a, 8);
    engine.insertEvent(10, &c, 8);
    engine.insertEvent(50, &b, 8);
    std::uint64_t flags = 0;
    engine.process(nullptr, out, 64, &flags, 0);
    ASSERT_EQ(engine.handled.size(), 3u);
    EXPECT_EQ(engine.handled[0].tag, 3);
    EXPECT_EQ(engine.handled[1].tag, 1);
    EXPECT_EQ(engine.handled[2].tag, 2);

    for (int i = 0; i < 101; ++i)
    {
        const xvEvent e = tagged(i);
        engine.queueEvent(1000, &e, 8);
    }
    EXPECT_EQ(engine.queuedEventCount(), 100);
    const xvEvent extra = tagged(200);
    engine.insertEvent(0, &extra, 8);
    EXPECT_EQ(engine.queuedEventCount(), 100);
    EXPECT_EQ(engine.nextEventTime(), 1000); // the dropped one did not go in front
}

TEST_F(BaseFixture, FindsPendingNoteOffsUpToATime)
{
    const xvEvent off = noteStop(60);
    engine.queueEvent(40, &off, 8);
    EXPECT_TRUE(engine.findPendingNoteOff(40, 60));
    EXPECT_FALSE(engine.findPendingNoteOff(39, 60));
    EXPECT_FALSE(engine.findPendingNoteOff(100, 61));
}

TEST_F(BaseFixture, StealQuietestHonoursTheUrgencyBound)
{
    engine.voiceCost = 3;
    J5Voice* v = engine.startVoice(60);
    ASSERT_NE(v, nullptr);
    v->level = 0.02f;
    engine.stealQuietestVoice(0, false);
    EXPECT_EQ(engine.getVoiceCount(), 1);
    engine.stealQuietestVoice(1, false);
    EXPECT_EQ(engine.getVoiceCount(), 0);
    EXPECT_EQ(ledger.starts, 1);
    EXPECT_EQ(ledger.ends, 1);
    EXPECT_TRUE(ledger.balanced());
    EXPECT_EQ(ledger.granted, 3);
}

TEST_F(BaseFixture, EndNoticeCarriesTheCostOncePerGrant)
{
    engine.voiceCost = 0;
    J5Voice* free = engine.startVoice(64);
    engine.killVoice(free, nullptr);
    EXPECT_EQ(ledger.ends, 0); // nothing granted, nothing given back

    engine.voiceCost = 7;
    J5Voice* v = engine.startVoice(0); // note 0 still ends its grant: the cost is what counts
    EXPECT_EQ(v->cost, 7);
    engine.killVoice(v, nullptr);
    engine.killVoice(v, nullptr); // no longer ours: nothing more
    EXPECT_EQ(ledger.ends, 1);
    EXPECT_EQ(ledger.returned, 7);
    EXPECT_TRUE(ledger.balanced());
}

TEST(VoiceSlotBase, AStartedEngineVoiceKeepsItsStartOrEndsItsGrantWhenTooLarge)
{
    struct SmallVoice : J5Voice
    {
        float state[2] = {};
    };
    struct HugeVoice : J5Voice
    {
        float state[4096] = {};
    };
    TestPatch patch{4, 256};
    ObserverLedger ledger;
    SpanEngine engine{patch};
    engine.setObserver(new LedgerObserver(ledger));
    engine.voiceCost = 3;
    EXPECT_EQ(engine.startVoiceAs<HugeVoice>(60), nullptr);
    EXPECT_EQ(engine.getVoiceCount(), 0);
    EXPECT_EQ(ledger.returned, 3); // granted and given back
    EXPECT_TRUE(ledger.balanced());

    SmallVoice* v = engine.startVoiceAs<SmallVoice>(61);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->note, 61);
    EXPECT_EQ(v->cost, 3);
    EXPECT_EQ(v->level, 1.0f);
    EXPECT_EQ(v->voiceId, 1); // the second start's id
    EXPECT_EQ(v->owner, &engine);
    engine.killVoice(v, nullptr);
    EXPECT_EQ(ledger.returned, 6);
    EXPECT_TRUE(ledger.balanced());
}

TEST_F(BaseFixture, VoiceIdsWrapAtSixtyFour)
{
    std::vector<int> ids;
    for (int i = 0; i < 66; ++i)
        ids.push_back(engine.nextVoiceId());
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[63], 63);
    EXPECT_EQ(ids[64], 0);
    EXPECT_EQ(ids[65], 1);
}

TEST_F(BaseFixture, DeclickHoldsTheKilledVoicesOutputAndDecays)
{
    J5Voice* v = engine.startVoice(60);
    v->lastOutputLeft = 0.5f;
    v->lastOutputRight = -0.25f;
    float sum[2] = {engine.declickLeft, engine.declickRight};
    engine.killVoice(v, sum);
    engine.declickLeft = sum[0];
    engine.declickRight = sum[1];
    float left[3] = {}, right[3] = {};
    engine.addDeclickOffset(left, right, 3, 0.9f);
    EXPECT_FLOAT_EQ(left[0], 0.5f);
    EXPECT_FLOAT_EQ(left[1], 0.45f);
    EXPECT_FLOAT_EQ(left[2], 0.405f);
    EXPECT_FLOAT_EQ(right[2], -0.2025f);
    EXPECT_FLOAT_EQ(engine.declickLeft, 0.3645f);
    engine.declickLeft = 5e-7f;
    engine.addDeclickOffset(left, right, 0, 0.9f);
    EXPECT_EQ(engine.declickLeft, 0.0f);
    // The offset is cleared at the frame it fades below 1e-6, not at the call's end, so calls
    // of any length add the same samples.
    engine.declickLeft = 1.05e-6f;
    std::fill(std::begin(left), std::end(left), 0.0f);
    engine.addDeclickOffset(left, right, 3, 0.9f);
    EXPECT_EQ(left[0], 1.05e-6f);
    EXPECT_EQ(left[1], 0.0f);
    EXPECT_EQ(left[2], 0.0f);
}

TEST_F(BaseFixture, PendingStartsRunOldestFirstWithStamps)
{
    struct Starter : SpanEngine
    {
        using SpanEngine::SpanEngine;
        void startVoiceFromRecord(const J5VoiceStartRecord* r) noexcept override { stamps.push_back(r->startStamp); }
        std::vector<int> stamps;
    } starter{patch};
    J5VoiceStartRecord r;
    r.voice = starter.startVoice(60);
    starter.stampVoice(&r, false);
    starter.stampVoice(&r, true); // retrigger keeps the voice's stamp
    r.voice = starter.startVoice(62);
    starter.stampVoice(&r, false);
    EXPECT_EQ(r.voice->started, 1);
    starter.startPendingVoices();
    EXPECT_EQ(starter.stamps, (std::vector<int>{1, 1, 2}));
    EXPECT_TRUE(starter.canQueueVoiceStart());
}

TEST(VoiceSlotBase, WithoutAnObserverNoVoiceIsGranted)
{
    TestPatch patch{4};
    SpanEngine engine{patch};
    EXPECT_FALSE(engine.mayStartVoice());
    ObserverLedger ledger;
    engine.setObserver(new LedgerObserver(ledger));
    EXPECT_TRUE(engine.mayStartVoice());
    EXPECT_EQ(ledger.asks, 1);
}

TEST(VoiceSlotBase, StealBetweenTwoEnginesMovesTheGrantAndTheLedgerBalances)
{
    TestPatch patch{4};
    ObserverLedger ledgerA, ledgerB;
    {
        SpanEngine a{patch}, b{patch};
        a.setObserver(new LedgerObserver(ledgerA));
        b.setObserver(new LedgerObserver(ledgerB));
        a.voiceCost = 2;
        b.voiceCost = 5;
        for (int i = 0; i < 4; ++i)
            a.startVoice(60 + i)->stealLevel = 1.0f + static_cast<float>(i);
        J5Voice* taken = b.startVoice(72); // the pool is full: a's quietest goes to b
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->owner, static_cast<J5VoiceUser*>(&b));
        EXPECT_EQ(a.getVoiceCount(), 3);
        EXPECT_EQ(ledgerA.ends, 1);
        EXPECT_EQ(ledgerA.returned, 2);
        EXPECT_EQ(ledgerB.starts, 1);
        EXPECT_EQ(ledgerB.granted, 5);
        EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), 4);
        EXPECT_EQ(patch.hostVoiceCount(), 4);
    } // destroying the engines ends every remaining grant
    EXPECT_TRUE(ledgerA.balanced()) << ledgerA.granted << " vs " << ledgerA.returned;
    EXPECT_TRUE(ledgerB.balanced()) << ledgerB.granted << " vs " << ledgerB.returned;
    EXPECT_EQ(patch.getVoicePool()->getActiveVoiceCount(), 0);
}
} // namespace

#include "dsp/synths/voices/J5MidiPart.h"

#include "tests/support/dsp/RecorderNode.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace j5MidiPartTest
{
using namespace Olvex::J5M;
using namespace J5Test;

struct Rig
{
    TestPatch patch;
    J5MidiPart* part;
    RecorderNode *a, *b, *c, *d;
    PartRecord partRec, recA, recB, recC, recD;
    std::vector<ChildEntry> list;

    Rig()
    {
        part = new J5MidiPart(&patch, &patch.info);
        a = new RecorderNode(&patch, &patch.info);
        b = new RecorderNode(&patch, &patch.info);
        c = new RecorderNode(&patch, &patch.info);
        d = new RecorderNode(&patch, &patch.info);
        for (xvDSP* n : std::vector<xvDSP*>{part, a, b, c, d})
            patch.addPart(n);
        partRec = {part, 1};
        recA = {a, 1};
        recB = {b, 2};
        recC = {c, 2};
        recD = {d, 2};
    }
    bool send(const PartTree& tree)
    {
        list = buildChildList(tree);
        return sendChildList(part, &list[0]);
    }
    void note() { const xvEvent e = noteStart(60, 100); part->processEvent(&e); }
};

TEST(J5MidiPart, AnswersFalseUntilItHasAChildList)
{
    Rig r;
    const xvEvent e = noteStart(60, 100);
    EXPECT_EQ(r.part->processEvent(&e), 0);
    float buffer[8] = {};
    float* out[2] = {buffer, buffer};
    std::uint64_t flags = 0;
    r.part->process(out, out, 4, &flags, 0); // nothing happens
    EXPECT_TRUE(r.send(PartTree{&r.partRec, {}}));
    EXPECT_EQ(r.part->processEvent(&e), 1); // a header count of 0: true, nothing delivered
    EXPECT_FALSE(r.part->setData(fourCC("nope"), nullptr, 0));
}

TEST(J5MidiPart, MuteSoloAndNesting)
{
    const struct
    {
        bool muteA, muteB;
        bool soloB, anySolo;
        int categoryC;
        // a (MIDI part) holds c; b and d are top-level synths
        bool gotA, gotB, gotC, gotD;
        const char* what;
    } cases[] = {
        {false, false, false, false, 2, true, true, false, true, "plain: top-level children only"},
        {true, false, false, false, 2, false, true, true, true, "a muted MIDI part passes to its children"},
        {false, true, false, false, 2, true, false, false, true, "a muted synth gets nothing"},
        {false, false, true, true, 2, false, true, false, false, "another part soloed: only the soloed child"},
    };
    for (const auto& c : cases)
    {
        Rig r;
        r.recA.muted = c.muteA;
        r.recB.muted = c.muteB;
        r.recB.soloed = c.soloB;
        r.patch.soloed = c.anySolo;
        r.recC.category = c.categoryC;
        ASSERT_TRUE(r.send(PartTree{&r.partRec, {PartTree{&r.recA, {PartTree{&r.recC, {}}}}, PartTree{&r.recB, {}}, PartTree{&r.recD, {}}}}));
        r.note();
        EXPECT_EQ(r.a->seen.size(), c.gotA ? 1u : 0u) << c.what;
        EXPECT_EQ(r.b->seen.size(), c.gotB ? 1u : 0u) << c.what;
        EXPECT_EQ(r.c->seen.size(), c.gotC ? 1u : 0u) << c.what;
        EXPECT_EQ(r.d->seen.size(), c.gotD ? 1u : 0u) << c.what;
    }
    // Category 0 always receives, soloed or not.
    Rig r;
    r.patch.soloed = 1;
    r.recD.category = 0;
    ASSERT_TRUE(r.send(PartTree{&r.partRec, {PartTree{&r.recB, {}}, PartTree{&r.recD, {}}}}));
    r.note();
    EXPECT_TRUE(r.b->seen.empty());
    EXPECT_EQ(r.d->seen.size(), 1u);
}

TEST(J5MidiPart, ThreeNestedEntriesPutTheNextChildFourLater)
{
    Rig r;
    ASSERT_TRUE(r.send(PartTree{&r.partRec, {PartTree{&r.recA, {PartTree{&r.recB, {PartTree{&r.recC, {}}}}, PartTree{&r.recD, {}}}},
                                             PartTree{&r.recD, {}}}}));
    ASSERT_EQ(r.list[1].nestedCount, 3);
    EXPECT_EQ(r.list[5].part, &r.recD);
    r.note();
    EXPECT_EQ(r.a->seen.size(), 1u);
    EXPECT_TRUE(r.b->seen.empty()); // nested: a's business
    EXPECT_EQ(r.d->seen.size(), 1u);  // the second top-level child
    float buffer[64] = {};
    float* out[2] = {buffer, buffer + 32};
    std::uint64_t flags = 0;
    r.part->process(out, out, 16, &flags, 0);
    EXPECT_EQ(r.a->clock, 16);
    EXPECT_EQ(r.d->clock, 16);
    EXPECT_EQ(r.b->clock, 0);
}

TEST(J5MidiPart, RefusesAChildListThatIsNotItsOwn)
{
    Rig r;
    ASSERT_TRUE(r.send(PartTree{&r.partRec, {PartTree{&r.recB, {}}}}));
    const ChildEntry* accepted = r.part->getChildList();
    // Headed by another node's record.
    std::vector<ChildEntry> other = buildChildList(PartTree{&r.recA, {PartTree{&r.recD, {}}}});
    EXPECT_FALSE(r.part->setData(fourCC("J5pc"), other.data(), 32));
    // A nested count beyond the bytes handed over, a child whose subtree leaves the slice, a
    // negative count, a size that is no whole entry, no data.
    std::vector<ChildEntry> bad = buildChildList(PartTree{&r.partRec, {PartTree{&r.recB, {}}, PartTree{&r.recD, {}}}});
    EXPECT_FALSE(r.part->setData(fourCC("J5pc"), bad.data(), 32));
    bad[1].nestedCount = 5;
    EXPECT_FALSE(r.part->setData(fourCC("J5pc"), bad.data(), 48));
    bad[1].nestedCount = -1;
    EXPECT_FALSE(r.part->setData(fourCC("J5pc"), bad.data(), 48));
    EXPECT_FALSE(r.part->setData(fourCC("J5pc"), bad.data(), 20));
    EXPECT_FALSE(r.part->setData(fourCC("J5pc"), nullptr, 48));
    EXPECT_EQ(r.part->getChildList(), accepted);
}
} // namespace j5MidiPartTest

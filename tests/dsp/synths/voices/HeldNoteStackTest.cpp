#include "dsp/synths/voices/HeldNoteStack.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Olvex::J5M::HeldNoteStack;
using Olvex::J5M::xvEvent;

std::vector<int> keys(const HeldNoteStack& s)
{
    std::vector<int> k;
    for (int i = 0; i < s.count(); ++i)
        k.push_back(s.entryAt(i)->data1);
    return k;
}

TEST(HeldNoteStack, SeventeenthKeyDropsTheOldestAndRepeatsMoveToNewest)
{
    HeldNoteStack s;
    for (int key = 1; key <= 17; ++key)
    {
        const xvEvent e = J5Test::noteStart(key, 100);
        s.push(&e);
    }
    std::vector<int> expected;
    for (int key = 2; key <= 17; ++key)
        expected.push_back(key);
    EXPECT_EQ(keys(s), expected);
    EXPECT_EQ(s.count(), 16);
    const xvEvent again = J5Test::noteStart(5, 90);
    s.push(&again);
    EXPECT_EQ(s.count(), 16);
    EXPECT_EQ(s.entryAt(15)->data1, 5);
    EXPECT_EQ(s.entryAt(15)->data2, 90); // the whole record is the new one
    EXPECT_EQ(s.entryAt(0)->data1, 2);
    EXPECT_EQ(s.entryAt(16), nullptr);
    EXPECT_EQ(s.entryAt(-1), nullptr);
}

struct ModeCase
{
    int mode;
    std::vector<int> pushes;
    std::vector<bool> answers;
    int release;
    int fallback; ///< -1: null
    const char* what;
};

TEST(HeldNoteStack, ModesDecideTakeOverAndFallback)
{
    const ModeCase cases[] = {
        {0, {60, 64, 62}, {true, true, true}, 62, 64, "last: newest remaining"},
        {1, {60, 64, 62}, {true, false, false}, 60, 64, "first: oldest remaining"},
        {2, {60, 64}, {true, false}, 99, 60, "lowest: 64 above 60 does not take over"},
        {2, {64, 60}, {true, true}, 60, 64, "lowest: 60 below 64 takes over"},
        {3, {64, 60}, {true, false}, 99, 64, "highest mirrors lowest"},
        {3, {60, 64, 62}, {true, true, false}, 64, 62, "highest fallback"},
        {7, {60, 64}, {true, true}, 64, 60, "a mode outside 0..3 acts as last"},
        {-1, {60}, {true}, 60, -1, "releasing the only key gives null"},
    };
    for (const ModeCase& c : cases)
    {
        HeldNoteStack s;
        s.setMode(c.mode);
        for (std::size_t i = 0; i < c.pushes.size(); ++i)
        {
            const xvEvent e = J5Test::noteStart(c.pushes[i], 100);
            EXPECT_EQ(s.push(&e), c.answers[i]) << c.what << ", push " << i;
        }
        const std::vector<int> before = keys(s);
        const xvEvent* back = s.release(c.release);
        if (c.fallback < 0)
            EXPECT_EQ(back, nullptr) << c.what;
        else
        {
            ASSERT_NE(back, nullptr) << c.what;
            EXPECT_EQ(back->data1, c.fallback) << c.what;
        }
        if (c.release == 99)
        {
            EXPECT_EQ(keys(s), before) << c.what << ": a key not held removes nothing";
        }
    }
}

TEST(HeldNoteStack, ClearKeepsTheModeAndRemoveDropsOneKey)
{
    HeldNoteStack s;
    s.setMode(HeldNoteStack::lowest);
    const xvEvent a = J5Test::noteStart(60, 1), b = J5Test::noteStart(64, 1);
    s.push(&a);
    s.push(&b);
    s.remove(60);
    EXPECT_EQ(keys(s), std::vector<int>{64});
    s.remove(300); // above any key: nothing
    s.clear();
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(s.getMode(), HeldNoteStack::lowest);
    EXPECT_FALSE(s.push(nullptr));
}
} // namespace

// The time-stamped event ring: capacity, the no-event time, shifting, clearing and the
// disabled state.

#include "dsp/synths/voices/TimeStampedQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace Olvex::J5M;

struct Seen
{
    std::vector<int> values;
};

using CCQueue = TimeStampedQueue<J5MIDICC, 128ul>;

CCQueue makeQueue(Seen& seen)
{
    return CCQueue([](void* s, const J5MIDICC& ev) { static_cast<Seen*>(s)->values.push_back(ev.value); }, &seen);
}

J5MIDICC cc(int value)
{
    J5MIDICC e;
    e.kind = 0x40;
    e.controller = 1;
    e.value = static_cast<std::uint8_t>(value);
    return e;
}

TEST(TimeStampedQueue, HoldsAtMost127AndDropsTheNewest)
{
    Seen seen;
    CCQueue q = makeQueue(seen);
    EXPECT_EQ(q.nextTime(), 16777216);
    EXPECT_EQ(q.lastPushed.time, -1);
    for (int i = 0; i < 127; ++i)
        EXPECT_TRUE(q.push(i, cc(i)));
    EXPECT_FALSE(q.push(500, cc(127))) << "the 128th entry has no slot";
    EXPECT_EQ(q.lastPushed.time, 500) << "the last-pushed copy still takes the dropped event";
    EXPECT_EQ(q.pending(), 127u);
    while (q.hasEvents())
        q.popAndDispatch();
    ASSERT_EQ(seen.values.size(), 127u);
    for (int i = 0; i < 127; ++i)
        EXPECT_EQ(seen.values[static_cast<std::size_t>(i)], i);
}

TEST(TimeStampedQueue, ShiftsPendingStampsAndLeavesInPushOrder)
{
    Seen seen;
    CCQueue q = makeQueue(seen);
    q.push(4100, cc(1));
    q.push(5000, cc(2));
    q.push(6000, cc(3));
    q.shiftTimes(4096);
    EXPECT_EQ(q.nextTime(), 4);
    q.popAndDispatch();
    EXPECT_EQ(q.nextTime(), 904);
    q.popAndDispatch();
    EXPECT_EQ(q.nextTime(), 1904);
    q.popAndDispatch();
    // Out of time order: the head decides, push order holds.
    q.push(50, cc(4));
    q.push(10, cc(5));
    EXPECT_EQ(q.nextTime(), 50);
    q.popAndDispatch();
    EXPECT_EQ(q.nextTime(), 10);
    q.push(7, cc(6));
    q.clear();
    EXPECT_EQ(q.nextTime(), 16777216);
    EXPECT_FALSE(q.hasEvents());
}

TEST(TimeStampedQueue, DisabledQueueNeitherTakesReportsNorDispatches)
{
    Seen seen;
    CCQueue q = makeQueue(seen);
    q.push(3, cc(9));
    q.setEnabled(false);
    EXPECT_TRUE(q.hasEvents()) << "pending entries are still counted";
    EXPECT_EQ(q.nextTime(), 16777216);
    EXPECT_FALSE(q.push(4, cc(10)));
    q.popAndDispatch();
    q.shiftTimes(100);
    EXPECT_TRUE(seen.values.empty());
    q.setEnabled(true);
    EXPECT_EQ(q.nextTime(), 3) << "a disabled queue shifts nothing";
}
} // namespace

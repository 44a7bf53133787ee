#include "kernel/PicoEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using picoevents::Event;
using picoevents::ScopedCallbackID;
using picoevents::ScopedCallbacksHolder;

namespace
{
struct Log
{
    std::vector<std::string> calls;
    auto adder(std::string name)
    {
        return [this, name](int v) { calls.push_back(name + std::to_string(v)); };
    }
};
} // namespace

TEST(PicoEvents, SubscribersRunInSubscriptionOrderUnlessPutFirst)
{
    Event<int> event;
    Log log;
    auto a = event.subscribe(log.adder("a"));
    auto b = event.subscribe(log.adder("b"));
    auto c = event.subscribe(log.adder("c"), true);
    EXPECT_EQ(event.size(), 3u);
    event(1);
    event.fire(2);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"c1", "a1", "b1", "c2", "a2", "b2"}));
}

TEST(PicoEvents, ADisabledEventCallsNobody)
{
    Event<int> event;
    Log log;
    auto a = event.subscribe(log.adder("a"));
    event.setEnabled(false);
    event(1);
    EXPECT_TRUE(log.calls.empty());
    event.setEnabled(true);
    event(2);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"a2"}));
}

TEST(PicoEvents, SubscribersMayEndSubscriptionsWhileTheEventFires)
{
    struct Case
    {
        const char* name;
        int endedByB; // index of the subscription b ends: 1 = itself, 2 = the next one, 0 = the previous
        std::vector<std::string> firstFiring;
        std::vector<std::string> secondFiring;
    };
    const Case cases[] = {
        {"itself", 1, {"a", "b", "c", "d"}, {"a", "c", "d"}},
        {"the next", 2, {"a", "b", "d"}, {"a", "b", "d"}},
        {"the previous", 0, {"a", "b", "c", "d"}, {"b", "c", "d"}},
    };
    for (const auto& c : cases)
    {
        Event<> event;
        std::vector<std::string> calls;
        std::vector<ScopedCallbackID> ids(4);
        ids[0] = event.subscribe([&] { calls.push_back("a"); });
        ids[1] = event.subscribe([&] {
            calls.push_back("b");
            ids[static_cast<std::size_t>(c.endedByB)].unsubscribe();
        });
        ids[2] = event.subscribe([&] { calls.push_back("c"); });
        ids[3] = event.subscribe([&] { calls.push_back("d"); });
        event();
        EXPECT_EQ(calls, c.firstFiring) << c.name;
        calls.clear();
        event();
        EXPECT_EQ(calls, c.secondFiring) << c.name;
    }
}

TEST(PicoEvents, ASubscriberMayUseItsCapturesAfterEndingItsOwnSubscription)
{
    Event<> event;
    auto seen = std::make_shared<std::vector<int>>();
    ScopedCallbackID id;
    id = event.subscribe([&id, seen] {
        id.unsubscribe();
        seen->push_back(1); // the callback object must still be alive here
    });
    event();
    event();
    EXPECT_EQ(*seen, (std::vector<int>{1}));
    EXPECT_FALSE(id.isSubscribed());
}

TEST(PicoEvents, ASubscriberAddedDuringAFiringRunsInItOnlyWhenBehindTheCursor)
{
    // The cursor is the subscriber after the one being called. Appending behind it (while later
    // subscribers remain) joins this firing; appending from the last subscriber, or putting
    // first, waits for the next firing.
    struct Case
    {
        bool addedByLast;
        bool first;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, false, {"a", "b", "new"}},
        {false, true, {"a", "b"}},
        {true, false, {"a", "b"}},
    };
    for (const auto& c : cases)
    {
        Event<> event;
        std::vector<std::string> calls;
        ScopedCallbackID added;
        auto addOnce = [&] {
            if (!added.isSubscribed())
                added = event.subscribe([&] { calls.push_back("new"); }, c.first);
        };
        auto a = event.subscribe([&] {
            calls.push_back("a");
            if (!c.addedByLast)
                addOnce();
        });
        auto b = event.subscribe([&] {
            calls.push_back("b");
            if (c.addedByLast)
                addOnce();
        });
        event();
        EXPECT_EQ(calls, c.expected);
    }
}

TEST(PicoEvents, NestedFiringsKeepTheirOwnPlace)
{
    Event<int> event;
    std::vector<std::string> calls;
    ScopedCallbackID c;
    auto a = event.subscribe([&](int depth) {
        calls.push_back("a" + std::to_string(depth));
        if (depth == 0)
        {
            event(1);
            c.unsubscribe();
        }
    });
    auto b = event.subscribe([&](int depth) { calls.push_back("b" + std::to_string(depth)); });
    c = event.subscribe([&](int depth) { calls.push_back("c" + std::to_string(depth)); });
    event(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"a0", "a1", "b1", "c1", "b0"}));
}

TEST(PicoEvents, ReferenceArgumentsCarryAnswersBack)
{
    Event<std::string&> getDataPath;
    auto answer = getDataPath.subscribe([](std::string& path) { path = "/data/"; });
    std::string path;
    getDataPath(path);
    EXPECT_EQ(path, "/data/");
}

TEST(PicoEvents, HandlesEndSubscriptionsAndSurviveTheirEvent)
{
    Log log;
    ScopedCallbackID survivor;
    {
        Event<int> event;
        {
            auto temporary = event.subscribe(log.adder("t"));
            EXPECT_TRUE(event.hasSubscribers());
        }
        EXPECT_FALSE(event.hasSubscribers());
        ScopedCallbackID moved = event.subscribe(log.adder("m"));
        survivor = std::move(moved);
        EXPECT_FALSE(moved.isSubscribed());
        event(1);
        EXPECT_EQ(event.subscribe({}).isSubscribed(), false);
    }
    EXPECT_FALSE(survivor.isSubscribed());
    survivor.unsubscribe();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"m1"}));
}

TEST(PicoEvents, AHolderEndsItsSubscriptionsNewestFirst)
{
    std::vector<std::string> released;
    struct Marker
    {
        std::vector<std::string>* out;
        std::string name;
        ~Marker() { out->push_back(name); }
    };
    Event<> first;
    Event<int> second;
    {
        ScopedCallbacksHolder holder;
        auto m1 = std::make_shared<Marker>(Marker{&released, "first"});
        auto m2 = std::make_shared<Marker>(Marker{&released, "second"});
        holder.subscribe(first, [m1] {});
        holder.subscribe(second, [m2](int) {});
        m1.reset();
        m2.reset();
        EXPECT_EQ(holder.subscriptionCount(), 2u);
        released.clear(); // the temporaries of make_shared's argument
    }
    EXPECT_EQ(released, (std::vector<std::string>{"second", "first"}));
    EXPECT_FALSE(first.hasSubscribers());
    EXPECT_FALSE(second.hasSubscribers());
}

#include "kernel/RunnableQueues.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Tolvane;

namespace
{
std::vector<std::uintptr_t> ran;

void note(void* a, void*) { ran.push_back(reinterpret_cast<std::uintptr_t>(a)); }
void fail(void*, void*) { throw std::runtime_error("message failed"); }
void* tag(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

template <typename F>
void onOtherThread(F&& f)
{
    std::thread t(std::forward<F>(f));
    t.join();
}

class Queues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ran.clear();
        setMainThread();
    }
    void TearDown() override { clearMainThread(); }
};

// Counts how many runnables exist, to show each one is deleted exactly once.
struct Tracked final : Runnable
{
    static inline int alive = 0;
    static inline int runs = 0;
    explicit Tracked(bool t = false) : throws(t) { ++alive; }
    ~Tracked() override { --alive; }
    void run() override
    {
        ++runs;
        if (throws)
            throw std::runtime_error("runnable failed");
    }
    bool throws;
};
} // namespace

TEST_F(Queues, MainThreadQueueRunsAtOnceOnTheMainThreadAndQueuesElsewhere)
{
    MainThreadRunnableQueue queue(16);
    EXPECT_TRUE(queue.post(note, tag(1), nullptr));
    EXPECT_EQ(ran, (std::vector<std::uintptr_t>{1}));
    EXPECT_TRUE(queue.getQueue().empty());

    onOtherThread([&] {
        queue.post(note, tag(2), nullptr);
        queue.post(note, tag(3), nullptr);
    });
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_EQ(ran, (std::vector<std::uintptr_t>{1, 2, 3}));
}

TEST_F(Queues, AudioThreadQueueAlwaysQueues)
{
    AudioThreadRunnableQueue queue(16);
    queue.post(note, tag(1), nullptr);
    EXPECT_TRUE(ran.empty());
    queue.drain();
    EXPECT_EQ(ran, (std::vector<std::uintptr_t>{1}));
}

// A full ring keeps what it holds and refuses the newest message, counting it: taking the
// oldest instead would race the consumer for the read index.
TEST_F(Queues, AFullRingKeepsItsItemsAndDropsAndCountsTheNewest)
{
    for (std::uint32_t capacity : {3u, 10240u})
    {
        ran.clear();
        AudioThreadRunnableQueue queue(capacity);
        std::uint64_t accepted = 0;
        for (std::uintptr_t i = 0; i < capacity + 5; ++i)
            accepted += queue.post(note, tag(i), nullptr) ? 1 : 0;
        EXPECT_EQ(accepted, capacity - 1);
        EXPECT_EQ(queue.droppedCount(), 6u);
        queue.drain();
        ASSERT_EQ(ran.size(), capacity - 1);
        EXPECT_EQ(ran.front(), 0u);
        EXPECT_EQ(ran.back(), capacity - 2);
        EXPECT_TRUE(queue.post(note, tag(99), nullptr)); // room again
    }
}

TEST_F(Queues, AThrowingOrNullMessageDoesNotStopTheDrain)
{
    AudioThreadRunnableQueue queue(16);
    queue.post(note, tag(1), nullptr);
    queue.post(fail, nullptr, nullptr);
    queue.post(nullptr, tag(7), nullptr);
    queue.post(note, tag(2), nullptr);
    EXPECT_EQ(queue.drain(), 4u);
    EXPECT_EQ(ran, (std::vector<std::uintptr_t>{1, 2}));
}

namespace
{
AudioThreadRunnableQueue* reentrant = nullptr;
void postsAgain(void* a, void*)
{
    note(a, nullptr);
    reentrant->post(note, tag(reinterpret_cast<std::uintptr_t>(a) + 100), nullptr);
}
void drainsAgain(void* a, void*)
{
    note(a, nullptr);
    reentrant->drain();
}
} // namespace

TEST_F(Queues, MessagesMayPostOrDrainFromInsideADrain)
{
    AudioThreadRunnableQueue queue(16);
    reentrant = &queue;
    queue.post(postsAgain, tag(1), nullptr);
    queue.post(drainsAgain, tag(2), nullptr);
    queue.post(note, tag(3), nullptr);
    queue.drain();
    // The nested drain ran 3 and the message posted during the first; nothing ran twice.
    EXPECT_EQ(ran, (std::vector<std::uintptr_t>{1, 2, 3, 101}));
    queue.drain();
    EXPECT_EQ(ran.size(), 4u);
    reentrant = nullptr;
}

TEST_F(Queues, PostingAndDrainingAllocateNothing)
{
    AudioThreadRunnableQueue queue(64);
    ran.reserve(64);
    V3Test::AllocationCounter counter;
    for (std::uintptr_t i = 0; i < 40; ++i)
        queue.post(note, tag(i), nullptr);
    queue.drain();
    EXPECT_EQ(counter.count(), 0u);
}

// ---------------------------------------------------------------------------------------------
TEST_F(Queues, EventsWithoutSubscribersAreNeverQueued)
{
    GlobalAsyncRunnableQueue queue(16);
    picoevents::Event<int> event;
    EXPECT_TRUE(queue.postEvent(&event, 1));
    EXPECT_TRUE(queue.postEvent(&event, 2, true));
    onOtherThread([&] { queue.postEvent(&event, 3); });
    EXPECT_EQ(queue.size(), 0u);
}

TEST_F(Queues, EventsFireAtOnceOnTheMainThreadUnlessForced)
{
    GlobalAsyncRunnableQueue queue(16);
    picoevents::Event<int> event;
    std::vector<int> got;
    auto id = event.subscribe([&](int v) { got.push_back(v); });
    queue.postEvent(&event, 1);
    EXPECT_EQ(got, (std::vector<int>{1}));
    queue.postEvent(&event, 2, true);
    EXPECT_EQ(got.size(), 1u);
    queue.flush();
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST_F(Queues, EventsPostedFromAnotherThreadReachEverySubscriberInOrderAtTheFlush)
{
    GlobalAsyncRunnableQueue queue(16);
    picoevents::Event<std::string&> event;
    std::vector<std::string> got;
    auto first = event.subscribe([&](std::string& s) { got.push_back("first " + s); });
    auto second = event.subscribe([&](std::string& s) { got.push_back("second " + s); });
    onOtherThread([&] {
        std::string text = "tempo";
        queue.postEvent(&event, text);
        text = "changed after posting";
    });
    EXPECT_TRUE(got.empty());
    queue.flush();
    EXPECT_EQ(got, (std::vector<std::string>{"first tempo", "second tempo"}));
}

TEST_F(Queues, DelegatesAndLambdasRunAtOnceOnTheMainThreadUnlessForced)
{
    struct Target
    {
        void touch() { ++touched; }
        int touched = 0;
    } target;
    GlobalAsyncRunnableQueue queue(16);
    int lambdas = 0;
    queue.postDelegate(&target, &Target::touch);
    queue.postLambda([&] { ++lambdas; });
    EXPECT_EQ(target.touched, 1);
    EXPECT_EQ(lambdas, 1);

    queue.postDelegate(&target, &Target::touch, true);
    onOtherThread([&] { queue.postLambda([&] { ++lambdas; }); });
    EXPECT_EQ(queue.size(), 2u);
    queue.flush();
    EXPECT_EQ(target.touched, 2);
    EXPECT_EQ(lambdas, 2);
}

TEST_F(Queues, RunnablesAreDeletedOnceWhetherTheyRanThrewOrNeverRan)
{
    Tracked::alive = Tracked::runs = 0;
    {
        GlobalAsyncRunnableQueue queue(16);
        queue.post(new Tracked(true));
        queue.post(new Tracked());
        queue.flush();
        EXPECT_EQ(Tracked::runs, 2);
        EXPECT_EQ(Tracked::alive, 0);
        queue.post(new Tracked());
    }
    EXPECT_EQ(Tracked::runs, 2);
    EXPECT_EQ(Tracked::alive, 0);
}

// A full queue never makes a poster wait: the audio thread must not stall, and a forced post on
// the main thread could only be freed by a flush on that same thread.
TEST_F(Queues, PostsIntoAFullQueueFailAtOnceAndAreCounted)
{
    Tracked::alive = Tracked::runs = 0;
    GlobalAsyncRunnableQueue queue(4);
    picoevents::Event<int> event;
    auto id = event.subscribe([](int) {});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(queue.post(new Tracked()));

    EXPECT_FALSE(queue.postEvent(&event, 1, true));
    EXPECT_FALSE(queue.postLambda([] {}, true));
    bool fromWorker = true;
    onOtherThread([&] { fromWorker = queue.postEvent(&event, 2); });
    EXPECT_FALSE(fromWorker);
    EXPECT_FALSE(queue.post(new Tracked()));
    EXPECT_EQ(queue.droppedCount(), 4u);
    EXPECT_EQ(Tracked::alive, 3);

    queue.flush();
    EXPECT_EQ(Tracked::runs, 3);
    EXPECT_TRUE(queue.postEvent(&event, 3, true));
}

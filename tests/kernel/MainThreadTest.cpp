#include "kernel/MainThread.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace Tolvane;

namespace
{
bool askOnNewThread()
{
    bool answer = true;
    std::thread t([&] { answer = isMainThread(); });
    t.join();
    return answer;
}
} // namespace

TEST(MainThread, NoThreadIsTheMainThreadBeforeOneIsRecorded)
{
    clearMainThread();
    EXPECT_FALSE(isMainThread());
    EXPECT_FALSE(askOnNewThread());
}

TEST(MainThread, TheLastRecordedThreadWins)
{
    clearMainThread();
    setMainThread(); // thread A: the test's thread
    EXPECT_TRUE(isMainThread());

    // Thread B records itself after A and stays alive while the others ask, so that no new
    // thread can reuse its identity.
    std::promise<bool> recorded;
    std::promise<void> release;
    std::thread b([&] {
        setMainThread();
        recorded.set_value(isMainThread());
        release.get_future().wait();
    });
    EXPECT_TRUE(recorded.get_future().get());
    EXPECT_FALSE(isMainThread());
    EXPECT_FALSE(askOnNewThread());
    release.set_value();
    b.join();
    clearMainThread();
}

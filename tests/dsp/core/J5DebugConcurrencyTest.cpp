#include "dsp/core/J5Debug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Olvex::J5M::J5Debug;

namespace
{
std::mutex mutex;
std::vector<std::string> printed;
std::atomic<int> foreign{0};
thread_local char ownLetter = 0;

/** Keeps each text; a text that is not the calling thread's own was overwritten by the other
    thread between formatting and output. Yielding first widens that window. */
void record(const char* text)
{
    std::this_thread::yield();
    std::string copy(text);
    if (copy.find_first_not_of(ownLetter) < 900)
        ++foreign;
    std::lock_guard lock(mutex);
    printed.push_back(std::move(copy));
}
} // namespace

// Two threads printing at once each get their own whole text: the formatting buffer is per
// call, never shared.
TEST(J5DebugConcurrency, PrintsFromTwoThreadsNeverMix)
{
    J5Debug::setOutputCallback(&record);
    constexpr int perThread = 2000;
    const std::string a(900, 'a');
    const std::string b(900, 'b');
    std::thread first([&] {
        ownLetter = 'a';
        for (int i = 0; i < perThread; ++i)
            J5Debug::print(0, "%s %d", a.c_str(), i);
    });
    std::thread second([&] {
        ownLetter = 'b';
        for (int i = 0; i < perThread; ++i)
            J5Debug::print(0, "%s %d", b.c_str(), i);
    });
    first.join();
    second.join();
    J5Debug::setOutputCallback(nullptr);

    ASSERT_EQ(printed.size(), 2u * perThread) << "every print arrived";
    int mixed = 0;
    for (const std::string& text : printed)
    {
        const char letter = text[0];
        if (text.find(letter == 'a' ? 'b' : 'a') != std::string::npos || text.size() < 902)
            ++mixed;
    }
    EXPECT_EQ(mixed, 0) << "texts of the two threads were mixed";
    EXPECT_EQ(foreign.load(), 0) << "a thread's output received the other thread's text";
}

#include "dsp/core/J5Debug.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Olvex::J5M::J5Debug;

namespace
{
std::mutex mutex;
std::vector<std::string> printed;

void record(const char* text)
{
    std::lock_guard lock(mutex);
    printed.emplace_back(text);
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
        for (int i = 0; i < perThread; ++i)
            J5Debug::print(0, "%s %d", a.c_str(), i);
    });
    std::thread second([&] {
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
}

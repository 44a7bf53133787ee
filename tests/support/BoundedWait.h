#pragma once

#include <chrono>
#include <thread>

namespace V3Test
{
/** How long a test waits for another thread before it fails by an assertion: far beyond
    any healthy run, also under a sanitizer, and well inside the runner's timeout. */
inline constexpr std::chrono::seconds kWaitLimit{20};

/** Yields until done() is true or limit has passed; returns done()'s last answer. A test
    asserts on it with a message that says what it waited for, so a fault that stops the
    other thread fails the test instead of hanging it. */
template <typename Done>
[[nodiscard]] bool waitUntil(Done&& done, std::chrono::milliseconds limit = kWaitLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::yield();
    }
    return true;
}
} // namespace V3Test

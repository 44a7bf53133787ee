#pragma once

namespace Tolvane
{
/** Lock policy that takes no lock, for containers used from one thread only
    (or whose callers already serialise access). Satisfies BasicLockable. */
struct DummyMutex
{
    void lock() noexcept {}
    void unlock() noexcept {}
    bool try_lock() noexcept { return true; }
};
} // namespace Tolvane

#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace Znt
{
/** Limits of one script heap: the bytes it may hold, and the time the script entry running now
    may run until. Past the deadline the heap gets no more large blocks, and the Duktape the
    product builds (with an execution-time check, see DuktapeConfig.h) ends the code within its
    next few hundred thousand instructions: both end the script with a RangeError it cannot go
    on from. Small blocks keep a reserve past the byte limit, so the stop itself never waits on
    a storm of collections. The heap's allocator and the time check read it through the heap's
    user data. */
struct ScriptHeapBudget
{
    std::size_t limitBytes = 0; ///< 0: no limit
    std::size_t usedBytes = 0;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    /** Bytes the heap's native objects hold for its scripts (a timer's code), counted with
        usedBytes against limitBytes: copied out of the heap, a script could otherwise hold any
        amount (a loop making timers of a 16 MiB code took 4 GB in one entry). Kept across a
        new heap, as the objects holding them may outlive the old one for a moment. */
    std::size_t nativeBytes = 0;
    /** Set when an allocation met limitBytes (the entry that saw it reports it). */
    bool limitReached = false;

    /** Counts bytes a native object holds for the scripts; false, counting nothing, when they
        would pass limitBytes. */
    [[nodiscard]] bool holdNative(std::size_t bytes) noexcept
    {
        if (limitBytes != 0 && bytes > limitBytes - std::min(limitBytes, usedBytes + nativeBytes))
        {
            limitReached = true;
            return false;
        }
        nativeBytes += bytes;
        return true;
    }
    void releaseNative(std::size_t bytes) noexcept { nativeBytes -= std::min(bytes, nativeBytes); }

    /** True once the deadline has passed (the allocator, and the time check of the heap's
        Duktape). Reads no clock while there is no deadline. */
    [[nodiscard]] bool expired() const noexcept
    {
        return deadline != std::chrono::steady_clock::time_point::max() && std::chrono::steady_clock::now() >= deadline;
    }
};

/** How long one script entry (a file run, main(), a callback, a timer firing, a panel script)
    may run, and how much its heap may hold. */
struct ScriptLimits
{
    /** Time of one entry; nested entries share the outermost one's. Zero or less: no limit. */
    std::chrono::milliseconds time{5000};
    /** Bytes of the heap; 0: no limit. */
    std::size_t heapBytes = std::size_t{256} << 20;
};
} // namespace Znt

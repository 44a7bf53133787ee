#pragma once

#include <cstdint>

namespace V3Test
{
/** Counts heap allocations made by the calling thread through the global operator new.
    Audio-path tests wrap a steady-state render in a scope and require zero. */
class AllocationCounter
{
public:
    AllocationCounter() noexcept;

    /** Allocations on this thread since construction. */
    [[nodiscard]] std::uint64_t count() const noexcept;

    /** Allocations on this thread since the process started. */
    [[nodiscard]] static std::uint64_t threadTotal() noexcept;

private:
    std::uint64_t start;
};
} // namespace V3Test

#pragma once

#include <cstdint>

namespace Znt
{
/** The LFOs' random draws: state = state x 1664525 + 1013904223 (mod 2^64) from 568731, a
    16-bit draw of the low 32 bits. Voices draw from one state per thread (a process-wide state
    written by several audio threads would be a data race); a display provider holds and
    re-seeds its own. */
struct LfoRandom
{
    static constexpr std::uint64_t kSeed = 568731;

    std::uint64_t state = kSeed;

    void reseed() noexcept { state = kSeed; }
    /** (((s mod 2^32) >> 16) - 32768) / 32768, in [-1, 1). */
    float bipolar() noexcept
    {
        next();
        return (static_cast<float>((state & 0xFFFFFFFFu) >> 16) - 32768.0f) / 32768.0f;
    }
    /** ((s mod 2^32) >> 16) / 65536, in [0, 1). */
    float unipolar() noexcept
    {
        next();
        return static_cast<float>((state & 0xFFFFFFFFu) >> 16) / 65536.0f;
    }

    /** The calling thread's generator (starts at the seed). */
    static LfoRandom& forThisThread() noexcept
    {
        thread_local LfoRandom generator;
        return generator;
    }

private:
    void next() noexcept { state = state * 1664525u + 1013904223u; }
};
} // namespace Znt

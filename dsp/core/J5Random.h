#pragma once

#include <cstdint>

namespace Olvex::J5M
{
// The library's per-thread generator: state = state x 48271 mod 2^23, one state per thread.
// Each thread's seed derives from one read of the system random device per process (made by
// randomWarmUp on the main thread, or by the first draw anywhere) and a process-wide counter,
// so no draw on the audio thread makes a system call once the process has warmed up.

/** Reads the system random device once per process; node and block construction call it on
    the main thread. Later calls do nothing. */
void randomWarmUp() noexcept;

/** 0 <= u < 1. */
float randomUnipolar() noexcept;
/** -1 <= v < 1. */
float randomBipolar() noexcept;
/** Four successive unipolar values into out[0..3]. */
void random4(float* out) noexcept;
/** Four successive bipolar values into out[0..3]. */
void random4Bipolar(float* out) noexcept;
/** count successive unipolar values; nothing when count <= 0. */
void fillRandomUnipolar(float* out, std::int64_t count) noexcept;
/** count successive bipolar values; nothing when count <= 0. */
void fillRandom(float* out, std::int64_t count) noexcept;
/** |z x scale| of a normal z by the polar method, in [0, 1]: a result above 1 is replaced by a
    fresh unipolar value. */
float randomGaussian(float scale) noexcept;

/** Seeds the calling thread as a fresh thread would be seeded from `seed`, made odd (an even
    state repeats early, and 0 sticks). For tests and reproducible renders. */
void seedRandomForThisThread(std::uint32_t seed) noexcept;
/** How many times this process has read the system random device (1 once warm). */
[[nodiscard]] int randomDeviceReads() noexcept;
/** The calling thread's current state (below 2^23 once drawn from). */
[[nodiscard]] std::uint32_t randomStateForThisThread() noexcept;

/** The per-thread generator's recurrence held by value: a stream of its own for one user (a
    voice, an LFO), so what it draws depends only on its seed and its own draws, not on how the
    other users' draws interleave with it on the thread. */
struct RandomStream
{
    /** Seeds from any 64-bit value, mixed so that neighbouring values give unrelated streams. */
    void seed(std::uint64_t value) noexcept
    {
        value += 0x9e3779b97f4a7c15ull;
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
        value ^= value >> 31;
        state = (static_cast<std::uint32_t>(value) & 0x7fffffu) | 1u; // odd: the full period
    }
    /** The next 23-bit state. */
    std::uint32_t next() noexcept
    {
        state = (state * 48271u) & 0x7fffffu;
        return state;
    }
    /** 0 <= u < 1. */
    float unipolar() noexcept { return static_cast<float>(next()) * (1.0f / 8388608.0f); }
    /** -1 <= v < 1. */
    float bipolar() noexcept { return static_cast<float>(next()) * (1.0f / 4194304.0f) - 1.0f; }
    /** count successive unipolar values; nothing when count <= 0. */
    void fillUnipolar(float* out, std::int64_t count) noexcept { fill(out, count, 1.0f / 8388608.0f, 0.0f); }
    /** count successive bipolar values; nothing when count <= 0. */
    void fillBipolar(float* out, std::int64_t count) noexcept { fill(out, count, 1.0f / 4194304.0f, -1.0f); }

    /** count values of the states scaled by scale and offset by offset, four states at a time
        from one (the same values as single steps; the per-thread fill is this one's). */
    void fill(float* out, std::int64_t count, float scale, float offset) noexcept
    {
        constexpr std::uint32_t m1 = 48271u, m2 = m1 * m1, m3 = m2 * m1, m4 = m3 * m1;
        std::uint32_t x = state;
        std::int64_t i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const std::uint32_t a = (x * m1) & 0x7fffffu, b = (x * m2) & 0x7fffffu, c = (x * m3) & 0x7fffffu,
                                d = (x * m4) & 0x7fffffu;
            out[i] = static_cast<float>(a) * scale + offset;
            out[i + 1] = static_cast<float>(b) * scale + offset;
            out[i + 2] = static_cast<float>(c) * scale + offset;
            out[i + 3] = static_cast<float>(d) * scale + offset;
            x = d;
        }
        for (; i < count; ++i)
        {
            x = (x * m1) & 0x7fffffu;
            out[i] = static_cast<float>(x) * scale + offset;
        }
        state = x;
    }

    std::uint32_t state = 1;
};

/** Tiny 16-bit linear congruential generator held by value, with a fixed default seed, so the
    same seed gives the same noise. */
struct NoiseGenerator
{
    void init() noexcept { initWithSeed(1234); }
    void initWithSeed(std::uint32_t seed) noexcept
    {
        multiplier = 13709;
        increment = 13849;
        state = static_cast<std::uint16_t>(seed);
    }
    void setSeed(std::uint32_t seed) noexcept { state = static_cast<std::uint16_t>(seed); }

    /** One step; the new state, 0..65535. */
    int next() noexcept
    {
        state = static_cast<std::uint16_t>(state * multiplier + increment);
        return state;
    }
    /** One step; 0 <= v < 1. */
    float nextUnipolar() noexcept { return belowOne(static_cast<float>(next()) * 65537.0f * 2.3283064365386963e-10f); }
    /** One step; -1 <= v < 1. */
    float next16() noexcept { return belowOne(static_cast<float>(next()) * 65537.0f * 4.656612873077393e-10f - 1.0f); }

    std::uint16_t multiplier = 0;
    std::uint16_t increment = 0;
    std::uint16_t state = 0;

private:
    /** State 65535 scales to 1 - 2^-32, which rounds to 1.0f: keep it just below. */
    static float belowOne(float v) noexcept { return v < 0.99999994f ? v : 0.99999994f; }
};
} // namespace Olvex::J5M

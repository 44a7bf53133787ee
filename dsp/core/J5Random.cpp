#include "dsp/core/J5Random.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace Olvex::J5M
{
namespace
{
constexpr std::uint32_t mask23 = (1u << 23) - 1u;
constexpr std::uint32_t m1 = 48271u;
constexpr float unipolarScale = 1.0f / 8388608.0f; // 2^-23
constexpr float bipolarScale = 1.0f / 4194304.0f;  // 2^-22

std::atomic<std::uint64_t> processEntropy{0};
std::atomic<bool> processWarm{false};
std::atomic<std::uint64_t> threadCounter{0};
std::atomic<int> deviceReads{0};

// Trivially initialised, so thread-local access needs no guard or allocation.
thread_local std::uint32_t threadState = 0;
thread_local bool threadSeeded = false;

std::uint64_t mix64(std::uint64_t z) noexcept
{
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void seedState(std::uint32_t seed) noexcept
{
    // A multiplicative recurrence mod 2^23 keeps the power of two that divides its state: a seed
    // divisible by 2^k repeats after at most 2^(21 - k) draws (0 and 2^22 are fixed points, a
    // constant stream). Odd seeds run the full period, so every seed is made odd.
    seed |= 1u;
    threadState = seed;
    threadSeeded = true;
}

inline std::uint32_t& state() noexcept
{
    if (!threadSeeded)
    {
        randomWarmUp();
        const std::uint64_t n = threadCounter.fetch_add(1, std::memory_order_relaxed);
        seedState(static_cast<std::uint32_t>(mix64(processEntropy.load(std::memory_order_acquire) + n * 0x632be59bd9b4e019ull)));
    }
    return threadState;
}

inline std::uint32_t step() noexcept
{
    std::uint32_t& s = state();
    s = (s * m1) & mask23;
    return s;
}

/** count values scaled by `scale` and offset by `offset`, four states at a time from one. */
void fill(float* out, std::int64_t count, float scale, float offset) noexcept
{
    if (count <= 0)
        return;
    RandomStream stream{state()};
    stream.fill(out, count, scale, offset);
    threadState = stream.state;
}
} // namespace

void randomWarmUp() noexcept
{
    if (processWarm.load(std::memory_order_acquire))
        return;
    std::uint64_t value = 0;
    bool read = false;
    deviceReads.fetch_add(1, std::memory_order_relaxed);
    if (std::FILE* f = std::fopen("/dev/urandom", "rb"))
    {
        read = std::fread(&value, sizeof value, 1, f) == 1;
        std::fclose(f);
    }
    if (!read) // no device: the clock still separates processes
        value = static_cast<std::uint64_t>(std::time(nullptr)) ^ reinterpret_cast<std::uintptr_t>(&value);
    // Two threads warming up at once both read; the first value stored wins.
    std::uint64_t none = 0;
    processEntropy.compare_exchange_strong(none, value | 1u, std::memory_order_acq_rel);
    processWarm.store(true, std::memory_order_release);
}

float randomUnipolar() noexcept { return static_cast<float>(step()) * unipolarScale; }

float randomBipolar() noexcept { return static_cast<float>(step()) * bipolarScale - 1.0f; }

void random4(float* out) noexcept { fill(out, 4, unipolarScale, 0.0f); }

void random4Bipolar(float* out) noexcept { fill(out, 4, bipolarScale, -1.0f); }

void fillRandomUnipolar(float* out, std::int64_t count) noexcept { fill(out, count, unipolarScale, 0.0f); }

void fillRandom(float* out, std::int64_t count) noexcept { fill(out, count, bipolarScale, -1.0f); }

float randomGaussian(float scale) noexcept
{
    float u = 0.0f, v = 0.0f, s = 0.0f;
    // s = 0 would take the logarithm of 0: draw again. A pair lands inside the circle with
    // probability pi / 4, so the bound is never reached by a working generator.
    for (int tries = 0; tries < 1000; ++tries)
    {
        u = 2.0f * randomUnipolar() - 1.0f;
        v = 2.0f * randomUnipolar() - 1.0f;
        s = u * u + v * v;
        if (s < 1.0f && s != 0.0f)
            break;
    }
    if (!(s < 1.0f && s != 0.0f))
        return 0.0f;
    const float z = u * std::sqrt(-2.0f * std::log(s) / s);
    const float y = std::fabs(z * scale);
    return y > 1.0f ? randomUnipolar() : y;
}

void seedRandomForThisThread(std::uint32_t seed) noexcept { seedState(seed); }

int randomDeviceReads() noexcept { return deviceReads.load(std::memory_order_relaxed); }

namespace
{
// Static initialisation runs on the main thread before any audio thread exists, so a program
// that links the generator has its one device read behind it before the first draw.
const bool warmedAtStart = (randomWarmUp(), true);
} // namespace

std::uint32_t randomStateForThisThread() noexcept { return state(); }
} // namespace Olvex::J5M

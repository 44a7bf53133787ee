#pragma once

#include <xsimd/xsimd.hpp>

#include <cmath>

// A small vector of float lanes for the filter cores: one set of coefficients serves every lane.
// The lanes come from xsimd's SSE2 batch (four floats) with the first L lanes in use; the other
// lanes carry zeros that no result reads. Only add, subtract, multiply, abs, min, max, compare and
// select are offered, each the exact single-precision operation per lane and never fused, so a
// lane gives bit for bit what the same code gives on plain floats.
//
// The cores are templates over the sample type: the free functions below (vabs, vmin, vmax,
// vselectLess) have plain-float overloads, so one core body serves VSimd voices and float
// displays.

template <typename T, int L>
struct VSimd;

/** Two float lanes: lane 0 the left channel, lane 1 the right one. */
template <>
struct VSimd<float, 2>
{
    using Batch = xsimd::batch<float, xsimd::sse2>;
    Batch v;

    VSimd() noexcept : v(0.0f) {}
    VSimd(float both) noexcept : v(both) {} // NOLINT: broadcast, as a float coefficient in the core
    VSimd(float left, float right) noexcept : v(load(left, right)) {}
    explicit VSimd(Batch b) noexcept : v(b) {}

    /** The value of lane i (0 or 1). */
    [[nodiscard]] float lane(int i) const noexcept
    {
        alignas(16) float out[4];
        v.store_aligned(out);
        return out[i & 3];
    }

    /** {left, right, 0, 0}, built in registers (interleaving the low lanes of two {x, 0, 0, 0}). */
    static Batch load(float left, float right) noexcept { return Batch(_mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right))); }
    /** Both lanes to pair[0], pair[1], and back (as VSimd(left, right) makes them). */
    void storePair(float* pair) const noexcept { _mm_storel_pi(reinterpret_cast<__m64*>(pair), v); }
    static VSimd loadPair(const float* pair) noexcept
    {
        return VSimd(Batch(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(pair))));
    }

    friend VSimd operator+(VSimd a, VSimd b) noexcept { return VSimd(a.v + b.v); }
    friend VSimd operator-(VSimd a, VSimd b) noexcept { return VSimd(a.v - b.v); }
    friend VSimd operator*(VSimd a, VSimd b) noexcept { return VSimd(a.v * b.v); }
    friend VSimd operator-(VSimd a) noexcept { return VSimd(-a.v); }
    VSimd& operator+=(VSimd b) noexcept { v = v + b.v; return *this; }
    VSimd& operator-=(VSimd b) noexcept { v = v - b.v; return *this; }
    VSimd& operator*=(VSimd b) noexcept { v = v * b.v; return *this; }
};

using VFloat2 = VSimd<float, 2>;

// Lane-wise helpers, the same for float and VSimd ----

[[nodiscard]] inline float vabs(float x) noexcept { return std::fabs(x); }
[[nodiscard]] inline float vmin(float a, float b) noexcept { return b < a ? b : a; }
[[nodiscard]] inline float vmax(float a, float b) noexcept { return a < b ? b : a; }
/** a < b ? x : y per lane. */
[[nodiscard]] inline float vselectLess(float a, float b, float x, float y) noexcept { return a < b ? x : y; }

[[nodiscard]] inline VFloat2 vabs(VFloat2 x) noexcept { return VFloat2(xsimd::abs(x.v)); }
// minps (x, y) is x < y ? x : y and maxps (x, y) is x > y ? x : y, lane by lane: with the operands
// swapped they are the float forms above exactly (NaN and signed zero included), in one instruction.
[[nodiscard]] inline VFloat2 vmin(VFloat2 a, VFloat2 b) noexcept { return VFloat2(xsimd::min(b.v, a.v)); }
[[nodiscard]] inline VFloat2 vmax(VFloat2 a, VFloat2 b) noexcept { return VFloat2(xsimd::max(b.v, a.v)); }
[[nodiscard]] inline VFloat2 vselectLess(VFloat2 a, VFloat2 b, VFloat2 x, VFloat2 y) noexcept
{
    return VFloat2(xsimd::select(a.v < b.v, x.v, y.v));
}

// The same helpers over a whole xsimd batch (voices side by side, one per lane).
template <class A>
[[nodiscard]] inline xsimd::batch<float, A> vabs(xsimd::batch<float, A> x) noexcept
{
    return xsimd::abs(x);
}
template <class A>
[[nodiscard]] inline xsimd::batch<float, A> vmin(xsimd::batch<float, A> a, xsimd::batch<float, A> b) noexcept
{
    return xsimd::min(b, a);
}
template <class A>
[[nodiscard]] inline xsimd::batch<float, A> vmax(xsimd::batch<float, A> a, xsimd::batch<float, A> b) noexcept
{
    return xsimd::max(b, a);
}

[[nodiscard]] inline float vtanh(float x) noexcept { return std::tanh(x); }
[[nodiscard]] inline VFloat2 vtanh(VFloat2 x) noexcept { return VFloat2(xsimd::tanh(x.v)); }

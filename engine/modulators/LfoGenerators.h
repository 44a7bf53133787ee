#pragma once

#include "kernel/FastRandom.h"

#include <cmath>
#include <cstdint>

namespace Tolvane::Dsp
{
/** The basic LFO shapes at a phase x in [-1, 1), each in [0, 1]: 0 ramp down, 1 ramp up,
    2 triangle, 3 parabolic sine (0 at -0.5, 1 at 0.5), 4 square; any other index 0. */
template <typename T>
[[nodiscard]] inline T basicLfoShape(std::int32_t shape, T x) noexcept
{
    switch (shape)
    {
    case 0: return T(1) - (x + T(1)) / T(2);
    case 1: return (x + T(1)) / T(2);
    case 2: return std::fabs(x);
    case 3: return T(2) * x * (T(1) - std::fabs(x)) + T(0.5);
    case 4: return x < T(0) ? T(0) : T(1);
    default: return T(0);
    }
}

/** A phase that runs in [-1, 1): one cycle is 2 phase units. */
template <typename T>
class NaiveSawOscillator
{
public:
    virtual ~NaiveSawOscillator() = default;

    /** Phase advance per step (one cycle = 2). */
    T increment = T(0);
    T phase = T(0);
    /** Multiplies the increment at each step. */
    T speedFactor = T(1);
};

/** The LFO's generator: one of the five basic shapes, one step per control block, and a
    one-shot countdown in phase units. */
template <typename T>
class SimpleLfo : public NaiveSawOscillator<T>
{
public:
    /** Shape value at phase x. */
    [[nodiscard]] T shapeAt(T x) const noexcept { return basicLfoShape(shape, x); }

    /** Restarts at phase p: the value is defined at once, the countdown is one cycle. */
    void restart(T p, bool oneShotCycle) noexcept
    {
        this->phase = p;
        value = shapeAt(p);
        oneShot = oneShotCycle;
        remaining = T(2);
    }

    /** One step. A one-shot cycle ends once the countdown is below 0 and then holds the value
        of its last step; a countdown landing on exactly 0 runs on. */
    void step() noexcept
    {
        if (oneShot)
        {
            if (remaining > T(0))
            {
                remaining -= this->increment;
                if (remaining < T(0))
                    return;
            }
            else if (remaining < T(0))
                return;
        }
        const T a = this->phase;
        const T b = a + this->increment * this->speedFactor;
        this->phase = b < T(1) ? b : b - T(2);
        value = shapeAt(a);
    }

    std::int32_t shape = 1;
    /** Last shape value, 0..1. */
    T value = T(0);
    /** One-shot countdown in phase units. */
    T remaining = T(2);
    bool oneShot = false;
};

/** The extended LFO's generator: seven shapes (the five basic ones, stepped random "RND1" and
    linear random "RND2"), evaluated at a phase bent by 2^(c (x + 1) / 2). */
template <typename T>
class ExtendedLfo : public NaiveSawOscillator<T>
{
public:
    static constexpr std::int32_t kRnd1 = 5;
    static constexpr std::int32_t kRnd2 = 6;

    /** The warp of a "Shape Control" value v: c = 30 (2v - 1)^3; no warp while (2^c - 1)^2 is
        below 0.0001 (|v - 0.5| below about 0.039). */
    void setShapeControl(float v) noexcept
    {
        const float d = 2.0f * v - 1.0f;
        double c = 30.0 * static_cast<double>(d * d * d);
        const float k = std::exp2(static_cast<float>(c)) - 1.0f;
        if (!(k * k >= 0.0001f) || !std::isfinite(k))
        {
            c = 0.0;
            warpScale = 1.0;
        }
        else
            warpScale = 1.0 / static_cast<double>(k);
        warpExponent = c;
    }
    /** The shape; "RND1" halves the speed, so each of its steps lasts one nominal cycle. */
    void setShape(std::int32_t s) noexcept
    {
        shape = s;
        this->speedFactor = s == kRnd1 ? T(0.5) : T(1);
    }

    [[nodiscard]] T warp(T x) const noexcept
    {
        if (warpExponent == 0.0)
            return x;
        const double w = (std::exp2(warpExponent * (static_cast<double>(x) + 1.0) / 2.0) - 1.0) * warpScale;
        return T(2) * static_cast<T>(static_cast<float>(w)) - T(1);
    }
    /** Shape value at phase x (warped first). */
    [[nodiscard]] T shapeAt(T x) const noexcept
    {
        const T w = warp(x);
        if (shape == kRnd1)
            return w < T(0) ? r1 : r0;
        if (shape == kRnd2)
            return r0 + (r1 - r0) * (T(1) - w) / T(2);
        return basicLfoShape(shape, w);
    }

    /** One step; at a cycle end the random values move on, drawn from random. */
    T step(Tolvane::Dsp::FastRandom& random) noexcept
    {
        const T a = this->phase;
        const T b = a + this->increment * this->speedFactor;
        this->phase = b;
        T v;
        if (b < T(1))
            v = shapeAt(a);
        else
        {
            this->phase = b - T(2);
            v = shapeAt(a);
            nextRandomValues(random);
        }
        lastPhase = a;
        return v;
    }
    /** r1 takes a new draw for "RND1", else r0's value; then r0 a new draw. */
    void nextRandomValues(Tolvane::Dsp::FastRandom& random) noexcept
    {
        r1 = shape == kRnd1 ? static_cast<T>(random.unipolar()) : r0;
        r0 = static_cast<T>(random.unipolar());
    }

    std::int32_t shape = 1;
    T r0 = T(0.123);
    T r1 = T(0.234);
    double warpExponent = 0.0;
    double warpScale = 1.0;
    T lastPhase = T(-1);
};
} // namespace Tolvane::Dsp

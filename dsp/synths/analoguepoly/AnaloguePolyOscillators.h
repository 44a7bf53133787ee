#pragma once

#include "dsp/blocks/StateRecords.h"

#include <cstdint>

// The band-limited oscillators of the AnaloguePoly voice. Each waveform discontinuity is written
// as a 16-tap band-limited impulse into a ring of future samples; a leaky integrator turns the
// impulse train plus a slope term into the saw, square, pulse or triangle blend.
//
// Shape positions: -1 triangle (noise for the sync oscillator), 0 saw, 1 square, up to 1.99 a
// pulse narrowing to 0.5 %. The engine reaches these classes as AnaloguePoly::BlitOscillator,
// AnaloguePoly::QuadOscillator and AnaloguePoly::SyncOscillator.

namespace Olvex::J5M
{
/** The shared impulse table and ring operations. The ring is a FilterState: sixteen pending
    impulse values and the read position. */
namespace AnaloguePolyImpulse
{
inline constexpr int taps = 16;
inline constexpr int positionsPerTap = 64;
inline constexpr int tableSize = taps * positionsPerTap + 1; ///< 1,025 with the zero guard

/** T[64k + p]: tap k at sub-sample position p of a windowed-sinc impulse; T[1024] = 0. */
const float* table() noexcept;
/** Adds amount times the impulse at the fraction (clamped 0..1) of a sample into the ring;
    amounts within +-0.001 add nothing. */
void add(FilterState& ring, float fraction, float amount) noexcept;
/** The value at the read position, cleared, the position moved on. */
inline float pop(FilterState& ring) noexcept
{
    const float v = ring.values[ring.position];
    ring.values[ring.position] = 0.0f;
    ring.position = (ring.position + 1) & (taps - 1);
    return v;
}
} // namespace AnaloguePolyImpulse

/** The blend a shape position plays: triangle (or noise) amount, saw amount and pulse width. */
struct AnaloguePolyShape
{
    float triangle = 0.0f;
    float saw = 1.0f;
    float width = 0.5f;

    /** Shape limited to -1..1.99: below 0 triangle into saw, 0..1 saw into square, from 1 the
        pulse narrows (width = shape / 2). */
    void set(float shape) noexcept;
};

/** Oscillator 1 and the sub oscillator. */
class AnaloguePolyBlitOscillator
{
public:
    /** Both rings cleared, phase 0, the integrators at the waveform's steady value at phase 0. */
    void init() noexcept;
    void setShape(float s) noexcept { shape.set(shapeValue = s); }
    /** One sample at increment dt (cycles per sample, below 1); syncPosition receives the part
        of the sample before a wrap, or -1 without one. */
    float tick(float dt, float* syncPosition) noexcept;

    [[nodiscard]] float getPhase() const noexcept { return phase; }
    [[nodiscard]] const AnaloguePolyShape& getShape() const noexcept { return shape; }

    // State, in the order the voice record keeps it ----
    FilterState corner; ///< impulses of the triangle integrator
    FilterState edge;   ///< impulses of the wrap and the pulse edge
    bool high = false;
    bool halfPending = false;
    AnaloguePolyShape shape;
    float shapeValue = 0.0f;
    float phase = 0.0f; ///< 0..1
    float y = 0.681337f;
    float t = -2.24575f;
};

/** Oscillator 2: hard sync to oscillator 1 and a blend toward interpolated noise. */
class AnaloguePolySyncOscillator
{
public:
    /** Ring cleared, high, phase 0, outputs 0.5, noise values 0, noise phase 1. */
    void init() noexcept;
    /** The triangle end of the shape becomes the noise blend. */
    void setShape(float s) noexcept { shape.set(s); }
    /** Phase 0..1; the outputs jump to the waveform's value there. */
    void setPhase(float p) noexcept;
    void setNoiseRate(float increment) noexcept { noiseRate = increment; }
    /** One sample at dt with the noise sample; syncPosition is the master's wrap (-1 none),
        masterDt its increment; with sync on a ratio just around 1 is pushed to 0.988 or
        1.096824 times the master. */
    float tick(float dt, float noise, float syncPosition, float masterDt, bool sync) noexcept;

    FilterState edge;
    bool high = true;
    AnaloguePolyShape shape; ///< triangle = the noise amount
    float phase = 0.0f;
    float y = 0.5f;
    float blended = 0.5f;
    float noisePhase = 1.0f;
    float noiseRate = 0.0f;
    float lastNoiseInput = 0.0f;
    float noisePrevious = 0.0f;
    float noiseNext = 0.0f;
};

/** Five detuned copies of oscillator 1 with one shape; only the main one reports its wrap. */
class AnaloguePolyQuadOscillator
{
public:
    static constexpr int count = 5;
    void init() noexcept;
    void setShape(float shape) noexcept;
    /** dt[0] is the main oscillator's increment. */
    float tick(const float* dt, float* syncPosition) noexcept;

    AnaloguePolyBlitOscillator oscillators[count];
};

/** The Pump LFO shape: 500 points and a guard, read at (p + 1) / 2 x 499 with interpolation
    and mapped to 7.709209 v - 0.5 (a short dip, then a rise over the cycle). */
namespace AnaloguePolyPump
{
inline constexpr int points = 500;
/** The mapped value at phase p (-1..1). */
float value(float p) noexcept;
} // namespace AnaloguePolyPump

// Per-sample cores, inline so the voice's sample loop keeps its state in registers ----

inline float AnaloguePolyBlitOscillator::tick(float dt, float* syncPosition) noexcept
{
    using namespace AnaloguePolyImpulse;
    float sync = -1.0f;
    phase += dt;
    if (phase >= 1.0f)
    {
        sync = ((1.0f - phase) + dt) / dt;
        if (high && shape.saw < 1.0f) // the falling edge of this cycle fell in this sample too
            add(edge, (phase - shape.width) / dt, shape.saw - 1.0f);
        phase -= 1.0f;
        add(edge, phase / dt, 1.0f);
        add(corner, phase / dt, 6.0f);
        high = true;
        halfPending = true;
    }
    if (high == (phase >= shape.width))
    {
        add(edge, (phase - shape.width) / dt, shape.saw - 1.0f);
        high = !high;
    }
    if (phase >= 0.5f && halfPending)
    {
        add(corner, (phase - 0.5f) / dt, -6.0f);
        halfPending = false;
    }
    t = t + pop(corner) - t * dt;
    y = y - 0.1f * y * dt + (pop(edge) - shape.saw * dt) * (1.0f - shape.triangle) - shape.triangle * t * dt;
    if (syncPosition)
        *syncPosition = sync;
    return y;
}

inline float AnaloguePolySyncOscillator::tick(float dt, float noise, float syncPosition, float masterDt, bool sync) noexcept
{
    using namespace AnaloguePolyImpulse;
    if (sync && masterDt > 0.0f)
    {
        const float ratio = dt / masterDt;
        if (ratio > 0.988f && ratio < 1.0f)
            dt = 0.988f * masterDt;
        else if (ratio >= 1.0f && ratio < 1.096824f)
            dt = 1.096824f * masterDt;
    }
    if (!sync || syncPosition <= -1.0f)
        phase += dt;
    else
    {
        float p = phase + dt * syncPosition; // where the slave stands at the master's wrap
        if (p >= 1.0f)
        {
            if (high && shape.saw < 1.0f)
                add(edge, (p - shape.width) / dt, shape.saw - 1.0f);
            p -= 1.0f;
            add(edge, p / dt, 1.0f);
            high = true;
        }
        if (high == (p >= shape.width))
        {
            add(edge, (p - shape.width) / dt, high ? shape.saw - 1.0f : 1.0f - shape.saw);
            high = !high;
        }
        // The jump from the waveform's value at p to its value at phase 0.
        const float h = high ? 0.5f : -0.5f;
        add(edge, 1.0f - syncPosition, 0.5f - (h * (1.0f - shape.saw) + shape.saw * (0.5f - p)));
        phase = (1.0f - syncPosition) * dt;
        high = true;
    }
    if (phase >= 1.0f)
    {
        if (high && shape.saw < 1.0f)
            add(edge, (phase - shape.width) / dt, shape.saw - 1.0f);
        phase -= 1.0f;
        add(edge, phase / dt, 1.0f);
        high = true;
    }
    if (high == (phase >= shape.width))
    {
        add(edge, (phase - shape.width) / dt, shape.saw - 1.0f);
        high = !high;
    }
    y = y - 0.1f * y * dt + pop(edge) - shape.saw * dt;

    noisePhase += noiseRate;
    lastNoiseInput = noise;
    if (noisePhase >= 1.0f)
    {
        noisePhase -= 1.0f;
        noisePrevious = noiseNext;
        noiseNext = noise;
    }
    const float noiseValue = noisePrevious + (noiseNext - noisePrevious) * noisePhase;
    blended = y + (noiseValue - y) * shape.triangle;
    return blended;
}

inline float AnaloguePolyQuadOscillator::tick(const float* dt, float* syncPosition) noexcept
{
    float sum = oscillators[0].tick(dt[0], syncPosition);
    for (int i = 1; i < count; ++i)
        sum += oscillators[i].tick(dt[i], nullptr);
    return sum;
}
} // namespace Olvex::J5M

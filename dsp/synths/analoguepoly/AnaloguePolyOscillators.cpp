#include "AnaloguePolyOscillators.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
// Impulse table ----

namespace
{
struct ImpulseTable
{
    float t[AnaloguePolyImpulse::tableSize];

    // A Blackman-windowed sinc over the 16 taps, centred between entries 511 and 512, cut at 0.93
    // of Nyquist and scaled so that a position's taps add up to 0.975.
    ImpulseTable() noexcept
    {
        constexpr double pi = 3.14159265358979323846;
        constexpr double cut = 0.93;
        constexpr int n = AnaloguePolyImpulse::tableSize - 1;
        double raw[n];
        for (int i = 0; i < n; ++i)
        {
            const double x = (i - 511.5) / double(AnaloguePolyImpulse::positionsPerTap); // -8..8 samples
            const double s = x == 0.0 ? 1.0 : std::sin(pi * cut * x) / (pi * cut * x);
            const double w = 0.42 + 0.5 * std::cos(pi * x / 8.0) + 0.08 * std::cos(2.0 * pi * x / 8.0);
            raw[i] = cut * s * w;
        }
        double sum = 0.0;
        for (int k = 0; k < AnaloguePolyImpulse::taps; ++k)
            sum += raw[k * AnaloguePolyImpulse::positionsPerTap];
        for (int i = 0; i < n; ++i)
            t[i] = static_cast<float>(raw[i] * 0.975 / sum);
        t[0] = 0.0f;
        t[n] = 0.0f;
    }
};

const ImpulseTable impulseTable;
} // namespace

const float* AnaloguePolyImpulse::table() noexcept { return impulseTable.t; }

void AnaloguePolyImpulse::add(FilterState& ring, float fraction, float amount) noexcept
{
    if (!(std::fabs(amount) > 0.001f))
        return;
    fraction = fraction > 0.0f ? (fraction < 1.0f ? fraction : 1.0f) : 0.0f; // NaN to 0 too
    const float scaled = fraction * static_cast<float>(positionsPerTap);
    // A fraction of exactly 1 reads the next tap's first entry as the end of this interval, so
    // the last tap's interpolation stops at the zero guard.
    const int i = std::min(static_cast<int>(scaled), positionsPerTap - 1);
    const float f = scaled - static_cast<float>(i);
    const float* t = impulseTable.t;
    for (int k = 0; k < taps; ++k)
    {
        const int at = k * positionsPerTap + i;
        const float v = t[at] + (t[at + 1] - t[at]) * f;
        ring.values[(ring.position + k) & (taps - 1)] += amount == 1.0f ? v : amount * v;
    }
}

// Shapes ----

void AnaloguePolyShape::set(float s) noexcept
{
    s = s > -1.0f ? (s < 1.99f ? s : 1.99f) : -1.0f; // NaN to -1
    if (s < 0.0f)
    {
        triangle = -s;
        saw = 1.0f;
        width = 0.5f;
    }
    else if (s < 1.0f)
    {
        triangle = 0.0f;
        saw = 1.0f - s;
        width = 0.5f;
    }
    else
    {
        triangle = 0.0f;
        saw = 0.0f;
        width = s * 0.5f;
    }
}

// BlitOscillator ----

void AnaloguePolyBlitOscillator::init() noexcept
{
    corner.reset();
    edge.reset();
    high = halfPending = false;
    phase = 0.0f;
    y = 0.681337f;
    t = -2.24575f;
}

float AnaloguePolyBlitOscillator::tick(float dt, float* syncPosition) noexcept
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

// SyncOscillator ----

void AnaloguePolySyncOscillator::init() noexcept
{
    edge.reset();
    high = true;
    phase = 0.0f;
    y = blended = 0.5f;
    noisePhase = 1.0f;
    lastNoiseInput = noisePrevious = noiseNext = 0.0f;
}

void AnaloguePolySyncOscillator::setPhase(float p) noexcept
{
    phase = p;
    const float c = p < shape.width ? 0.5f : -0.5f;
    y = blended = c + shape.saw * (0.5f - p - c);
}

float AnaloguePolySyncOscillator::tick(float dt, float noise, float syncPosition, float masterDt, bool sync) noexcept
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

// QuadOscillator ----

void AnaloguePolyQuadOscillator::init() noexcept
{
    for (auto& o : oscillators)
        o.init();
}

void AnaloguePolyQuadOscillator::setShape(float shape) noexcept
{
    for (auto& o : oscillators)
        o.setShape(shape);
}

float AnaloguePolyQuadOscillator::tick(const float* dt, float* syncPosition) noexcept
{
    float sum = oscillators[0].tick(dt[0], syncPosition);
    for (int i = 1; i < count; ++i)
        sum += oscillators[i].tick(dt[i], nullptr);
    return sum;
}

// Pump table ----

namespace
{
struct PumpTable
{
    float v[AnaloguePolyPump::points + 1];

    // The mapped values at every 25th point (a short dip, then a rise over the cycle),
    // joined linearly and stored unmapped.
    PumpTable() noexcept
    {
        constexpr float anchors[] = {-0.298f, -0.414f, -0.402f, -0.387f, -0.371f, -0.352f, -0.331f,
                                     -0.295f, -0.267f, -0.235f, -0.200f, -0.160f, -0.116f, -0.041f,
                                     0.016f,  0.078f,  0.148f,  0.224f,  0.308f,  0.400f};
        constexpr int n = static_cast<int>(sizeof(anchors) / sizeof(anchors[0]));
        for (int i = 0; i < AnaloguePolyPump::points; ++i)
        {
            const int a = std::min(i / 25, n - 2);
            const float f = static_cast<float>(i - a * 25) / 25.0f;
            const float mapped = anchors[a] + (anchors[a + 1] - anchors[a]) * f;
            v[i] = (mapped + 0.5f) / 7.709209f;
        }
        v[AnaloguePolyPump::points] = v[AnaloguePolyPump::points - 1];
    }
};

const PumpTable pumpTable;
} // namespace

float AnaloguePolyPump::value(float p) noexcept
{
    float x = (p + 1.0f) * 0.5f * static_cast<float>(points - 1);
    x = x > 0.0f ? (x < static_cast<float>(points - 1) ? x : static_cast<float>(points - 1)) : 0.0f;
    const int i = static_cast<int>(x);
    const float v = pumpTable.v[i] + (pumpTable.v[i + 1] - pumpTable.v[i]) * (x - static_cast<float>(i));
    return v * 7.709209f - 0.5f;
}
} // namespace Olvex::J5M

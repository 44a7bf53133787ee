#include "AnaloguePolyOscillators.h"

#include "dsp/core/UnitInterval.h"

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
    fraction = unitClamped(fraction); // NaN to 0 too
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
